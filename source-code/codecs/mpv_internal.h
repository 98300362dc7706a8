// The MPEG-1 video decoder's records and the operations its stages share: the
// stream layer (mpv_stream.cpp), the bit reader (mpv_bits.cpp), the code tables
// (mpv_vlc.cpp), macroblocks and blocks (mpv_macroblock.cpp), prediction
// (mpv_recon.cpp), the inverse DCT (mpv_idct.cpp) and the colour conversions
// (mpv_colour.cpp, mpv_dither.cpp).
#pragma once

#include "codecs/mpv_decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int32_t mpeg_buffer_bytes = 80000;  // the file is read in pieces of this size
constexpr int32_t mpeg_ring_size = 5;
// Zero bytes kept behind the data. Every read between two refill checks stays
// within them: a macroblock with six blocks of escaped coefficients is under 1,400
// bytes, and a refill check before each macroblock keeps mpeg_reserve_bytes ahead.
constexpr int32_t mpeg_guard_bytes = 8192;
constexpr int32_t mpeg_reserve_bytes = 4096;
constexpr int32_t mpeg_macroblocks_per_step = 100;

constexpr uint32_t mpeg_picture_start_code = 0x00000100;
constexpr uint32_t mpeg_slice_first_code = 0x00000101;
constexpr uint32_t mpeg_slice_last_code = 0x000001AF;
constexpr uint32_t mpeg_user_data_code = 0x000001B2;
constexpr uint32_t mpeg_sequence_header_code = 0x000001B3;
constexpr uint32_t mpeg_extension_start_code = 0x000001B5;
constexpr uint32_t mpeg_sequence_end_code = 0x000001B7;
constexpr uint32_t mpeg_group_start_code = 0x000001B8;

enum MpegPictureType { mpeg_i_picture = 1, mpeg_p_picture = 2, mpeg_b_picture = 3, mpeg_d_picture = 4 };

constexpr int32_t mpeg_lock_past = 2;
constexpr int32_t mpeg_lock_future = 4;

struct MpegPicture {
    uint8_t *luminance = nullptr;  // 16 x mb_columns by 16 x mb_rows
    uint8_t *cb = nullptr;         // half that in both directions
    uint8_t *cr = nullptr;
    uint8_t *display_image = nullptr;
    int32_t locks = 0;
};

struct MpegVideoStream {
    uint32_t horizontal_size = 0, vertical_size = 0;
    uint32_t mb_rows = 0, mb_columns = 0;
    uint8_t picture_rate_code = 0;
    uint32_t bit_rate = 0;
    uint8_t intra_matrix[64];
    uint8_t non_intra_matrix[64];

    // Picture state.
    int32_t picture_coding_type = 0;
    bool full_pel_forward = false, full_pel_backward = false;
    int32_t forward_r_size = 0, forward_f = 1;
    int32_t backward_r_size = 0, backward_f = 1;

    // Slice state.
    int32_t slice_vertical_position = 0;
    int32_t quantiser_scale = 1;

    // Macroblock and block state.
    int32_t mb_address = 0, past_mb_address = -1, last_intra_address = -2;
    int32_t mb_quant = 0, mb_forward = 0, mb_backward = 0, mb_pattern = 0, mb_intra = 0;
    int32_t coded_block_pattern = 0;
    bool b_forward_used = false, b_backward_used = false;  // the previous B macroblock's directions
    int32_t forward_right_prev = 0, forward_down_prev = 0;
    int32_t backward_right_prev = 0, backward_down_prev = 0;
    alignas(16) int16_t block[64];
    int16_t dc_y = 1024, dc_cb = 1024, dc_cr = 1024;

    // The word buffer over the file: fill valid bytes at buffer, zeros behind them.
    FILE *file = nullptr;
    uint8_t *buffer = nullptr;
    int64_t fill = 0;     // valid bytes
    int64_t bit_pos = 0;  // next bit to read, from the buffer start
    bool end_of_file = false;

    MpegPicture *past = nullptr, *future = nullptr, *current = nullptr;
    MpegPicture ring[mpeg_ring_size];
    bool have_ring = false;
    uint8_t *changed = nullptr;  // output kind 13: one byte per macroblock, 1 when re-dithered
};

// ---- Bit reader (mpv_bits.cpp) ----

