// The menu commands that buttons carry: the glue between the menus and the
// game, the editor and the database browser.
#include "app/menu_commands.h"

#include "menus/menu.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/numbers.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "editor/editor_hooks.h"
#include "graphics/display.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "menus/sfd.h"
#include "platform/input.h"
#include "sound/sounds.h"
#include "world/game.h"

#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The saved-game pages' messages when there is nothing to load.
const char *const no_continue_message = "There is no saved game to continue";
const char *const missing_save_message = "That saved game's file is missing";

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// The clicked row's text, or "" when the index names no hotspot.
std::string row_text(Menu &menu, int index)
{
    Hotspot *row = menu.hotspot(index);
    return row ? row->text() : "";
}

// The page's text field is hotspot 1; a menu without one has no field.
Hotspot *field(Menu &menu) { return menu.hotspot(1); }

// Copies the catalogue's text into a string of its own, so callers can join file names to it.
std::string tech_folder(const char *key) { return cat_string("text", "tech", key); }

std::string working_directory()
{
    // A path longer than the buffer makes getcwd fail, and the result is then empty.
    char cwd[512];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// A game is running only while its world exists: a finished chain clears the
// world and leaves no camera behind.
bool game_running() { return game_in_progress && camera_entity; }

// A saved game can be loaded when the saves catalogue names it and its file is
// there. The empty name would name the saves catalogue itself.
bool saved_game_present(const char *name)
{
    if (!name || !name[0])
        return false;
    // An entry with an empty path counts as no save, the same as an entry whose file is gone.
    char path[512];
    copy_text(path, cat_string("saves", name), sizeof path);
    return path[0] && !path_missing(path);
}

// Starts the page's own music again once the game loop has returned to it; a page whose music
// entry is empty starts nothing.
void replay_menu_music(Menu &menu)
{
    char music[512];
    copy_text(music, cat_string("menus", "defs", menu.name, "music"), sizeof music);
    if (music[0])
        play_sound(music);
}

// Only raises the close flag and sounds the beep; the menu object stays usable for the rest of the
// command.
void close_menu(Menu &menu)
{
    trace("Closing menu\n");
    menu.close = 1;
    play_sound("snd_menu_closebeep");
}

// The file a page's field names in the browser folder, when the field is
// there, not empty and names an existing file.
bool field_file(Menu &menu, std::string &path)
{
    Hotspot *f = field(menu);
    if (!f || !f->text()[0])
        return false;
    // No separator is added between folder and name, so browser_path has to end in one. The path
    // is filled in even when the file proves missing; only the result tells whether to use it.
    path = std::string(browser_path) + f->text();
    return !path_missing(path.c_str());
}

// The argument is a separate string, so it may be built from browser_path itself, as folder_choice
// does.
void set_browser_path(const std::string &path) { copy_text(browser_path, path.c_str(), sizeof browser_path); }

// The folder of the current browser key joined to a file name, as the file
// pages of the editor build it.
void choose_browser_file(const std::string &file)
{
    // The selection is copied first because the next line builds the path from that buffer; a name
    // cut to fit it is cut in the path as well.
    copy_text(browser_selection, file.c_str(), sizeof browser_selection);
    set_browser_path(tech_folder(browser_key) + browser_selection);
    copy_text(object_browser_key, browser_key, sizeof object_browser_key);
}

void new_game(Menu &, int)
{
    game_in_progress = true;
    flush_input();
    map_won = 1;
    next_scene(-1);
}

// Goes back into a world that still exists; otherwise it loads the "continue" save first. Both
// ways end in the game loop, and the page's music starts again after it.
void continue_game(Menu &menu, int)
{
    if (!game_running()) {
        // Drops a flag left by a game whose world is gone, so that the early returns below leave
        // no game marked as in progress.
        game_in_progress = false;
        if (!saved_game_present("continue")) {
            prompt_number(no_continue_message);
            return;
        }
        // Success is judged by the camera: without one after the load, the command ends with the
        // flag still false.
        load_map("continue", true);
        if (!camera_entity)
            return;
        game_in_progress = true;
    }
    flush_input();
    run_game_loop();
    replay_menu_music(menu);
}

void open_save(Menu &, int) { open_menu("save"); }
void open_load(Menu &, int) { open_menu("load"); }
void open_help(Menu &, int) { open_menu("help"); }
void close_command(Menu &menu, int) { close_menu(menu); }

void new_model(Menu &, int)
{
    char answer[64];
    copy_text(answer, prompt_box("If you want to continue, enter yes"), sizeof answer);
    // Takes "yes" in any mixture of capitals, unlike delete_file, which wants it in small letters.
    if (strcasecmp(answer, "yes") == 0)
        editor_new_model();
}

void save_model(Menu &, int)
{
    // A browser_path of exactly "new" stands for a model without a file, so the page that asks for
    // a name opens instead of a save under that word.
    if (!same(browser_path, "new"))
        editor_save_model(browser_path);
    else
        open_menu("obsave");
}

void open_model_save(Menu &, int) { open_menu("obsave"); }
void open_model_load(Menu &, int) { open_menu("obload"); }
void show_picture(Menu &menu, int index) { copy_text(menu.text, row_text(menu, index).c_str(), sizeof menu.text); }
void run_editor(Menu &, int) { editor_run(); }

// Only marks the save and shows its picture; load_saved_game later reads the name from save_name.
void choose_saved_game(Menu &menu, int index)
{
    copy_text(save_name, row_text(menu, index).c_str(), sizeof save_name);
    // The saved-game writer makes its preview a TGA picture; a PNG one is
    // shown first when there is one.
    std::string base = std::string(cat_string("text", "tech", "save_dir")) + save_name;
    std::string preview = base + ".png";
    if (path_missing(preview.c_str()) && !path_missing((base + ".tga").c_str()))
        preview = base + ".tga";
    // With the row "alpha", the picture is alpha.png if it exists, else alpha.tga if that exists.
    // With neither, the name stays alpha.png.
    copy_text(menu.text, preview.c_str(), sizeof menu.text);
}

void load_model_from_browser(Menu &menu, int index)
{
    choose_browser_file(row_text(menu, index));
    editor_load_object(browser_path, "");
    menu.close = 1;
}

void row_to_field(Menu &menu, int index)
{
    // row_text returns a copy, so this also works when the clicked row is the field itself.
    std::string row = row_text(menu, index);
    if (Hotspot *f = field(menu))
        f->set_text(row.c_str());
}

void save_current_game(Menu &menu, int)
{
    if (game_running()) {
        // A save needs a name: the empty one would name the saves catalogue.
        Hotspot *f = field(menu);
        std::string name = f ? f->text() : "";
        if (!name.empty())
            save_game(name.c_str());
    } else {
        prompt_number("Must start a game first!");
    }
    // The page closes on each path, also when an empty name meant that nothing was written.
    menu.close = 1;
}

void save_model_from_browser(Menu &menu, int)
{
    Hotspot *f = field(menu);
    // An empty field leaves the page open, so a name can still be typed.
    if (!f || !f->text()[0])
        return;
    choose_browser_file(f->text());
    editor_save_model(browser_path);
    menu.close = 1;
}

void follow_link(Menu &menu, int index)
{
    trace("SFD/Dialog: Following link\n");
    sfd_follow_link(row_text(menu, index).c_str());
    play_sound("snd_menu_openbeep");
}

void exit_game(Menu &menu, int)
{
    menu.free_resources();
    show_credits();
    // Nothing is saved when the chain has finished and freed the world: the
    // "continue" save of an earlier run stays as it was.
    if (!camera_entity)
        game_in_progress = false;
    exit_program();
}

// Unlike exit_game, this shows no credits and leaves game_in_progress as it is.
void quick_exit(Menu &menu, int)
{
    menu.free_resources();
    quiet_end();
}

// The sign gives the direction, -1 for up and 1 for down, for single steps and for pages alike.
void text_up(Menu &, int) { sfd_scroll_text(-1); }
void text_down(Menu &, int) { sfd_scroll_text(1); }
void text_page_up(Menu &, int) { sfd_scroll_text_pages(-1); }
void text_page_down(Menu &, int) { sfd_scroll_text_pages(1); }

void pulldown_choice(Menu &menu, int index)
{
    Hotspot *row = menu.hotspot(index);
    // The row carries its command number in specials.a. The number goes into the shared
    // editor_command because editor_run_menu_command takes no argument; an index that names no
    // hotspot counts as 0.
    editor_command = row ? row->specials.a : 0;
    static const char *const submenus[] = {"pulldown_scale", "pulldown_rotate", "pulldown_translate"};
    // Numbers 0 to 2 index the submenu names, so the order of that array is fixed by the rows'
    // numbers: 1 opens "pulldown_rotate" at the mouse, while 7 goes to the editor.
    if (editor_command >= 0 && editor_command <= 2)
        open_menu(submenus[editor_command], input_mouse_x(), input_mouse_y());
    else
        editor_run_menu_command();
    menu.close = 1;
}

void insert_model(Menu &menu, int index)
{
    choose_browser_file(row_text(menu, index));
    editor_insert_model(browser_path);
    menu.close = 1;
}

// Each change of list also returns the scroll to the top, since an offset from the previous list
// would mean nothing in the new one.
void browse_objects(Menu &, int) { list_scroll = 0, copy_text(browser_key, "objects", sizeof browser_key); }
void browse_components(Menu &, int) { list_scroll = 0, copy_text(browser_key, "components", sizeof browser_key); }
void browse_geometrics(Menu &, int) { list_scroll = 0, copy_text(browser_key, "geometrics", sizeof browser_key); }
void database_back(Menu &, int) { sfd_back(); }

// Centres a page of 320 by 200: on a screen of 800 by 600 its corner is at (240, 200).
void open_settings(Menu &, int) { open_menu("config1", screen_width() / 2 - 160, screen_height() / 2 - 100); }

// A page is the list's height less 40, so a strip of the old view stays visible. With a height of
// 400, a scroll of 500 goes to 140, and the next step, -220, is raised to 0.
void list_page_up(Menu &, int) { list_scroll = std::max(sub_saturated(list_scroll, list_height - 40), 0); }
void list_page_down(Menu &, int) { list_scroll = add_saturated(list_scroll, list_height - 40); }
void show_background(Menu &, int) { briefing_shows_mission = 0; }
void show_mission(Menu &, int) { briefing_shows_mission = 1; }

// Stores the current page and then enters the one after it, from config1 through to config4. Any
// other page name is stored and closed without a successor.
void save_settings_page(Menu &menu, int)
{
    Menu *next = new Menu;
    menu.save_config_page();
    menu.close = 1;
    const char *following = same(menu.name, "config1")   ? "config2"
                            : same(menu.name, "config2") ? "config3"
                            : same(menu.name, "config3") ? "config4"
                                                         : nullptr;
    // The next page takes over this page's origin, so the series stays in one place on the screen.
    // The object is needed only during enter and is deleted below, whether it was entered or not.
    if (following)
        next->enter(following, menu.origin_x, menu.origin_y, true);
    // Shown after the last page only, and not in the config run mode, where the program ends after
    // the settings and no game is running.
    if (same(menu.name, "config4") && run_mode != run_mode_config)
        prompt_number("Changes won't take effect until the game is (re)started");
    delete next;
}

void abandon(Menu &menu, int)
{
    map_lost = 1;
    close_menu(menu);
}

void open_object_page(Menu &, int) { open_menu("object"); }

void load_file(Menu &menu, int)
{
    if (!field(menu))
        return;
    std::string path;
    if (field_file(menu, path))
        editor_load_object(path.c_str(), "");
    prompt_number("Object Loaded");
}

void save_file(Menu &menu, int)
{
    Hotspot *f = field(menu);
    if (!f || !f->text()[0])
        return;
    // A refused save has shown why; it is not reported as saved.
    if (editor_save_model((std::string(browser_path) + f->text()).c_str()))
        prompt_number("Object Saved");
}

// Works from inside the file's own folder, so a bare new name stays there. For
// "data\objects\a.v3d" it changes to "data\objects", and the answer "b.v3d" renames a.v3d beside
// it.
void rename_file(Menu &menu, int)
{
    std::string path;
    if (!field_file(menu, path))
        return;
    // Remembered because other paths, such as those beginning with "data", are relative to the
    // working directory; it has to be restored before the command ends.
    std::string remembered = working_directory();
    std::string leaf = path;
    // field_file has made sure that the path is not empty, so size() - 1 cannot wrap around. A
    // separator in the first position is not counted.
    for (size_t i = path.size() - 1; i >= 1; i--)
        if (path[i] == '\\' || path[i] == '/') {
            if (chdir(host_path(path.substr(0, i).c_str()).c_str()) != 0) {
            }
            leaf = path.substr(i + 1);
            break;
        }
    char new_name[512];
    copy_text(new_name, prompt_box("New filename? (renaming to a different path is valid)"), sizeof new_name);
    // An empty answer counts as a failure and skips the rename. Both names are resolved here,
    // while the file's folder is still the current one.
    bool failed = !new_name[0] || std::rename(host_path(leaf.c_str()).c_str(), host_path(new_name).c_str()) != 0;
    if (chdir(remembered.c_str()) != 0) {
    }
    // Folder listings kept from before the rename would still show the old name.
    host_path_forget_listings();
    if (failed)
        prompt_box("There was an error, enter to continue");
}

void delete_file(Menu &menu, int)
{
    std::string path;
    if (!field_file(menu, path))
        return;
    char answer[64];
    copy_text(answer, prompt_box("Are you sure? Enter yes to confirm."), sizeof answer);
    // Anything but exactly "yes" cancels, "Yes" and "YES" included.
    if (!same(answer, "yes"))
        return;
    std::string host = host_path(path.c_str());
    struct stat info;
    // Adds the owner's write permission and keeps the other mode bits: 0444 becomes 0644.
    if (stat(host.c_str(), &info) == 0)
        chmod(host.c_str(), info.st_mode | S_IWUSR);
    std::remove(host.c_str());
    host_path_forget_listings();
}

void browser_to(const char *key)
{
    // Builds a path from the working directory, unlike choose_browser_file, which uses the
    // catalogue's folder alone. The result can mix "/" and "\", which is why the searches for a
    // folder's end look for both.
    set_browser_path(working_directory() + "\\" + tech_folder(key));
    list_scroll = 0;
}

void browser_to_objects(Menu &, int) { browser_to("objects"); }
void browser_to_components(Menu &, int) { browser_to("components"); }
void browser_to_geometrics(Menu &, int) { browser_to("geometrics"); }

void folder_choice(Menu &menu, int index)
{
    std::string row = row_text(menu, index);
    // A row ending in "\" is a folder to enter; any other is a file name for the field. The empty
    // row is tested first because back() needs at least one character.
    if (row.empty() || row.back() != '\\') {
        if (Hotspot *f = field(menu))
            f->set_text(row.c_str());
        return;
    }
    list_scroll = 0;
    if (row == "..\\") {
        // Up one folder: cut after the last separator before the final one.
        for (int i = static_cast<int>(std::strlen(browser_path)) - 2; i >= 1; i--)
            if (browser_path[i] == '\\' || browser_path[i] == '/') {
                browser_path[i + 1] = '\0';
                break;
            }
    } else {
        // The row brings its own trailing "\", so the path again ends in the separator that
        // field_file relies on.
        set_browser_path(browser_path + row);
    }
}

void open_database(Menu &, int)
{
    trace("Trying to load SFD\n");
    // Centres a page of 800 by 600: the corner is (0, 0) on a screen of that size and (112, 84) on
    // one of 1024 by 768.
    open_menu("sfd", (screen_width() - 800) / 2, (screen_height() - 600) / 2);
    trace("Back to main menu code now\n");
}

void next_links(Menu &, int) { sfd_page_links(1); }
void previous_links(Menu &, int) { sfd_page_links(-1); }

void database_root(Menu &, int)
{
    trace("SFD: Going Root\n");
    sfd_root();
}

void database_previous(Menu &, int)
{
    trace("SFD: going back\n");
    sfd_previous();
}

void rescale_model(Menu &menu, int)
{
    std::string path;
    if (field_file(menu, path))
        editor_rescale_to_ship_length(path.c_str());
}

void load_saved_game(Menu &menu, int)
{
    if (!save_name[0])
        return;
    if (!saved_game_present(save_name)) {
        prompt_number(missing_save_message);
        return;
    }
    // load_map gets a private copy, so a change to the shared save_name during the load cannot
    // alter the name being loaded.
    char chosen[512];
    copy_text(chosen, save_name, sizeof chosen);
    load_map(chosen, true);
    // A loaded game is a game in progress: it can be continued and saved, and
    // the exit keeps it as "continue".
    if (camera_entity) {
        game_in_progress = true;
        run_game_loop();
    }
    // Also reached when the load left no camera: the game loop is skipped, but the music restarts
    // and the page closes.
    replay_menu_music(menu);
    menu.close = 1;
}

void help_commands(Menu &menu, int) { copy_text(menu.text, cat_string("other", "help_commands"), sizeof menu.text); }
void help_modes(Menu &menu, int) { copy_text(menu.text, cat_string("other", "help_modes"), sizeof menu.text); }
void credits(Menu &, int) { show_credits(); }

void field_to_browser_path(Menu &menu, int)
{
    // The text is taken as typed, so it must include the trailing separator that field_file
    // expects.
    if (Hotspot *f = field(menu))
        set_browser_path(f->text());
}

void batch_conversion(Menu &, int)
{
    char filter[64], format[64];
    // Each answer is copied before the next prompt, so the second cannot disturb the first.
    copy_text(filter, prompt_box("What filter do you want (eg. *.sod)?"), sizeof filter);
    copy_text(format, prompt_box("What out format do you want [obj or v3d]?"), sizeof format);
    editor_batch_convert(browser_path, filter, format);
}

using CommandAction = void (*)(Menu &menu, int index);

// Pairs a button's id with its function. The id is stored, not implied by position, so gaps in the
// numbering need no filler rows.
struct CommandEntry {
    int32_t id;
    CommandAction action;
};

// Every id that is not here (25 to 74, 80, 81, anything outside 0 to 109)
// does nothing.
const CommandEntry command_table[] = {
    {0, new_game},
    {1, continue_game},
    {2, open_save},
    {3, open_load},
    {4, open_help},
    {5, close_command},
    {6, new_model},
    {7, save_model},
    {8, open_model_save},
    {9, open_model_load},
    {10, show_picture},
    {11, run_editor},
    {12, choose_saved_game},
    {13, load_model_from_browser},
    {14, row_to_field},
    {15, save_current_game},
    {16, save_model_from_browser},
    {17, follow_link},
    {18, exit_game},
    {19, quick_exit},
    {20, text_up},
    {21, text_down},
    {22, pulldown_choice},
    {23, text_page_up},
    {24, text_page_down},
    {75, insert_model},
    {76, browse_objects},
    {77, browse_components},
    {78, browse_geometrics},
    {79, database_back},
    {82, open_settings},
    {83, list_page_up},
    {84, list_page_down},
    {85, show_background},
    {86, show_mission},
    {87, save_settings_page},
    {88, abandon},
    {89, open_object_page},
    {90, load_file},
    {91, save_file},
    {92, rename_file},
    {93, delete_file},
    {94, browser_to_objects},
    {95, browser_to_components},
    {96, browser_to_geometrics},
    {97, folder_choice},
    {98, open_database},
    {99, next_links},
    {100, previous_links},
    {101, database_root},
    {102, database_previous},
    {103, rescale_model},
    {104, load_saved_game},
    {105, help_commands},
    {106, help_modes},
    {107, credits},
    {108, field_to_browser_path},
    {109, batch_conversion},
};

}  // namespace

void run_menu_command(Menu &menu, int id, int index)
{
    // The first match wins, so an id has to stand in the table only once.
    for (const CommandEntry &entry : command_table)
        if (entry.id == id) {
            entry.action(menu, index);
            return;
        }
}

// The menus reach the commands through this pointer, so it has to be set before a button is used.
void install_menu_commands() { menu_command_runner = run_menu_command; }

