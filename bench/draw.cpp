// Frames per second of the 2-D frame in each renderer: clear the back buffer,
// draw an 800 x 600 picture with the colour key (masked copy, and the alpha
// sprite), present. Needs an X display: xvfb-run -a -s "-screen 0 1024x768x24".
// Without arguments it runs itself once per renderer, each in its own process.
#include "core/engine.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"

#include <allegro.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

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

// Runs frames for about the given time; returns frames per second.
template <typename Draw> double frames_per_second(double seconds, Draw draw)
{
    int frames = 0;
    Clock::time_point start = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds || frames < 3) {
        begin_2d();
        clear_to_colour(back_buffer, make_colour(0, 0, 60, 255));
        draw();
        end_2d();
        present_frame();
        frames++;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return frames / elapsed;
}

int run_renderer(const char *name)
{
    bool opengl = std::strcmp(name, "opengl") == 0;
    char folder[] = "/tmp/bench-draw-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return 2;
    setenv("VEK_WINDOWED", "1", 1);
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 2;
    }
    display_mode = opengl ? display_opengl : display_software;
    init_graphics();
    set_display_mode(800, 600);
    BITMAP *picture = keyed_picture();
    double seconds = 2.0;
    double clear_only = frames_per_second(seconds, [] {});
    double masked = frames_per_second(seconds, [&] { masked_blit_to_back_buffer(picture, 0, 0, 0, 0, -1, -1); });
    double sprite = frames_per_second(seconds, [&] { draw_sprite_alpha(picture, 0, 0); });
    std::printf("%-9s clear+present %8.1f fps   + masked 800x600 %8.1f fps   + alpha sprite 800x600 %8.1f fps\n",
                opengl ? "OpenGL" : "software", clear_only, masked, sprite);
    std::fflush(stdout);
    destroy_bitmap(picture);
    shutdown_graphics();
    allegro_exit();
    std::string command = std::string("rm -rf '") + folder + "'";
    if (std::system(command.c_str()) != 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1)
        return run_renderer(argv[1]);
    std::printf("2-D frame rate at 800x600 (Xvfb; OpenGL is Mesa's software renderer here)\n");
    std::fflush(stdout);
    int failed = 0;
    for (const char *renderer : {"software", "opengl"}) {
        pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], renderer, static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    return failed;
}
END_OF_MAIN()
