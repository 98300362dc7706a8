// A data tree for menu tests: the test's own catalogue tree with a menu
// catalogue, menus added by definition text and a one-colour picture, or the
// demo game's own menus; a headless 800 x 600 screen; the menu state reset.
#pragma once

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "support/data_tree.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace menutest {

inline void reset_menu_state()
{
    pending_menu_command = -1;
    menu_switched_in = menu_switched_out = 0;
    show_hotspot_numbers = 0;
    pass_mouse_down = 0;
    pass_mouse_x = pass_mouse_y = 0;
    list_scroll = list_height = 0;
    browser_key[0] = browser_path[0] = browser_selection[0] = save_name[0] = '\0';
    driver_row_count = 0;
    display_choice_pending = -1;
    briefing_shows_mission = briefing_music_started = 0;
    briefing_path[0] = '\0';
    debug_mode = 0;
    game_in_progress = false;
    camera_entity = nullptr;
    map_won = map_lost = 0;
    run_mode = run_mode_game;
    // Input comes from a script, never from the library's devices: headless
    // tests have none. An empty script gives nothing.
    input_load_script_text("");
}

struct MenuTree {
    vektest::TempDir dir;
    vektest::DataTree tree;

    // With memory_screen false the test has opened a real screen already.
    explicit MenuTree(const std::string &general = "frames_per_second = 30\n", const std::string &tech = "",
                      bool memory_screen = true)
        : tree(dir, tech, general)
    {
        // The trace log of this test, in its own tree.
        trace_close();
        if (memory_screen)
            vektest::use_memory_screen(800, 600);
        tree.append("data/default.cat", "menus = data\\menus.cat\r\n");
        vektest::write_file(dir / "data/menus.cat", "defs = data\\menus\\defs.cat\r\npics = data\\menus\\pics.cat\r\n");
        vektest::write_file(dir / "data/menus/defs.cat", "# menu definitions\n");
        vektest::write_file(dir / "data/menus/pics.cat", "# menu pictures\n");
        file_cache_free_all();
        reset_menu_state();
    }

    ~MenuTree() { trace_close(); }

    // A menu: its definition lines and a w x h picture of one colour.
    void add_menu(const std::string &name, const std::string &definition, int w = 800, int h = 600, int r = 20,
                  int g = 40, int b = 90) const
    {
        vektest::write_file(dir / ("data/menus/" + name + ".txt"), definition);
        tree.write_picture("data/menus/" + name + ".tga", w, h, r, g, b);
        tree.append("data/menus/defs.cat", name + " = data\\menus\\" + name + ".txt\n");
        tree.append("data/menus/pics.cat", name + " = data\\menus\\" + name + ".tga\n");
    }

    // The demo game's menus, copied from the project's data folder.
    void use_demo_menus() const
    {
        vektest::ChildResult copied =
            vektest::run_child({"/bin/cp", "-r", vektest::source_dir() + "/data/menus", vektest::source_dir() + "/data/menus.cat",
                                dir / "data/"});
        if (copied.exit_code != 0)
            std::abort();
        file_cache_free_all();
    }

    // The trace log so far (every line is flushed as it is written).
    std::string log() const { return vektest::read_file(dir / "allegro.log"); }
};

// Whether the pixel of a 32-bit picture has the colour (r, g, b).
inline bool pixel_is(BITMAP *picture, int x, int y, int r, int g, int b)
{
    int c = getpixel(picture, x, y);
    return getr32(c) == r && getg32(c) == g && getb32(c) == b;
}

// Whether any pixel of the picture in the box (corners included) has the
// colour.
inline bool has_colour_in(BITMAP *picture, int x1, int y1, int x2, int y2, int r, int g, int b)
{
    for (int y = std::max(y1, 0); y <= y2 && y < picture->h; y++)
        for (int x = std::max(x1, 0); x <= x2 && x < picture->w; x++)
            if (pixel_is(picture, x, y, r, g, b))
                return true;
    return false;
}

// The same on the back buffer.
inline bool has_colour(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    return has_colour_in(back_buffer, x1, y1, x2, y2, r, g, b);
}

// Each line must come after the one before it in the log.
inline void expect_in_order(const std::string &log, const std::vector<std::string> &lines,
                            const std::string &what = "")
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << what << ": \"" << line << "\" missing or out of order in\n" << log;
        at = found + line.size();
    }
}

// Appends a hotspot to a menu built in code.
inline Hotspot *add_spot(Menu &menu, int x_a, int x_b, int y_a, int y_b, int type, int command = 0,
                         const char *text = "")
{
    Hotspot *spot = new Hotspot;
    spot->x_a = x_a, spot->x_b = x_b, spot->y_a = y_a, spot->y_b = y_b;
    spot->type = type;
    spot->command_id = command;
    spot->set_text(text);
    menu.hotspots[menu.defined_count] = spot;
    menu.defined_count++;
    menu.hotspot_count = menu.defined_count;
    return spot;
}

// A copy of the whole demo data in dir with these general settings changed.
inline void demo_tree(const vektest::TempDir &dir, const std::vector<std::pair<std::string, std::string>> &settings)
{
    vektest::ChildResult copied = vektest::run_child({"/bin/cp", "-r", vektest::source_dir() + "/data", dir.path()});
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    std::string path = dir / "data/settings/general.txt";
    std::string text = vektest::read_file(path);
    for (const auto &setting : settings) {
        std::string key = setting.first + " = ";
        size_t at = text.find("\n" + key);
        if (at == std::string::npos)
            text += key + setting.second + "\n";
        else
            text.replace(at + 1, text.find('\n', at + 1) - at - 1, key + setting.second);
    }
    vektest::write_file(path, text);
}

// Runs the program on the tree in dir under the input script; at most a minute.
inline vektest::ChildResult run_with_script(const vektest::TempDir &dir, const std::string &script,
                                            const std::vector<std::string> &arguments = {})
{
    vektest::write_file(dir / "road.script", script);
    std::vector<std::string> argv = {vektest::vekeng_binary(), "-path=" + dir.path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return vektest::run_child(argv, dir.path(),
                              {"VEK_WINDOWED=1", "VEK_NO_DIALOGS=1", "HOME=" + dir.path(),
                               "VEK_INPUT_SCRIPT=" + (dir / "road.script")},
                              60);
}

}  // namespace menutest
