/*
 * Adds picture readers to Allegro's table of file types, which load_bitmap searches by extension.
 */
#include "graphics/image_loaders.h"

#include <allegro.h>
#include <loadpng.h>

void register_image_loaders()
{
    loadpng_init();
    register_bitmap_file_type("gif", read_gif_image, nullptr);
    register_bitmap_file_type("lif", read_lif_image, nullptr);
    // Some textures are TGA pictures stored under these extensions.
    static const char *const tga_extensions[] = {"high", "low", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The extension alone picks the reader, so "wall.3" goes to load_tga whatever it holds.
    for (const char *extension : tga_extensions)
        register_bitmap_file_type(extension, load_tga, nullptr);
}
