/*
 * Helpers for model readers: formatted fatal errors, opening through the cache, colour conversion
 * and base names.
 */
#include "objects/model_reading.h"

#include "core/engine.h"
#include "core/file_cache.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

void model_fatal(const char *format, ...)
{
    char message[400];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    fatal_error(message);
}

CachedFile *open_model_file(const char *path, const char *missing_message)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        fatal_error(missing_message);
    return file;
}

uint8_t colour_byte(float level)
{
    double scaled = std::trunc(static_cast<double>(level) * 255.0);
    // Negated so that a NaN, which fails every comparison, also gives 0.
    if (!(std::fabs(scaled) < 2147483648.0))
        return 0;
    // Levels above 1 wrap: 1.5 gives 382, kept as 126.
    return static_cast<uint8_t>(static_cast<int64_t>(scaled) & 0xFF);
}

std::string model_base_name(const char *path)
{
    std::string name(path ? path : "");
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    // Searched after the folder is cut, so dots in folder names don't count; "ship.lod.mod" gives
    // "ship.lod".
    size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}
