// The menu system: entry, the draw-wait-react pass, the click rules, the
// hotspot kinds and the lists.
#include "menus/menu.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/host_path.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "menus/sfd.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/sounds.h"

#include <allegro.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Minus one means that no command waits. handle_click takes the value and sets it back, so each
// command is carried out at most once.
int32_t pending_menu_command = -1;
// Set by the display callbacks and read by the waiting loop in run_pass_traced; volatile makes the
// loop read them afresh each time.
volatile int menu_switched_out = 0, menu_switched_in = 0;
uint8_t show_hotspot_numbers = 0;
uint8_t pass_mouse_down = 0;
// The mouse as it was when the wait ended. Click handling uses this and not the live mouse, which
// may have moved on since.
int32_t pass_mouse_x = 0, pass_mouse_y = 0;
// Counted in pixels, not rows: a scroll of 40 passes over two list positions of 20 pixels each.
int32_t list_scroll = 0;
int32_t list_height = 0;
char browser_key[64] = "";
char browser_path[512] = "";
char browser_selection[512] = "";
char save_name[512] = "";
int32_t driver_row_count = 0;
int32_t driver_row_codes[driver_rows] = {};
int32_t driver_list_hotspot = 0;
// A driver code that the next drawing of the driver list turns into a chosen row; -1 when there is
// nothing to turn.
int32_t display_choice_pending = -1;
uint8_t briefing_shows_mission = 0;
uint8_t briefing_music_started = 0;
bool game_in_progress = false;
char briefing_path[512] = "";
char object_browser_key[64] = "objects";
int32_t editor_command = 0;
// While this is null, do_command does nothing and button clicks have no effect.
void (*menu_command_runner)(Menu &menu, int id, int index) = nullptr;

void Menu::do_command(int id, int index)
{
    if (menu_command_runner)
        menu_command_runner(*this, id, index);
}

// A row's place in this table is the number a driver list keeps in specials.a, so reordering the
// rows changes what such a number chooses.
const DriverRow driver_row_table[driver_rows] = {
    {"OpenGL", driver_code('O', 'G', 'L', 'F')},
    {"Allegro3D", driver_code('D', 'X', 'A', 'C')},
    {"Allegro3D (Software Windowed)", driver_code('D', 'X', 'W', 'N')},
    {"Allegro3D (Hardware Windowed)", driver_code('D', 'X', 'O', 'V')},
};

// The callbacks only raise a flag; drawing and input stay with the waiting loop.
void on_display_switch_in() { menu_switched_in = 1; }
END_OF_FUNCTION(on_display_switch_in)

void on_display_switch_out() { menu_switched_out = 1; }
END_OF_FUNCTION(on_display_switch_out)