inline uint64_t mpeg_load_be64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// The next n bits (1-32) without consuming them.
inline uint32_t mpeg_peek_bits(const MpegVideoStream *s, int n)
{
    uint64_t w = mpeg_load_be64(s->buffer + (s->bit_pos >> 3)) << (s->bit_pos & 7);
    return static_cast<uint32_t>(w >> (64 - n));
}

inline void mpeg_skip_bits(MpegVideoStream *s, int n) { s->bit_pos += n; }

inline uint32_t mpeg_get_bits(MpegVideoStream *s, int n)
{
    uint32_t v = mpeg_peek_bits(s, n);
    s->bit_pos += n;
    return v;
}

inline bool mpeg_next_bits_equal(const MpegVideoStream *s, int n, uint32_t value)
{
    return mpeg_peek_bits(s, n) == value;
}

// Bits of data not yet read; negative once the reader has run into the zeros
// behind the end of the file.
inline int64_t mpeg_bits_left(const MpegVideoStream *s) { return s->fill * 8 - s->bit_pos; }

// Makes at least `bytes` bytes available ahead of the reader unless the file has
// ended. Returns false when no data is left at all (the file has ended and every
// byte has been read).
bool mpeg_refill(MpegVideoStream *s, int64_t bytes);
// Moves to the next byte boundary and then to the next 0x000001 prefix, leaving
// the reader on it. Returns false when the data runs out first.
bool mpeg_next_start_code(MpegVideoStream *s);

// ---- Code tables and blocks (mpv_vlc.cpp, mpv_macroblock.cpp, mpv_idct.cpp) ----

struct MpegVlc {
    int8_t value;    // -1 where the bits are no code
    uint8_t length;  // 0 where the bits are no code
};

struct MpegTypeEntry {
    int8_t quant, forward, backward, pattern, intra;  // -1 where the bits are no code
    uint8_t length;
};

struct MpegCoeffEntry {
    uint8_t run;     // 61 escape, 62 end of block, 63 no code
    uint8_t level;
    uint8_t length;  // of the whole code, without the sign bit
    uint8_t unused;
};

constexpr uint8_t mpeg_run_escape = 61;
constexpr uint8_t mpeg_run_end_of_block = 62;
constexpr uint8_t mpeg_run_no_code = 63;

extern MpegVlc mpeg_address_table[2048];
extern MpegTypeEntry mpeg_i_type_table[4];
extern MpegTypeEntry mpeg_p_type_table[64];
extern MpegTypeEntry mpeg_b_type_table[64];
extern MpegVlc mpeg_motion_table[2048];
extern MpegVlc mpeg_pattern_table[512];
extern MpegVlc mpeg_dc_luminance_table[128];
extern MpegVlc mpeg_dc_chrominance_table[256];
// Coefficients: the top byte when it is 4 or more (first and next differ there),
// else the long codes by their prefix (shared).
extern MpegCoeffEntry mpeg_coeff_first_table[256];
extern MpegCoeffEntry mpeg_coeff_next_table[256];
extern MpegCoeffEntry mpeg_coeff_long_10[8];    // 0000001x xx
extern MpegCoeffEntry mpeg_coeff_long_12[16];   // 00000001 xxxx
extern MpegCoeffEntry mpeg_coeff_long_16[256];  // 00000000 xxxxxxxx

extern uint8_t mpeg_clamp_table_memory[1024];
// Indices -384 to 639.
inline uint8_t mpeg_clamp(int32_t v)
{
    if (static_cast<uint32_t>(v + 384) < 1024) return mpeg_clamp_table_memory[v + 384];
    return v < 0 ? 0 : 255;
}
void mpeg_fill_clamp_table();

void mpeg_build_tables();
void mpeg_init_address_table();
void mpeg_init_p_type_table();
void mpeg_init_b_type_table();
void mpeg_init_motion_table();
void mpeg_init_sparse_idct();

// The code at the reader, or the entry for "no code" (consumes nothing then).
const MpegCoeffEntry &mpeg_coeff_entry(uint32_t peek32, bool first);

