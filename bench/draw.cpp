// Frames per second of the 2-D frame in each renderer: clear the back buffer,
// draw an 800 x 600 picture with the colour key (masked copy, and the alpha
// sprite), present. Needs an X display: xvfb-run -a -s "-screen 0 1024x768x24".
// Without arguments it runs itself once per renderer, each in its own process.
#include "renderer_runs.h"
#include "graphics/draw2d.h"

#include <allegro.h>

#include <cstdio>

namespace {

// A picture with a third of its pixels keyed out, in bands and holes.
BITMAP *keyed_picture()
{
    BITMAP *picture = create_bitmap_ex(32, 800, 600);
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++) {
            bool keyed = (x / 40 + y / 30) % 3 == 0;
            putpixel(picture, x, y, keyed ? makecol32(255, 0, 255) : makecol32(x & 255, y & 255, (x + y) & 255));
        }
    apply_colour_key(picture);
    return picture;
}

// A frame of the 2-D drawing: the back buffer cleared, then draw.
template <typename Draw> double frames_per_second(double seconds, Draw draw)
{
    return benchruns::frames_per_second(seconds, [&] {
        begin_2d();
        clear_to_colour(back_buffer, make_colour(0, 0, 60, 255));
        draw();
        end_2d();
    });
}

int run_renderer(const char *name)
{
    benchruns::RendererRun run(name, "draw");
    if (!run.opened)
        return 2;
    BITMAP *picture = keyed_picture();
    double seconds = 2.0;
    double clear_only = frames_per_second(seconds, [] {});
    double masked = frames_per_second(seconds, [&] { masked_blit_to_back_buffer(picture, 0, 0, 0, 0, -1, -1); });
    double sprite = frames_per_second(seconds, [&] { draw_sprite_alpha(picture, 0, 0); });
    std::printf("%-9s clear+present %8.1f fps   + masked 800x600 %8.1f fps   + alpha sprite 800x600 %8.1f fps\n",
                run.name(), clear_only, masked, sprite);
    std::fflush(stdout);
    destroy_bitmap(picture);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        return run_renderer(argv[1]);
    std::printf("2-D frame rate at 800x600 (Xvfb; OpenGL is Mesa's software renderer here)\n");
    return benchruns::run_each_renderer(argv);
}
END_OF_MAIN()
