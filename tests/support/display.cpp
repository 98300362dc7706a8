#include "support/display.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/image_loaders.h"
#include "support/support.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>


namespace vektest {

namespace {

std::vector<std::unique_ptr<TempDir>> &folders()
{
    static std::vector<std::unique_ptr<TempDir>> kept;
    return kept;
}

const std::string &new_folder()
{
    folders().push_back(std::make_unique<TempDir>());
    return folders().back()->path();
}

}  // namespace

const char *backend_name(Backend backend) { return backend == Backend::opengl ? "OpenGL" : "software"; }

void use_memory_screen(int width, int height)
{
    install_headless_allegro();
    register_image_loaders();
    display_mode = display_software;
    if (z_buffer) {
        set_zbuffer(nullptr);
        destroy_zbuffer(z_buffer);
    }
    if (back_buffer)
        destroy_bitmap(back_buffer);
    if (present_target)
        destroy_bitmap(present_target);
    back_buffer = create_bitmap_ex(32, width, height);
    present_target = create_bitmap_ex(32, width, height);
    clear_to_color(back_buffer, 0);
    clear_to_color(present_target, 0);
    z_buffer = create_zbuffer(back_buffer);
    set_zbuffer(z_buffer);
    set_translucent_drawing();
    set_perspective(0, 0, static_cast<float>(width), static_cast<float>(height));
}

std::string use_settings(const std::string &general, const std::string &tech, const std::string &other)
{
    std::string root = new_folder();
    write_file(root + "/default.cat", "text = " + root + "/text.cat\r\nother = " + root + "/other.cat\r\n");
    write_file(root + "/text.cat", "general = " + root + "/general.txt\r\ntech = " + root + "/tech.txt\r\n");
    write_file(root + "/general.txt", general);
    write_file(root + "/tech.txt", tech);
    write_file(root + "/other.cat", other);
    copy_text(current_catalogue, (root + "/default.cat").c_str(), sizeof current_catalogue);
    return root;
}

bool open_display(Backend backend, int width, int height)
{
    static bool started = false;
    static Backend started_backend = Backend::software;
    if (started && backend != started_backend)
        return false;  // one renderer per process: ctest runs each case alone
    if (!started) {
        const char *display = std::getenv("DISPLAY");
        if (!display || !display[0])
            return false;
        // Full-screen OpenGL cannot open on a virtual display.
        setenv("VEK_WINDOWED", "1", 0);
        if (chdir(new_folder().c_str()) != 0)
            return false;
        if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
            return false;
        install_timer();
        started = true;
        started_backend = backend;
        // The OpenGL driver is loaded and unloaded under the library, so what it
        // keeps for its contexts shows at exit as leaks of no known module.
        // The main thread's allocations are not checked from here on in this
        // renderer; the same engine code is checked in the software runs.
        if (backend == Backend::opengl)
            stop_leak_checking();
        display_mode = backend == Backend::opengl ? display_opengl : display_software;
        init_graphics();
    }
    set_display_mode(width, height);
    return true;
}

std::string trace_log() { return read_file("allegro.log"); }

BITMAP *read_back_buffer()
{
    BITMAP *copy = create_bitmap_ex(32, back_buffer->w, back_buffer->h);
    begin_2d();
    blit(back_buffer, copy, 0, 0, 0, 0, back_buffer->w, back_buffer->h);
    end_2d();
    return copy;
}

}  // namespace vektest