namespace {

// Rows of value and folder lists are this far apart.
const int row_spacing = 20;
const int driver_row_spacing = 13;
// Value-list lines are read up to this many characters.
const int list_line_length = 561;
const char *const model_patterns = "*.v3d *.sod *.3ds *.mod *.nif *.bsp *.md2 *.md3 *.lwo *.lws *.hob *.geo *.peo *.obj *.ms3d";

int colour(int r, int g, int b) { return make_colour(r, g, b, 255); }

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

bool is_pulldown(const char *name)
{
    static const char *const names[] = {"pulldown_general", "pulldown_object",    "pulldown_polygon",
                                        "pulldown_select",  "pulldown_visual",    "pulldown_scale",
                                        "pulldown_rotate",  "pulldown_translate", "pulldown_hardpoints"};
    for (const char *n : names)
        if (same(name, n))
            return true;
    return false;
}

// The other types are only drawn, and a click passes through them to a later hotspot. That is how
// lists work: the list itself ignores clicks, while its rows are added as buttons.
bool reacts_to_clicks(int type)
{
    return type == hotspot_button || type == hotspot_text_field || type == hotspot_check_box ||
           type == hotspot_slider || type == hotspot_driver_list;
}

// "*" and "?" wildcards, letters compared without regard to case: data names
// files as they were spelled on Windows.
bool wildcard_match(const char *pattern, const char *name)
{
    if (!*pattern)
        return !*name;
    if (*pattern == '*') {
        // Tries the rest of the pattern at every later place, the empty end included, so a lone
        // star also matches an empty name. For "*.mod" and "a.b.mod" the tries at "a", the first
        // dot and "b" fail, and the one at ".mod" succeeds.
        for (const char *p = name;; p++) {
            if (wildcard_match(pattern + 1, p))
                return true;
            if (!*p)
                return false;
        }
    }
    if (!*name)
        return false;
    if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
        return false;
    return wildcard_match(pattern + 1, name + 1);
}

struct FolderEntry {
    std::string name;
    bool folder;
};

// Every entry of a folder; "." and ".." first, the rest in name order
// ignoring case (the directory's own order is arbitrary).
std::vector<FolderEntry> list_folder(const char *folder)
{
    std::vector<FolderEntry> entries;
    std::string search = host_path(folder) + "*";
    struct al_ffblk info;
    // The flags also let in read-only, hidden and system files and folders. A folder that cannot
    // be searched, or has no entries, gives an empty list.
    if (al_findfirst(search.c_str(), &info, FA_RDONLY | FA_HIDDEN | FA_SYSTEM | FA_DIREC | FA_ARCH) != 0)
        return entries;
    do
        entries.push_back({info.name, (info.attrib & FA_DIREC) != 0});
    while (al_findnext(&info) == 0);
    al_findclose(&info);
    // The rank is compared before the name, so the two dot entries stay in front of names that
    // would sort before a dot.
    auto rank = [](const FolderEntry &e) { return e.name == "." ? 0 : e.name == ".." ? 1 : 2; };
    std::sort(entries.begin(), entries.end(), [&](const FolderEntry &a, const FolderEntry &b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    return entries;
}

void wait_a_moment() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

// The old text is freed before the new one is copied, so value must not point into this hotspot's
// own text.
void Hotspot::set_text(const char *value)
{
    delete[] specials.c;
    specials.c = copy_heap_text(value);
}

Menu::Menu() = default;

Menu::~Menu()
{
    // Visits every slot and not just the leading filled ones. After a modal visit free_resources
    // has already set the pointers to null, so nothing is deleted twice.
    for (Hotspot *&spot : hotspots) {
        delete spot;
        spot = nullptr;
    }
    if (picture)
        destroy_bitmap(picture);
}

// Gives null for an index outside the current hotspots, so callers can ask for one that a menu may
// not define, as draw_memory_estimate does.
Hotspot *Menu::hotspot(int i) const
{
    return i >= 0 && i < hotspot_count && i < menu_hotspot_limit ? hotspots[i] : nullptr;
}

// Returns only when the menu has been closed, since it is entered as modal.
void open_menu(const char *menu_name, int x, int y)
{
    Menu *menu = new Menu;
    menu->enter(menu_name, x, y, true);
    delete menu;
}

// The name is stored first because the catalogue lookups below are made with it. A modal menu runs
// passes until one sets close and then frees its hotspots and picture; otherwise the function
// returns with everything loaded and nothing run, and the caller drives the passes.
void Menu::enter(const char *menu_name, int x, int y, bool modal)
{
    tracef("Entered a menu '%s'\n", menu_name);
    copy_text(name, menu_name, sizeof name);

    char music[512];
    copy_text(music, cat_string("menus", "defs", name, "music"), sizeof music);
    if (music[0]) {
        if (game_in_progress)
            stop_sound_file("");
        play_sound(music);
    }
    play_sound("snd_menu_openbeep");

    show_hotspot_numbers = 0;
    origin_x = x;
    origin_y = y;
    set_up_by_name();
    copy_text(browser_key, object_browser_key, sizeof browser_key);
    save_name[0] = '\0';
    // Drops the key or click that opened this menu, which would otherwise end the first wait at
    // once.
    flush_input();

    load_picture();
    if (cat_int("menus", "defs", name, "clear") == 1) {
        begin_2d();
        clear_to_colour(back_buffer, make_colour(0, 0, 0, 255));
        end_2d();
    }
    width = bounded_coordinate(cat_int("menus", "defs", name, "width"));
    height = bounded_coordinate(cat_int("menus", "defs", name, "height"));
    // The picture must be loaded by now. When either measure is 0 both come from the picture: a
    // width of 300 with a height of 0 does not keep the 300.
    if (width == 0 || height == 0) {
        width = picture->w;
        height = picture->h;
    }
    load_hotspots();
    // Comes after load_hotspots, which deletes and rebuilds every hotspot, so anything put into
    // them earlier would be lost.
    if (same(name, "config1") || same(name, "config2") || same(name, "config3") || same(name, "config4"))
        load_config_page();
    if (!modal)
        return;

    bool shown = false;
    do {
        // Cleared before each pass, so only what happens in that pass can end the loop, and at
        // least one pass is run.
        close = 0;
        run_pass_traced(shown);
    } while (!close);
    free_resources();
    trace("Menu Loaded\n");
}

void Menu::set_up_by_name()
{
    if (same(name, "sfd")) {
        sfd_enter_database();
    } else if (same(name, "klingon")) {
        sfd_enter_dialog();
    } else if (same(name, "mission")) {
        briefing_shows_mission = 0;
        briefing_music_started = 0;
    } else if (same(name, "object")) {
        char cwd[512];
        if (!getcwd(cwd, sizeof cwd))
            cwd[0] = '\0';
        // If the working folder cannot be read, cwd is empty and the path starts with the
        // backslash.
        std::string path = std::string(cwd) + "\\" + cat_string("text", "tech", "objects");
        copy_text(browser_path, path.c_str(), sizeof browser_path);
    }
}

void Menu::load_picture()
{
    char path[512];
    copy_text(path, cat_string("menus", "pics", name), sizeof path);
    // Frees the picture of an earlier load, so loading again on the same Menu does not leak it.
    if (picture)
        destroy_bitmap(picture);
    picture = load_bitmap32(path);
    if (!picture)
        fatal_error("Could not load LCARS bitmap");
    apply_colour_key(picture);
    tracef("Loaded menu picture %s\n", path);
}

void Menu::load_hotspots()
{
    // Clears list rows as well as defined hotspots, as both live in this array.
    for (Hotspot *&spot : hotspots) {
        delete spot;
        spot = nullptr;
    }
    int32_t count = cat_int("menus", "defs", name, "hotspots");
    if (count > menu_hotspot_limit) {
        tracef("Menu '%s' defines %d hotspots: only %d are kept\n", name, count, menu_hotspot_limit);
        count = menu_hotspot_limit;
    }
    // The two counts start equal. Rows that lists add while drawing raise only hotspot_count, so
    // defined_count marks where the rows begin. A negative count from the catalogue becomes 0.
    defined_count = hotspot_count = count < 0 ? 0 : count;
    float scale = cat_float("menus", "defs", name, "hotspot_scale");
    // A scale of 0 would shrink every hotspot to a point, so it stands for 1.
    if (scale == 0.0f)
        scale = 1.0f;
    // Builds the key from the form and the index, so "x_%d_a" with 3 reads "x_3_a".
    auto number = [&](const char *form, int i) {
        char key[32];
        std::snprintf(key, sizeof key, form, i);
        return cat_int("menus", "defs", name, key);
    };
    for (int i = 0; i < defined_count; i++) {
        Hotspot *spot = new Hotspot;
        // Multiplied as double, so a large whole number is not first rounded to the precision of a
        // float. With a scale of 1.5 a stored 100 gives 150. The four corners are scaled, the id
        // and type are not.
        spot->x_a = bounded_coordinate(number("x_%d_a", i) * static_cast<double>(scale));
        spot->x_b = bounded_coordinate(number("x_%d_b", i) * static_cast<double>(scale));
        spot->y_a = bounded_coordinate(number("y_%d_a", i) * static_cast<double>(scale));
        spot->y_b = bounded_coordinate(number("y_%d_b", i) * static_cast<double>(scale));
        spot->command_id = number("g_%d_id", i);
        spot->type = number("g_%d_type", i);
        char key[32];
        std::snprintf(key, sizeof key, "g_%d_special", i);
        spot->set_text(cat_string("menus", "defs", name, key));
        hotspots[i] = spot;
    }
}

void Menu::free_resources()
{
    // Hotspots fill the array without gaps, so the first empty slot ends the work. Code that
    // removes one from the middle would have to close the gap.
    for (int i = 0; i < menu_hotspot_limit + 1 && hotspots[i]; i++) {
        delete hotspots[i];
        hotspots[i] = nullptr;
    }
    hotspot_count = defined_count = 0;
    if (picture) {
        destroy_bitmap(picture);
        picture = nullptr;
    }
    // The click that closed the menu must not reach whatever runs next.
    flush_input();
}

// Cuts the array back to the defined hotspots. Rows live only from one redraw to the next, so
// neither a pointer to a row nor its index may be kept across one.
void Menu::delete_list_rows()
{
    for (int i = defined_count; i < menu_hotspot_limit + 1 && hotspots[i]; i++) {
        delete hotspots[i];
        hotspots[i] = nullptr;
    }
    hotspot_count = defined_count;
}

void Menu::redraw()
{
    begin_2d();
    int white = colour(255, 255, 255);
    // The frame lies just outside the menu: with origin 10 and width 100 its sides are at 9 and
    // 110, so the picture does not cover it.
    int left = origin_x - 1, top = origin_y - 1, right = origin_x + width, bottom = origin_y + height;
    draw_hline(back_buffer, left, top, right, white);
    draw_hline(back_buffer, left, bottom, right, white);
    draw_vline(back_buffer, left, top, bottom, white);
    draw_vline(back_buffer, right, top, bottom, white);
    if (picture)
        blit_to_back_buffer(picture, 0, 0, origin_x, origin_y, width, height);
    end_2d();
    // The old rows must go before drawing, because draw_hotspots makes them again; otherwise each
    // pass would add another set until the array was full.
    delete_list_rows();
    draw_hotspots();
}

void Menu::run_pass()
{
    // Starts as true, so a caller that runs its own passes gets no "Menu shown" line. Unlike the
    // loop in enter, this does not clear close.
    bool shown = true;
    run_pass_traced(shown);
}

// One pass: draw everything, wait for an event, record the mouse, then react. The result of a
// click becomes visible only in the next pass, which draws the whole menu again.
void Menu::run_pass_traced(bool &shown)
{
    menu_ms_counter = 0;
    // Cleared before the callbacks are registered, so a switch during an earlier pass does not end
    // this wait.
    menu_switched_out = 0;
    menu_switched_in = 0;
    redraw();
    present_frame_keep();
    if (!shown) {
        tracef("Menu shown: %s\n", name);
        shown = true;
    }
    set_display_switch_callback(SWITCH_IN, on_display_switch_in);
    set_display_switch_callback(SWITCH_OUT, on_display_switch_out);
    // The redraw has painted over the pointer, so the background kept under it no longer fits the
    // screen.
    reset_mouse_pointer();

    // Nothing but the pointer is redrawn while waiting.
    int buttons = 0;
    while (true) {
        end_if_window_closed();
        // The next scripted command is taken only when none is waiting, so one command cannot
        // overwrite another.
        if (pending_menu_command == -1) {
            int scripted = input_take_menu_command();
            if (scripted >= 0)
                pending_menu_command = scripted;
        }
        buttons = input_mouse_b();
        // Any key ends the wait too. Without a button or command, handle_click then usually does
        // nothing, and the menu is simply drawn again.
        if (buttons || menu_switched_in || pending_menu_command != -1 || input_keypressed())
            break;
        // The pointer rests while the display is switched away; switching back in ends the wait,
        // and the next pass redraws everything.
        if (!menu_switched_out)
            draw_mouse_pointer();
        wait_a_moment();
    }
    // The point is taken where the wait ended, before the flush lets a
    // scripted click go and moves on.
    pass_mouse_x = input_mouse_x();
    pass_mouse_y = input_mouse_y();
    if (input_key_down(KEY_PRTSCR))
        take_screenshot();
    // Only turned on here; enter turns it off for the next menu. The numbers appear only when
    // debug_mode is 1.
    if (input_key_down(KEY_TAB))
        show_hotspot_numbers = 1;
    remove_display_switch_callback(on_display_switch_in);
    remove_display_switch_callback(on_display_switch_out);
    pass_mouse_down = buttons != 0;
    flush_input();
    // A pass ended by switching back in only leads to a redraw, so a click made at that moment is
    // dropped. A pending command stays and is taken by a later pass.
    if (!menu_switched_in)
        handle_click();
}

void Menu::handle_click()
{
    int x = pass_mouse_x, y = pass_mouse_y;
    // A command is turned into a click on the top left corner of the first hotspot carrying its
    // id, so it takes the same path as a real click. An id that no hotspot carries is dropped,
    // together with any mouse click of this pass.
    if (pending_menu_command != -1) {
        int wanted = pending_menu_command;
        pending_menu_command = -1;
        Hotspot *carrier = nullptr;
        for (int i = 0; i < hotspot_count && !carrier; i++)
            if (hotspots[i] && hotspots[i]->command_id == wanted)
                carrier = hotspots[i];
        if (!carrier)
            return;
        x = carrier->x_a + origin_x;
        y = carrier->y_a + origin_y;
        pass_mouse_down = 1;
    }
    if (debug_mode == 1) {
        // F1 to F12 stand for hotspots 0 to 11, and the lowest held key wins: F3 clicks hotspot 2,
        // at its top left corner.
        int held = -1;
        for (int i = 0; i < 12 && held < 0; i++)
            if (input_key_down(KEY_F1 + i))
                held = i;
        // A function key for a hotspot this menu does not have is not a click.
        if (held >= 0 && held < hotspot_count && hotspots[held]) {
            x = hotspots[held]->x_a + origin_x;
            y = hotspots[held]->y_a + origin_y;
        } else if (!pass_mouse_down) {
            return;
        }
    } else if (!pass_mouse_down) {
        return;
    }

    // A click outside the menu closes it. The border values themselves still count as inside.
    if (x < origin_x || y < origin_y || x > origin_x + width || y > origin_y + height) {
        close = 1;
        return;
    }
    // The first match in array order takes the click and ends the search, so where hotspots
    // overlap, defined ones win over list rows, which come after them.
    for (int i = 0; i < hotspot_count && hotspots[i]; i++) {
        Hotspot &spot = *hotspots[i];
        if (!reacts_to_clicks(spot.type) || x < origin_x + spot.x_a || x > origin_x + spot.x_b ||
            y < origin_y + spot.y_a || y > origin_y + spot.y_b)
            continue;
        switch (spot.type) {
        case hotspot_button:
            trace("Button Clicked: Handling\n");
            // The command gets this Menu and may free or rebuild its hotspots, so spot must not be
            // used after this call.
            do_command(spot.command_id, i);
            trace("Button Handled\n");
            break;
        case hotspot_text_field: {
            // The same 5 pixel inset as in draw_hotspot, so the typed text appears where the
            // stored text will be drawn.
            int fx = origin_x + spot.x_a + 5, fy = origin_y + spot.y_a + 5;
            begin_2d();
            fill_rect(fx, fy, origin_x + spot.x_b, origin_y + spot.y_b, colour(0, 0, 0));
            end_2d();
            // The text has to be copied, as it sits in prompt_line's static buffer.
            spot.set_text(prompt_line("", fx, fy));
            break;
        }
        case hotspot_check_box:
            spot.specials.a = spot.specials.a == 1 ? 0 : 1;
            break;
        case hotspot_slider:
            // Stored as pixels from the slider's left edge, which is also how draw_hotspot fills
            // it. The test above keeps it between 0 and the slider's width.
            spot.specials.a = x - origin_x - spot.x_a;
            break;
        case hotspot_driver_list:
            // Rows are 13 pixels high, so a click 30 pixels below the top gives row 2. Clicks
            // below the last row choose the last one, and with no rows drawn the result is -1.
            spot.specials.a = std::min((y - origin_y - spot.y_a) / driver_row_spacing, driver_row_count - 1);
            break;
        }
        return;
    }
}

void Menu::draw_hotspots()
{
    begin_2d();
    // hotspot_count grows as list rows are added, so the rows are visited too.
    for (int i = 0; i < hotspot_count && i < menu_hotspot_limit && hotspots[i]; i++) {
        // The label shows the function key that handle_click takes for this hotspot; keys exist
        // only for the first twelve.
        if (debug_mode == 1 && show_hotspot_numbers)
            draw_text(back_buffer, font, origin_x + hotspots[i]->x_a, origin_y + hotspots[i]->y_a,
                      colour(255, 255, 255), "F%d", i + 1);
        draw_hotspot(i);
    }
    end_2d();
}

void Menu::draw_hotspot(int index)
{
    Hotspot &spot = *hotspots[index];
    int left = origin_x + spot.x_a, top = origin_y + spot.y_a;
    int right = origin_x + spot.x_b, bottom = origin_y + spot.y_b;
    switch (spot.type) {
    case hotspot_text_field:
        draw_text(back_buffer, font, left + 5, top + 5, colour(255, 0, 0), "%s", spot.text());
        break;
    case hotspot_special_picture:
        draw_special_picture(spot);
        break;
    case hotspot_value_list: {
        list_height = spot.y_b - spot.y_a;
        char file[512] = "";
        // Holds the colour of the rows, not their number.
        int rows = 0;
        if (same(name, "load") || same(name, "save")) {
            copy_text(file, cat_string("saves"), sizeof file);
            rows = colour(0, 0, 255);
        } else if (same(name, "tbrowse")) {
            copy_text(file, cat_string("textures", "pics"), sizeof file);
            rows = colour(255, 0, 0);
        } else if (is_pulldown(name)) {
            copy_text(file, cat_string("text", name), sizeof file);
            rows = colour(0, 255, 0);
        }
        // Any other menu names no list file: the list has no rows.
        if (file[0])
            draw_value_list(file, left, top, right, bottom, spot.command_id, origin_x, origin_y, rows);
        break;
    }
    case hotspot_database_page:
        draw_database_page(index);
        break;
    case hotspot_object_browser:
    case hotspot_folder_list: {
        list_height = spot.y_b - spot.y_a;
        // Only the "object" menu gets "*.dir", the one pattern that lets folders into the list.
        std::string patterns = same(name, "object") ? std::string("*.dir ") + model_patterns : model_patterns;
        char folder[512] = "";
        if (spot.type == hotspot_folder_list)
            copy_text(folder, browser_path, sizeof folder);
        else if (same(name, "obload") || same(name, "obsave") || same(name, "insert"))
            copy_text(folder, cat_string("text", "tech", browser_key), sizeof folder);
        else
            break;  // an object browser on another menu has no folder
        draw_folder_list(folder, left, top, right, bottom, spot.command_id, origin_x, origin_y, colour(255, 0, 0),
                         patterns.c_str());
        break;
    }
    case hotspot_check_box:
        if (spot.specials.a == 1) {
            draw_line(back_buffer, left, top, right, bottom, colour(255, 255, 255));
            draw_line(back_buffer, right, top, left, bottom, colour(255, 255, 255));
        }
        break;
    case hotspot_slider:
        // specials.a is already a width in pixels, so it needs no scaling.
        fill_rect(left, top, left + spot.specials.a, bottom, colour(16, 157, 225));
        break;
    case hotspot_memory_estimate:
        draw_memory_estimate(spot);
        break;
    case hotspot_driver_list:
        if (spot.command_id == 0)
            draw_driver_list(index);
        break;
    case hotspot_briefing:
        draw_briefing(spot);
        break;
    case hotspot_dialog_page:
        draw_dialog_page(index);
        break;
    default:
        break;
    }
}

void Menu::draw_special_picture(const Hotspot &spot)
{
    if (!text[0])
        return;
    char file[515];
    // The text may be a path or a catalogue key: when no such file exists, it is looked up among
    // the texture pictures.
    copy_text(file, path_missing(text) ? cat_string("textures", "pics", text) : text, sizeof file);
    BITMAP *loaded = load_bitmap32(file);
    if (!loaded) {
        trace("Could not load menus special picture\n");
        return;
    }
    apply_colour_key(loaded);
    int w = spot.x_b - spot.x_a, h = spot.y_b - spot.y_a;
    // A hotspot without area shows nothing, but the loaded picture still has to be freed below.
    if (w > 0 && h > 0) {
        special_picture = create_bitmap32(w, h);
        if (!special_picture) {
            tracef("A special picture of %d x %d pixels cannot be made\n", w, h);
            destroy_bitmap(loaded);
            return;
        }
        stretch_blit_checked(loaded, special_picture, 0, 0, loaded->w, loaded->h, 0, 0, w, h);
        masked_blit_to_back_buffer(special_picture, 0, 0, origin_x + spot.x_a, origin_y + spot.y_a, w, h);
        destroy_bitmap(special_picture);
        // The member is used only during this call and set back to null, so it never points to a
        // freed bitmap.
        special_picture = nullptr;
    }
    destroy_bitmap(loaded);
}

void Menu::draw_memory_estimate(const Hotspot &spot)
{
    if (spot.command_id != 0)
        return;
    // The page's two text fields may be missing: they count as 0.
    Hotspot *first = hotspot(0), *second = hotspot(1);
    int64_t w = first ? text_to_int(first->text()) : 0, h = second ? text_to_int(second->text()) : 0;
    // w x h x 8 / 1024 truncates as w x h / 128 does, and that product fits.
    int64_t kilobytes = w * h / 128;
    draw_text(back_buffer, font, origin_x + spot.x_a, origin_y + spot.y_a, colour(255, 255, 255), "%d KB",
              saturate_int32(kilobytes));
}

void Menu::draw_driver_list(int index)
{
    Hotspot &spot = *hotspots[index];
    // draw_driver_row reads the list's index and the row count, so both must be set before the
    // first row is drawn.
    driver_list_hotspot = index;
    driver_row_count = 0;
    for (int row = 0; row < driver_rows; row++)
        draw_driver_row(origin_x + spot.x_a, origin_y + spot.y_a + driver_row_spacing * row,
                        driver_row_table[row].label, driver_row_table[row].code);
    // A setting that names none of the rows chooses none, so saving the page
    // leaves it as it is.
    if (display_choice_pending != -1) {
        spot.specials.a = -1;
        display_choice_pending = -1;
    }
}

void Menu::draw_driver_row(int x, int y, const char *label, int32_t code)
{
    if (driver_row_count >= driver_rows)
        return;
    int row = driver_row_count;
    Hotspot *list = hotspot(driver_list_hotspot);
    bool chosen = false;
    // While a code is pending, rows are compared by code; the match stores its row number and
    // clears the pending code. The rows after it are then compared by number and stay unchosen.
    if (display_choice_pending == -1) {
        chosen = list && list->specials.a == row;
    } else if (code == display_choice_pending) {
        chosen = true;
        if (list)
            list->specials.a = row;
        display_choice_pending = -1;
    }
    draw_text(back_buffer, font, x, y, chosen ? colour(250, 120, 0) : colour(255, 255, 255), "%s", label);
    driver_row_codes[row] = code;
    driver_row_count++;
}

void Menu::draw_briefing(const Hotspot &spot)
{
    if (!briefing_path[0])
        return;
    char file[512];
    copy_text(file, briefing_path, sizeof file);
    const char *which = briefing_shows_mission ? "mission" : "background";
    int32_t lines = cat_prefixed_int(file, "lines_", which);
    // The flag is set even when the file names no music, so this is looked up once per visit and
    // not on every redraw.
    if (!briefing_music_started) {
        char music[512];
        copy_text(music, cat_prefixed_string(file, "", "music"), sizeof music);
        if (music[0]) {
            stop_sound_file("");
            play_sound(music);
        }
        briefing_music_started = 1;
    }
    FONT *text_font = large_font ? large_font : font;
    // At least 1, because the height is divided by below.
    int line_height = std::max(text_height(text_font), 1);
    // Only the lines that can be seen are drawn: from the first one whose
    // bottom is below the screen's top to the first one beyond its bottom.
    int64_t top = static_cast<int64_t>(origin_y) + spot.y_a;
    int64_t first = top < -line_height ? (-line_height - top) / line_height : 0;
    for (int64_t i = first; i < lines; i++) {
        int64_t y = top + i * line_height;
        if (y > screen_height())
            break;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "line_%lld_", static_cast<long long>(i));
        draw_text(back_buffer, text_font, origin_x + spot.x_a, static_cast<int>(y), colour(250, 120, 0), "%s",
                  cat_prefixed_string(file, prefix, which));
    }
}

void Menu::draw_value_list(const char *file, int left, int top, int right, int bottom, int command, int at_x,
                           int at_y, int row_colour)
{
    char list_file[512];
    copy_text(list_file, file, sizeof list_file);
    // A list file that cannot be opened gives no rows; a pipe or a device is
    // not opened at all, as it would wait or read for ever.
    std::string host = host_path(list_file);
    FILE *in = is_regular_file(host) ? std::fopen(host.c_str(), "r") : nullptr;
    if (!in)
        return;
    char line[list_line_length + 1];
    int counted = 0;
    while (std::fgets(line, sizeof line, in)) {
        // Set when reading met the end of the file before a line break. Such a last line takes a
        // row position but is not shown.
        bool reached_end = std::feof(in) != 0;
        size_t length = std::strlen(line);
        // Short lines and lines that name nothing (no "=", such as comments)
        // neither show nor take a row position.
        const char *equals = std::strchr(line, '=');
        if (length < 3 || !equals)
            continue;
        // The 10 taken off here is added back when the text is drawn. With top 100 and a scroll of
        // 40, rows 0 and 1 fall at 50 and 70 and are skipped; row 2, at 90, is the first shown.
        int64_t y = static_cast<int64_t>(top) + static_cast<int64_t>(row_spacing) * counted - list_scroll - 10;
        counted++;
        if (y < top - 10 || y >= bottom || line[0] == '\n' || reached_end)
            continue;
        // Row positions are set afresh for each line, so the step add_list_row makes to the next
        // column has no effect in this list.
        row_y = static_cast<int32_t>(y);
        row_x = left - 10;
        // Lines read "name = value": the cut before the "=" also drops the blank.
        std::string row(line, static_cast<size_t>(std::max<ptrdiff_t>(equals - line - 1, 0)));
        int32_t value = cat_prefixed_int(list_file, "", row.c_str());
        // No hotspot comes back when the menu is full. Otherwise the value travels with the row,
        // where a command can read it.
        if (Hotspot *spot = add_list_row(row.c_str(), left, right, command, at_x, at_y, row_colour, 1000))
            spot->specials.a = value;
    }
    std::fclose(in);
}

void Menu::draw_folder_list(const char *folder, int left, int top, int right, int bottom, int command, int at_x,
                            int at_y, int row_colour, const char *patterns)
{
    row_x = left - 10;
    // Set once only: from here add_list_row moves the position from column to column and line to
    // line.
    row_y = top;
    std::vector<FolderEntry> entries = list_folder(folder);
    int counted = 0;
    std::string all(patterns);
    size_t start = 0;
    // Each pattern goes through the whole folder in turn, so files are grouped by pattern and
    // sorted by name within each group.
    while (start < all.size()) {
        size_t end = all.find(' ', start);
        if (end == std::string::npos)
            end = all.size();
        std::string pattern = all.substr(start, end - start);
        start = end + 1;
        if (pattern.empty())
            continue;
        // Folders come only from "*.dir", which lists everything.
        bool everything = pattern == "*.dir";
        for (const FolderEntry &entry : entries) {
            if (!everything && (entry.folder || !wildcard_match(pattern.c_str(), entry.name.c_str())))
                continue;
            // Scrolling goes by entry: a scroll of 40 hides the first two that match. The "."
            // entry is never shown but still counts as one.
            if (row_spacing * counted >= list_scroll && entry.name != ".") {
                // The backslash stays in the row's stored text, so a command can tell a folder
                // from a file.
                std::string row = entry.folder ? entry.name + "\\" : entry.name;
                add_list_row(row.c_str(), left, right, command, at_x, at_y, row_colour, 145);
            }
            counted++;
            if (row_y + row_spacing >= bottom)
                break;
        }
    }
}

Hotspot *Menu::add_list_row(const char *row_text, int left, int right, int command, int at_x, int at_y,
                            int row_colour, int column_width)
{
    // A full menu gets no more rows, and callers must expect null.
    if (hotspot_count >= menu_hotspot_limit)
        return nullptr;
    std::string shown(row_text);
    std::replace(shown.begin(), shown.end(), '_', ' ');
    int w = text_length(font, shown.c_str()) + 30;
    if (w > column_width) {
        // Cuts from the end until the removed part is wider than the overflow plus the dots. With
        // 8 pixel characters and a column of 145, a 20 character name needs 190, so the excess is
        // 45 + 24 = 69; nine characters (72) go and eleven stay.
        int excess = w - column_width + text_length(font, "...");
        w = column_width;
        size_t position = shown.size() - 1;
        while (position > 0 && text_length(font, shown.c_str() + position) <= excess)
            position--;
        shown = shown.substr(0, position) + "...";
    }
    draw_text(back_buffer, font, row_x + 20, row_y + 10, row_colour, "%s", shown.c_str());

    Hotspot *spot = new Hotspot;
    // Keeps the full text with its underscores, since commands need the real name and not the
    // shortened one on the screen.
    spot->set_text(row_text);
    spot->command_id = command;
    spot->type = hotspot_button;
    // Hotspots are stored relative to the menu, so the origin comes off here and handle_click adds
    // it again.
    spot->x_a = std::max(row_x - at_x + 10, 0);
    spot->x_b = row_x - at_x + 10 + w;
    // The clickable band is the row's own 20 pixels, centred on its text.
    spot->y_a = std::max(row_y - at_y + 4, 0);
    // Both ends count as inside, hence the minus 1: the band covers 20 pixels and does not overlap
    // the next row's.
    spot->y_b = row_y - at_y + 4 + row_spacing - 1;
    hotspots[hotspot_count] = spot;

    row_x += column_width;
    // Starts a new line when another column would reach the right edge. With left 0, right 500 and
    // columns of 145, rows start at -10, 135 and 280, three to a line.
    if (row_x + column_width >= right) {
        row_y += row_spacing;
        row_x = left - 10;
    }
    hotspot_count++;
    return spot;
}
