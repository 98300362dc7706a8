// Copies of the demo game's data tree with one edit each, and the damaged
// files such edits put in: picture headers, font datafiles and animations that
// declare more than they hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vektest {

// Copies the demo data tree into folder/data.
void copy_demo_data(const std::string &folder);

// Puts lines before a file's text: the first line of a key is the one read, so
// this sets keys without touching the rest.
void prepend(const std::string &path, const std::string &lines);

// Picture files whose header declares width x height (the rest of the file is
// a few bytes of nothing); a BMP's pixels may be said to begin elsewhere.
std::string png_header(uint32_t width, uint32_t height);
std::string tga_header(uint16_t width, uint16_t height);
std::string bmp_header(int32_t width, int32_t height, uint32_t pixel_offset = 54);
std::string pcx_header(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max);

// A 4 x 4 colour-mapped TGA whose colour map holds that many 24-bit colours.
std::string tga_with_colour_map(uint16_t colours);
// A 32-bit run-length TGA: packets of the given packet byte (0x80 | n - 1 for
// a run of n pixels), each followed by one pixel.
std::string run_length_tga(uint16_t width, uint16_t height, uint8_t packet, int packets);
// An 8-bit run-length BMP whose pixel data is the given run-length codes.
std::string run_length_bmp(int32_t width, int32_t height, const std::string &codes);

// Datafiles of the given objects (type: four characters, data: the object's
// own bytes), written unpacked; fonts of ranges, each range its first and last
// character and a glyph depth (1 monochrome, 0 or 8 a byte a pixel, 15, 16, 24
// and 32 as the library stores them), glyphs of 8 x 8 pixels for the ranges
// that are small enough to write. Packed files are written by the library (it
// must be installed).
struct DatafileObject {
    const char *type;
    std::string data;
};
std::string datafile(const std::vector<DatafileObject> &objects);
struct FontRange {
    int32_t first, last;
    uint8_t depth = 1;
};
std::string font_object(int16_t range_count, const std::vector<FontRange> &ranges);
std::string font_datafile(int16_t range_count, const std::vector<FontRange> &ranges);
void write_packed_file(const std::string &path, const std::string &contents);

// An FLI animation of 320 x 200: a header, then frames of the given sizes (the
// size fields as written; each frame holds one colour chunk when it is large
// enough, and is padded to its size when the size is honest).
std::string fli_animation(const std::vector<uint32_t> &frame_sizes, uint32_t first_chunk_size = 0);
// An FLC animation of one frame whose delta chunk's only line begins with that
// many words each skipping 16,384 lines.
std::string flc_delta_animation(uint32_t skip_words);

// A 16-bit mono WAV whose data chunk says it holds that many bytes (and holds 8).
std::string wave_file(uint32_t data_length);

}  // namespace vektest
