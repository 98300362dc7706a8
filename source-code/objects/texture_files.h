// Finding the picture of a texture that a model file names, and registering it
// in the two texture catalogue files (("textures", "pics") and ("textures",
// "defs")) the first time a name is met.
#pragma once

#include <string>

// The name under which the texture is registered, or "default" when no picture
// was found (or the name cannot be a catalogue key). With probe, the extensions
// tga, pcx, bmp and gif are tried on each candidate. Static result: copy it.
const char *resolve_texture_file(const char *name, const char *model_path, bool probe);

// Appends ".tga" to path; when no such file exists, replaces the last three
// characters with "pcx", then "bmp", then "gif", stopping at the first that
// exists. path must have room for four more characters.
void probe_image_extension(char *path, int size);

// Why a texture name cannot be a key of the texture catalogue files, or null
// when it can: the configuration writer reads keys back only without blanks,
// "=", "[" and line breaks, and a name must not climb out of the data tree.
const char *texture_name_refusal(const char *name);

// Why a picture name taken from a model file cannot name a picture beside the
// model, or null when it can: a separator, "..", "#", or what a catalogue key
// cannot hold (they would climb out of the folder or break the catalogue files).
const char *picture_name_refusal(const char *name);

// The folder part of a path, up to and including its last "/" or "\" (empty
// when it has none).
std::string folder_of(const char *path);
