// The MPEG-1 video decoder: an elementary video stream read from an open file,
// delivered picture by picture in display order as packed images. It only fills
// memory (no graphics library), keeps its state at module level and serves one
// stream at a time on the caller's thread.
#pragma once

#include <cstdint>
#include <cstdio>

struct MpegColourEntry {
    uint16_t red, green, blue;  // 0-255
};

// What mpeg_open reports about the stream and the delivered images.
struct MpegImageInfo {
    int32_t height;             // macroblock rows x 16 (x 32 for double_size)
    int32_t width;              // macroblock columns x 16 (x 32 for double_size)
    int32_t depth;              // 24 full colour, 1 mono kinds, else 8
    int32_t pixel_bits;         // 32 full colour, 1 mono kinds, else 8
    int32_t image_size;         // bytes of one delivered frame
    int32_t pad_unit;           // row padding unit in bits: 32 full colour, else 8
    int32_t picture_rate_code;  // the sequence header's 4-bit code, unconverted
    int32_t bit_rate;           // the sequence header's 18-bit field (400 bit/s units)
    int32_t colour_map_size;    // -1 full colour, 0 when no map, else entries
    MpegColourEntry *colour_map;  // valid until mpeg_close; null without a map
};

enum MpegOption {
    mpeg_option_dither = 0,       // an MpegDitherKind
    mpeg_option_luminance_levels = 2,
    mpeg_option_cb_levels = 3,
    mpeg_option_cr_levels = 4,
    mpeg_option_pixel_values = 5,  // pointer to one byte per colour-map entry
};

enum MpegDitherKind {
    mpeg_dither_hybrid = 0,
    mpeg_dither_hybrid_diffused = 1,
    mpeg_dither_floyd_steinberg_4 = 2,
    mpeg_dither_floyd_steinberg_2 = 3,
    mpeg_dither_floyd_steinberg_2_fast = 4,
    mpeg_dither_double_size = 5,
    mpeg_dither_grey = 6,
    mpeg_dither_full_colour = 7,
    mpeg_dither_none = 8,
    mpeg_dither_ordered = 9,
    mpeg_dither_mono = 10,
    mpeg_dither_mono_threshold = 11,
    mpeg_dither_ordered_2 = 12,
    mpeg_dither_macroblock_ordered = 13,
};

// The byte written for each colour-map index by the 8-bit kinds.
extern uint8_t mpeg_pixel_values[256];

// Options keep their values from one stream to the next; codes 0 and 2-4 are read
// by mpeg_open and ignored while a stream is open (its pictures are sized by
// them), code 5 acts on the open stream's map. Other codes are ignored.
void mpeg_set_option(int32_t code, intptr_t value);

// file: open for binary reading where the video stream begins; it is read from
// there and never closed here. Returns 1 when the stream is ready, 0 when it is
// not an MPEG-1 video stream or cannot be read (the reason goes to stderr).
int32_t mpeg_open(FILE *file, MpegImageInfo *info);

// Decodes up to the next picture in display order and copies image_size bytes of
// it into buffer. Returns 1 when a frame was copied, 0 once the stream has ended
// (at its end code, or where its data runs out).
int32_t mpeg_get_frame(void *buffer);

// The same frame, row by row: rows[y] receives row y (width x pixel_bits / 8
// bytes) for each of the image's height rows. For pictures whose rows are not one
// block, such as a graphics library bitmap's line table.
int32_t mpeg_get_frame_rows(uint8_t *const *rows);

// mpeg_close, the file back to its start, then mpeg_open again.
int32_t mpeg_rewind(FILE *file, MpegImageInfo *info);

// Releases everything mpeg_open acquired; the colour map handed out is invalid
// afterwards. Harmless when nothing is open.
void mpeg_close();

// Switches that make the decoder skip every B picture, or every P picture.
void mpeg_toggle_b_skip();
void mpeg_toggle_p_skip();
