// The screen driver codes that settings files store are the Windows ones
// ("OGLF", "DXAC", ...). This table says which of the library's Linux drivers
// each one opens. VEK_WINDOWED=1 turns every full-screen driver into its
// windowed form, so that both renderers run on a virtual display.
#pragma once

#include <cstdint>

struct GfxDriverEntry {
    int32_t code;        // the code as the settings store it
    int full_screen;     // the library's driver opened for it
    int windowed;        // the driver opened instead when windowed is asked for
    const char *what;
};

extern const GfxDriverEntry gfx_driver_table[];
extern const int gfx_driver_table_size;

// True when VEK_WINDOWED is set to anything but "" or "0".
bool gfx_windowed_override();

// The library driver for a settings code; a code the table does not hold is
// passed on as it stands.
int gfx_driver_for(int32_t code, bool windowed);
