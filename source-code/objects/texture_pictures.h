// Pictures that loading a model writes beside it: the light map and the opaque
// copy derived from a texture picture's alpha (sod and nif files), and the raw
// images a nif file carries. Names taken from a model file never choose where
// these land.
#pragma once

#include <string>

// The light map (picture with its extension replaced by "_l.tga") and the
// opaque copy ("_t.tga") of a picture with alpha: the grey level of each light
// map pixel is the picture's alpha there. Both are written once, when the light
// map is missing, and only inside the data tree or the model's folder. True when
// the light map exists afterwards; light and opaque get the two paths.
bool derive_alpha_pictures(const char *picture, const char *model_path, std::string &light, std::string &opaque);

// A picture of width x height pixels from red, green, blue (and alpha with four
// bytes per pixel) saved at path, unless the file already holds the same
// picture. pixels holds width x height x bytes_per_pixel bytes.
void write_raw_picture(const char *path, int width, int height, int bytes_per_pixel, const unsigned char *pixels);