// Dequantisation with this decoder's parity rule: an odd value moves one step
// toward zero, so every coefficient is even (the standard makes them odd).
// Values beyond the standard's -2048..2047 only come from broken streams and are
// saturated.
inline int32_t mpeg_finish_coefficient(int32_t value, int32_t level)
{
    if (level < 0)
        value += value & 1;
    else
        value -= value & 1;
    return value < -2048 ? -2048 : value > 2047 ? 2047 : value;
}
inline int32_t mpeg_dequantise_intra(int32_t level, int32_t scale, int32_t matrix)
{
    return mpeg_finish_coefficient((level * scale * matrix) >> 3, level);
}
inline int32_t mpeg_dequantise_non_intra(int32_t level, int32_t scale, int32_t matrix)
{
    int32_t sign = level > 0 ? 1 : level < 0 ? -1 : 0;
    return mpeg_finish_coefficient(((2 * level + sign) * scale * matrix) >> 4, level);
}

int32_t mpeg_parse_macroblock(MpegVideoStream *s);
// Reads one block into s->block and applies the inverse DCT; returns 1 when the
// block carried coefficients, 0 when every one was zero, -1 on a broken block.
int32_t mpeg_parse_block(MpegVideoStream *s, int32_t n);
int32_t mpeg_skip_block(MpegVideoStream *s, int32_t n);

extern int16_t mpeg_sparse_idct_table[64][64];
void mpeg_idct(int16_t *block);
void mpeg_idct_sparse(int16_t *block, int32_t position);

// ---- Prediction and reconstruction (mpv_recon.cpp) ----

void mpeg_recon_intra(MpegVideoStream *s, int32_t n);
void mpeg_recon_forward(MpegVideoStream *s, int32_t n, int32_t right, int32_t down, bool no_coefficients);
void mpeg_recon_backward(MpegVideoStream *s, int32_t n, int32_t right, int32_t down, bool no_coefficients);
void mpeg_recon_bidirectional(MpegVideoStream *s, int32_t n, int32_t right_forward, int32_t down_forward,
                              int32_t right_backward, int32_t down_backward, bool no_coefficients);
void mpeg_skip_p_macroblocks(MpegVideoStream *s);
void mpeg_skip_b_macroblocks(MpegVideoStream *s);
// One 16 x 16 macroblock (luminance and both chrominance areas) of current taken
// from a reference with the half-sample rule.
void mpeg_predict_block(MpegVideoStream *s, const MpegPicture *reference, int32_t address, int32_t right,
                        int32_t down, uint8_t *y_out, uint8_t *cb_out, uint8_t *cr_out);
// The display-image copy of output kind 13 for one macroblock.
void mpeg_copy_display_macroblock(MpegVideoStream *s, const MpegPicture *reference, int32_t address,
                                  int32_t right, int32_t down);

// ---- Colour conversion (mpv_colour.cpp, mpv_dither.cpp) ----

extern int32_t mpeg_dither_kind;
extern int32_t mpeg_luminance_levels, mpeg_cb_levels, mpeg_cr_levels;

// Builds the chosen kind's tables and map and writes colour_map_size and
// colour_map into info. Returns false when the tables cannot be made.
bool mpeg_init_dither(MpegImageInfo *info);
void mpeg_release_dither();
void mpeg_convert_picture(MpegVideoStream *s, MpegPicture *picture);
// Bytes of a picture's display image for the chosen kind.
size_t mpeg_display_bytes(uint32_t mb_rows, uint32_t mb_columns);

void mpeg_init_full_colour();
void mpeg_full_colour(const uint8_t *luminance, const uint8_t *cb, const uint8_t *cr, uint8_t *display,
                      int32_t rows, int32_t columns);
extern int32_t mpeg_red_from_cr[256], mpeg_green_from_cr[256], mpeg_green_from_cb[256], mpeg_blue_from_cb[256];

extern int32_t *mpeg_luminance_level_values, *mpeg_cb_level_values, *mpeg_cr_level_values;
void mpeg_init_levels();
MpegColourEntry mpeg_colour_of(int32_t luminance, int32_t cb, int32_t cr);

// The other kinds (mpv_dither.cpp).
bool mpeg_init_map_dither(int32_t kind);
void mpeg_release_map_dither();
void mpeg_map_dither(MpegVideoStream *s, MpegPicture *picture);

// ---- Access for the test tools: the picture behind the last delivered frame ----
const MpegPicture *mpeg_last_picture();
const MpegVideoStream *mpeg_current_stream();
