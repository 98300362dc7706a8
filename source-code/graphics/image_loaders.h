// Picture readers the library lacks, registered with its picture loading so
// that load_bitmap32 and every texture load read them like any other type.
// Each takes a file name and the palette the library's loader passes (may be
// null) and returns a new bitmap or null; none ends the program.
#pragma once

#include <string>

struct BITMAP;
struct RGB;

// No picture the engine shows is larger: a file declaring more is refused
// before anything is allocated for it.
const int max_picture_side = 16384;
const long long max_picture_pixels = 1LL << 25;
bool picture_size_allowed(long long width, long long height);

// Why the picture file (a host path) must not reach the library's readers, or
// null: not a regular file, a header declaring a size outside the limits, or
// (TGA, BMP) a colour map, pixel offset or run-length data that would take the
// library's reader outside its tables or the picture. Types without a check
// (gif, lif check their own) give null.
const char *picture_refusal(const std::string &host);

// Registers "png" (loadpng), "gif", "lif", and the TGA reader under the
// extensions "high", "low" and "0" to "9"; none of these has a writer.
void register_image_loaders();

// GIF87a and GIF89a. Every image of the file is decoded into one picture of
// the logical screen's size; a broken or truncated file gives what was decoded.
BITMAP *read_gif_image(const char *path, RGB *palette);

// The engine's own lif texture format (header "Willy 7", version 260).
BITMAP *read_lif_image(const char *path, RGB *palette);
