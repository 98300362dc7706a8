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
// a few bytes of nothing).
std::string png_header(uint32_t width, uint32_t height);
std::string tga_header(uint16_t width, uint16_t height);
std::string bmp_header(int32_t width, int32_t height);
std::string pcx_header(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max);

// A datafile holding one font object: ranges as given, each range its first and
// last character, glyphs of 8 x 8 monochrome pixels for the ranges that are
// small enough to write. Written unpacked, or packed by the library (it must be
// installed).
struct FontRange {
    int32_t first, last;
};
std::string font_datafile(int16_t range_count, const std::vector<FontRange> &ranges);
void write_packed_file(const std::string &path, const std::string &contents);

// An FLI animation of 320 x 200: a header, then frames of the given sizes (the
// size fields as written; each frame holds one colour chunk when it is large
// enough, and is padded to its size when the size is honest).
std::string fli_animation(const std::vector<uint32_t> &frame_sizes, uint32_t first_chunk_size = 0);

}  // namespace vektest
