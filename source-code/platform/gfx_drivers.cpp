/*
 * Maps stored driver codes to the library's Linux drivers by a linear search of one fixed table,
 * whose rows hold a full-screen and a windowed answer. The caller passes in the windowed choice;
 * gfx_driver_for does not consult the override itself.
 */
#include "platform/gfx_drivers.h"

#include "core/engine.h"

#include <allegro.h>
#include <alleggl.h>

#include <cstdlib>
#include <cstring>

const GfxDriverEntry gfx_driver_table[] = {
    {driver_code('O', 'G', 'L', 'F'), GFX_OPENGL_FULLSCREEN, GFX_OPENGL_WINDOWED, "full-screen OpenGL"},
    {driver_code('O', 'G', 'L', 'W'), GFX_OPENGL_WINDOWED, GFX_OPENGL_WINDOWED, "windowed OpenGL"},
    {driver_code('D', 'X', 'A', 'C'), GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED, "accelerated full screen"},
    {driver_code('D', 'X', 'W', 'N'), GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_WINDOWED, "software windowed"},
    // There is no overlay on X: a hardware window is an ordinary window.
    {driver_code('D', 'X', 'O', 'V'), GFX_AUTODETECT_WINDOWED, GFX_AUTODETECT_WINDOWED, "hardware windowed"},
    {driver_code('D', '3', 'D', 'F'), GFX_AUTODETECT_FULLSCREEN, GFX_AUTODETECT_WINDOWED, "device full screen"},
    {driver_code('S', 'A', 'F', 'E'), GFX_SAFE, GFX_SAFE, "safe mode"},
    {-1, GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED, "autodetect"},
    {0, GFX_AUTODETECT, GFX_AUTODETECT_WINDOWED, "autodetect"},
};
// Counted here because other files see the array with an unknown bound, where sizeof cannot be
// used.
const int gfx_driver_table_size = sizeof gfx_driver_table / sizeof gfx_driver_table[0];

bool gfx_windowed_override()
{
    const char *value = std::getenv("VEK_WINDOWED");
    return value && value[0] && std::strcmp(value, "0") != 0;
}

int gfx_driver_for(int32_t code, bool windowed)
{
    // With windowed set, 'OGLF' gives GFX_OPENGL_WINDOWED; a row with two equal drivers, such as
    // 'SAFE', gives the same answer either way.
    for (int i = 0; i < gfx_driver_table_size; i++)
        if (gfx_driver_table[i].code == code)
            return windowed ? gfx_driver_table[i].windowed : gfx_driver_table[i].full_screen;
    return code;
}
