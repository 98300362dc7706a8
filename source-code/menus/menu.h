// Picture menus: every 2-D screen of the game is a picture with rectangular
// hotspots, defined by catalogue data under ("menus", "defs", <name>, <key>)
// with its picture at ("menus", "pics", <name>). A caller creates a Menu, shows
// it with enter (modal passes until something closes it) and deletes it.
#pragma once

#include "core/block.h"

#include <cstdint>

struct BITMAP;

enum HotspotType {
    hotspot_button = 0,
    hotspot_text_field = 1,
    hotspot_special_picture = 2,
    hotspot_value_list = 3,
    hotspot_database_page = 4,
    hotspot_object_browser = 5,
    hotspot_check_box = 6,
    hotspot_slider = 7,
    hotspot_memory_estimate = 8,
    hotspot_driver_list = 9,
    hotspot_briefing = 10,
    hotspot_dialog_page = 11,
    hotspot_folder_list = 12,
};

// A menu holds at most this many hotspots (defined ones and list rows); its
// table has one slot more so that it always ends with a null.
const int menu_hotspot_limit = 200;

struct Hotspot {
    Hotspot() = default;
    ~Hotspot() { delete[] specials.c; }
    Hotspot(const Hotspot &) = delete;
    Hotspot &operator=(const Hotspot &) = delete;

    // The text (Specials c), never null to read: "" when there is none.
    const char *text() const { return specials.c ? specials.c : ""; }
    void set_text(const char *value);

    int32_t x_a = 0, x_b = 0;  // left and right edge, relative to the menu origin
    int32_t y_a = 0, y_b = 0;  // top and bottom edge
    int32_t type = hotspot_button;
    Specials specials;  // a: the value (box, slider, row value, driver row); c: the text
    int32_t command_id = 0;
};

class Menu {
public:
    Menu();
    ~Menu();
    Menu(const Menu &) = delete;
    Menu &operator=(const Menu &) = delete;

    // Shows the menu name with its top-left corner at (x, y). Modal: passes run
    // until the menu is closed, then it is freed. Not modal: the menu is only
    // set up (tests drive its parts directly; the destructor frees it).
    void enter(const char *menu_name, int x, int y, bool modal = true);
    void run_pass();
    // Steps of a pass before its wait: the outline, the picture, the list rows
    // of the last pass deleted, every hotspot drawn.
    void redraw();
    void handle_click();
    void draw_hotspots();
    void free_resources();

    void set_up_by_name();
    void load_picture();
    void load_hotspots();

    // Lists, in screen co-ordinates; rows become button hotspots after the
    // defined ones.
    void draw_value_list(const char *file, int left, int top, int right, int bottom, int command, int at_x, int at_y,
                         int colour);
    void draw_folder_list(const char *folder, int left, int top, int right, int bottom, int command, int at_x,
                          int at_y, int colour, const char *patterns);
    // The new row's hotspot, or null when the menu is full.
    Hotspot *add_list_row(const char *row_text, int left, int right, int command, int at_x, int at_y, int colour,
                          int column_width);
    void draw_driver_row(int x, int y, const char *label, int32_t code);

    void do_command(int id, int index);
    void load_config_page();
    void save_config_page();

    // The database page (kind 4) and the dialog page (kind 11) of a pass, with
    // their parts: the entry's picture, its text read and wrapped into
    // sfd_lines, and the wrapped text drawn from the scroll position.
    void draw_database_page(int index);
    void draw_dialog_page(int index);
    void draw_entry_picture();
    void load_page_text(const char *path);
    void draw_page_text(int area_height);

    // Hotspot i when the menu has it, else null.
    Hotspot *hotspot(int i) const;

    uint8_t close = 0;
    char text[515] = "";  // the kind-2 picture: a file path or a key of ("textures", "pics")
    int32_t origin_x = 0, origin_y = 0;
    int32_t hotspot_count = 0;
    int32_t defined_count = 0;
    Hotspot *hotspots[menu_hotspot_limit + 1] = {};
    int32_t row_x = 0, row_y = 0;
    char name[60] = "";
    BITMAP *special_picture = nullptr;
    BITMAP *picture = nullptr;
    int32_t width = 800, height = 600;

private:
    void run_pass_traced(bool &shown);
    void draw_hotspot(int index);
    void draw_special_picture(const Hotspot &spot);
    void draw_memory_estimate(const Hotspot &spot);
    void draw_driver_list(int index);
    void draw_briefing(const Hotspot &spot);
    void delete_list_rows();
};

// Menu state shared by the pass, the commands and the database pages.
extern int32_t pending_menu_command;  // -1: none
extern volatile int menu_switched_out, menu_switched_in;
extern uint8_t show_hotspot_numbers;
// What the wait of the pass ended with: a button down, and the pointer then.
extern uint8_t pass_mouse_down;
extern int32_t pass_mouse_x, pass_mouse_y;
extern int32_t list_scroll;  // pixels, 20 per list row
extern int32_t list_height;
extern char browser_key[64];
extern char browser_path[512];
extern char browser_selection[512];
extern char save_name[512];
const int driver_rows = 4;
extern int32_t driver_row_count;
extern int32_t driver_row_codes[driver_rows];
extern int32_t driver_list_hotspot;
extern int32_t display_choice_pending;  // -1: none
extern uint8_t briefing_shows_mission;
extern uint8_t briefing_music_started;

// The display-switch callbacks of a pass's wait.
void on_display_switch_in();
void on_display_switch_out();

// The rows of the display driver list: label and settings code.
struct DriverRow {
    const char *label;
    int32_t code;
};
extern const DriverRow driver_row_table[driver_rows];

// Set by the menus' new-game and continue commands; a game only runs while its
// world has a camera as well.
extern bool game_in_progress;
// The picture the briefing menu shows (set by show_briefing).
extern char briefing_path[512];
// The folder key of the editor's file pages ("objects", "components",
// "geometrics"), and the editor command a pull-down row chose.
extern char object_browser_key[64];
extern int32_t editor_command;

// Runs the command a button carries; the program's top registers it at
// start-up (the commands reach the game, the editor and the browser). Without
// one, buttons do nothing.
extern void (*menu_command_runner)(Menu &menu, int id, int index);

// Opens another menu modally at (x, y) and deletes it afterwards.
void open_menu(const char *menu_name, int x = 0, int y = 0);
