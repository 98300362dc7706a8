// The scene chain: the scenes catalogue names each scene by its place in the
// chain and the last map's outcome ("scene_<n>_win", "scene_<n>_lose"); a scene
// is a movie, a briefing, a map or the end credits.
#include "world/game.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "graphics/starfield.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/movies.h"
#include "sound/sounds.h"

#include <allegro.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

bool extension_is(const std::string &path, const char *extension)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot - 1 != std::strlen(extension))
        return false;
    for (size_t i = dot + 1, j = 0; i < path.size(); i++, j++)
        if (std::tolower(static_cast<unsigned char>(path[i])) != extension[j])
            return false;
    return true;
}

std::string scene_key(int n, bool won) { return "scene_" + std::to_string(n) + (won ? "_win" : "_lose"); }

// Plays one scene; true when the chain goes straight on to the next one (a
// movie or briefing after a win, a map file that is not there).
bool play_one_scene(const char *given)
{
    bool won_before = map_won;
    std::string file(given ? given : "");
    for (char &c : file)
        if (c == '\\')
            c = '/';
    tracef("Loading scene %s\n", file.c_str());
    stop_sound_file("");
    if (file.empty())
        return false;

    bool movie = extension_is(file, "fli") || extension_is(file, "mpg");
    if (movie || extension_is(file, "brf")) {
        bool exists = !path_missing(file.c_str());
        if (movie && exists && cat_int("text", "tech", "skip_movies") == 0) {
            if (extension_is(file, "fli"))
                play_fli(file.c_str());
            else
                play_mpeg(file.c_str());
        } else if (!movie && exists) {
            show_briefing(file.c_str());
        }
        map_won = 1;
        return won_before;
    }
    if (extension_is(file, "map")) {
        if (path_missing(file.c_str()))
            return true;
        load_map(scene_key(current_scene, map_won).c_str(), false);
        run_game_loop();
        return false;
    }
    if (extension_is(file, "end")) {
        show_credits();
        return false;
    }
    prompt_number("I don't understand the requested scene!");
    return false;
}

}  // namespace

// Scenes that lead straight on to the next are played one after the other
// here, not each inside the last: a long chain of them, skipped maps or
// skipped movies, would otherwise run the stack out.
void next_scene(int n)
{
    while (n != -2) {
        if (n == std::numeric_limits<int32_t>::max()) {
            tracef("No scene follows scene %d\n", n);
            return;
        }
        current_scene = n + 1;
        std::string key = scene_key(current_scene, map_won);
        char file[512];
        copy_text(file, cat_string("scenes", key.c_str()), sizeof file);
        if (!play_one_scene(file))
            return;
        n = current_scene;
    }
}

void play_scene(const char *given)
{
    if (play_one_scene(given))
        next_scene(current_scene);
}

void show_briefing(const char *file)
{
    copy_text(briefing_path, file, sizeof briefing_path);
    Menu *menu = new Menu;
    menu->enter("mission", 0, 0);
    delete menu;
}

void show_credits()
{
    int y = -screen_height();
    init_starfield();
    BITMAP *picture = load_bitmap32(cat_string("other", "credits"));
    if (!picture)
        fatal_error("Picture File missing");
    apply_colour_key(picture);
    trace("Credits shown\n");
    input_loop_begin();
    bool done = false;
    while (!done) {
        begin_2d();
        clear_image(back_buffer);
        draw_starfield(back_buffer);
        masked_blit_to_back_buffer(picture, 0, 0, 0, -y, -1, -1);
        end_2d();
        bool print_screen = input_key_down(KEY_PRTSCR);
        if ((input_keypressed() || input_mouse_b()) && !print_screen)
            done = true;
        y += 1;
        if (print_screen)
            take_screenshot();
        while (menu_ms_counter < target_frame_time * 1000 && !input_keypressed() && !input_mouse_b()) {
            end_if_window_closed();
            rest(1);
        }
        menu_ms_counter = 0;
        present_frame();
        if (y > picture->h)
            done = true;
        if (input_frame_done())
            done = true;
        end_if_window_closed();
    }
    destroy_bitmap(picture);
    flush_input();
}
