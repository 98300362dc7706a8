// Small helpers the model readers share.
#pragma once

#include <cstdint>
#include <string>

struct CachedFile;

// fatal_error with a printf-style message (at most 400 characters).
[[noreturn]] void model_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The model file through the memory file cache; a missing file ends the
// program with the format's own message.
CachedFile *open_model_file(const char *path, const char *missing_message);

// A colour level (0 to 1 in the file) times 255, truncated toward zero, its low
// eight bits kept; a level no integer can hold (huge, infinite, not a number)
// gives 0.
uint8_t colour_byte(float level);

// A model path's file name without its folder and without its last extension.
std::string model_base_name(const char *path);
