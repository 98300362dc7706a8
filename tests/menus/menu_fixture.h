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

// Whether any pixel of the back buffer in the box (corners included) has
// the colour.
inline bool has_colour(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    for (int y = std::max(y1, 0); y <= y2 && y < back_buffer->h; y++)
        for (int x = std::max(x1, 0); x <= x2 && x < back_buffer->w; x++) {
            int c = getpixel(back_buffer, x, y);
            if (getr32(c) == r && getg32(c) == g && getb32(c) == b)
                return true;
        }
    return false;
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

}  // namespace menutest
