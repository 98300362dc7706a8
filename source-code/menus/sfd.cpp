// The hypertext database browser and the conversation dialogs: the database
// page and the dialog page of a menu pass, the text read and wrapped once per
// entry, and the moves through the entries with their history.
#include "menus/sfd.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/host_path.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "menus/menu.h"

#include <allegro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

char sfd_entry[sfd_entry_size] = "root";
char sfd_previous_entry[sfd_entry_size] = "root";
char sfd_history[sfd_history_slots][sfd_history_slot_size] = {"root"};
int32_t sfd_history_count = 0;
int32_t sfd_scroll = 0;
uint8_t sfd_text_loaded = 0;
int32_t sfd_first_link = 0;
char sfd_lines[sfd_line_limit][sfd_line_size] = {};
int32_t sfd_line_count = 0;
int32_t sfd_left = 0, sfd_top = 0, sfd_bottom = 0, sfd_right_margin = 0;
int32_t sfd_picture_width = 0;
int32_t sfd_picture_height = 0;

namespace {

int colour(int r, int g, int b) { return make_colour(r, g, b, 255); }
int orange() { return colour(250, 120, 0); }

// Titles and database links are in the large font, page text and replies in
// the library's own.
FONT *large() { return large_font ? large_font : font; }

// The chain stops at its first empty key and would answer with a catalogue's
// own path: an empty entry, node or dialog name has no values.
std::string entry_value(const char *key) { return sfd_entry[0] ? cat_string("sfd", sfd_entry, key) : ""; }
int32_t entry_int(const char *key) { return sfd_entry[0] ? cat_int("sfd", sfd_entry, key) : 0; }
int32_t database_setting(const char *key) { return cat_int("sfd", "config", key); }
// Positions on the page are screen co-ordinates from data: kept in range, so
// that neither their sums nor the text drawn at them can overflow.
int32_t database_position(const char *key) { return bounded_coordinate(database_setting(key)); }

std::string node_value(const std::string &dialog, const char *key)
{
    return dialog.empty() || !sfd_entry[0] ? "" : cat_string("dialogs", dialog.c_str(), sfd_entry, key);
}

int32_t node_int(const std::string &dialog, const char *key)
{
    return dialog.empty() || !sfd_entry[0] ? 0 : cat_int("dialogs", dialog.c_str(), sfd_entry, key);
}

int32_t dialog_setting(const std::string &dialog, const char *key)
{
    return dialog.empty() ? 0 : cat_int("dialogs", dialog.c_str(), "config", key);
}

// The width the page edges are measured against: the menu's picture, or the
// menu's own width while it has none.
int menu_picture_width(const Menu &menu) { return menu.picture ? menu.picture->w : menu.width; }

// "hotspot_<i>_<part>", the keys of a link or reply.
std::string link_key(int i, const char *part) { return "hotspot_" + std::to_string(i) + "_" + part; }

std::string database_folder() { return cat_string("text", "tech", "sfd_dir"); }

// Adds delta to a scroll position or link index, never below 0 nor past
// what an int holds, however large the data's page size.
int32_t moved(int32_t value, int64_t delta)
{
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value + delta, 0), INT32_MAX));
}

// Keys come from link targets of any length: a longer one is cut to the
// entry's size, and says so.
void set_entry(const char *key)
{
    if (std::strlen(key) >= static_cast<size_t>(sfd_entry_size))
        tracef("SFD: entry key '%.80s' is longer than %d characters: cut\n", key, sfd_entry_size - 1);
    copy_text(sfd_entry, key, sfd_entry_size);
}

void show_from_top()
{
    sfd_scroll = 0;
    sfd_text_loaded = 0;
    sfd_first_link = 0;
}

// The current entry becomes the next history step. A full history drops its
// oldest step after "root", so forward moves never run out of slots.
void record_in_history()
{
    if (sfd_history_count < 0)
        sfd_history_count = 0;
    if (sfd_history_count >= sfd_history_slots - 1) {
        std::memmove(sfd_history[1], sfd_history[2], sizeof sfd_history[0] * (sfd_history_slots - 2));
        sfd_history_count = sfd_history_slots - 1;
    } else {
        sfd_history_count++;
    }
    copy_text(sfd_history[sfd_history_count], sfd_entry, sfd_history_slot_size);
}

// A page picture, colour-keyed; a missing one is a 300 x 50 black stand-in
// that says so.
BITMAP *load_page_picture(const std::string &path)
{
    BITMAP *picture = load_bitmap32(path.c_str());
    if (!picture) {
        picture = create_bitmap_ex(32, 300, 50);
        clear_to_colour(picture, colour(0, 0, 0));
        draw_text(picture, font, 10, 10, colour(0, 255, 0), "Resource Unavailable");
    }
    apply_colour_key(picture);
    return picture;
}

// The picture's rows from the scroll position on, at most rows high, masked
// at (x, y) of the menu.
void draw_picture_rows(const Menu &menu, BITMAP *picture, int x, int y, int rows)
{
    int first = std::max(sfd_scroll, 0);
    rows = std::min(rows, picture->h - first);
    if (rows > 0)
        masked_blit_to_back_buffer(picture, 0, first, menu.origin_x + x, menu.origin_y + y, picture->w, rows);
}

// A link or reply: a button after the menu's other hotspots, whose text is
// the entry it leads to. False when the menu's table is full.
bool add_page_link(Menu &menu, int x, int y, int w, int h, int32_t command, const std::string &target)
{
    if (menu.hotspot_count >= menu_hotspot_limit)
        return false;
    Hotspot *spot = new Hotspot;
    spot->x_a = x;
    spot->x_b = x + w;
    spot->y_a = y;
    spot->y_b = y + h;
    spot->type = hotspot_button;
    spot->command_id = command;
    spot->set_text(target.c_str());
    menu.hotspots[menu.hotspot_count++] = spot;
    return true;
}

// A text file to read; a folder (what an entry without a text names) is not one.
FILE *open_text_file(const char *path)
{
    std::string host = host_path(path);
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return std::fopen(host.c_str(), "rb");
}

// Reads at most room characters, stopping after a newline ("\r\n" is one).
// Says whether anything was read; newline tells whether the read ended one.
bool read_chunk(FILE *in, int room, std::string &chunk, bool &newline)
{
    chunk.clear();
    newline = false;
    while (static_cast<int>(chunk.size()) < room) {
        int c = std::fgetc(in);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::fgetc(in);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, in);
        }
        if (c == '\n') {
            newline = true;
            return true;
        }
        chunk.push_back(static_cast<char>(c));
    }
    return !chunk.empty();
}

// After a line cut at the width: a newline straight after it belongs to it.
void take_newline(FILE *in)
{
    int c = std::fgetc(in);
    if (c == '\r') {
        int next = std::fgetc(in);
        if (next == '\n')
            return;
        if (next != EOF)
            std::ungetc(next, in);
    }
    if (c != '\n' && c != EOF)
        std::ungetc(c, in);
}

}  // namespace

bool sfd_is_picture_key(const char *key)
{
    size_t length = std::strlen(key);
    return length > 4 && key[length - 4] == '.';
}

void Menu::draw_database_page(int index)
{
    const Hotspot &spot = *hotspots[index];
    trace("Detected SFD Hotspot\n");
    sfd_left = spot.x_a;
    sfd_right_margin = menu_picture_width(*this) - spot.x_b;
    sfd_top = spot.y_a;
    sfd_bottom = spot.y_b;
    bool viewing = sfd_is_picture_key(sfd_entry);

    std::string title = viewing ? "Picture-viewing Mode" : entry_value("title");
    draw_text(back_buffer, large(), origin_x + database_position("title_x"), origin_y + database_position("title_y"),
              colour(0, 0, 150), "%s", title.c_str());
    trace("SFD: Loaded initial config\n");

    std::string folder = database_folder();
    if (viewing) {
        BITMAP *shown = load_page_picture(folder + "pics\\extra\\" + sfd_entry);
        draw_picture_rows(*this, shown, sfd_left, sfd_top, std::min(shown->h, database_setting("max_height")));
        destroy_bitmap(shown);
    } else {
        int32_t links = std::max(entry_int("hotspots"), 0);
        if (sfd_first_link > links)
            sfd_first_link = links;
        int32_t max_links = database_setting("max_links");
        int x = database_position("sfd_offset_x"), top = database_position("sfd_offset_y");
        int h = text_height(large());
        for (int32_t i = sfd_first_link; i < links && hotspot_count < menu_hotspot_limit; i++) {
            int shown = i - sfd_first_link;
            int y = top + shown * h;
            std::string label = entry_value(link_key(i, "text").c_str());
            draw_text(back_buffer, large(), origin_x + x, origin_y + y, orange(), "%s", label.c_str());
            add_page_link(*this, x, y, text_length(large(), label.c_str()), h,
                          entry_int(link_key(i, "id").c_str()), entry_value(link_key(i, "special").c_str()));
            if (max_links > 0 && shown == max_links - 1)
                break;  // max_links shown; without a positive max_links, every link
        }
    }

    draw_entry_picture();
    if (!sfd_text_loaded)
        load_page_text((folder + "text\\" + entry_value("text")).c_str());
    draw_page_text(sfd_bottom - sfd_top);
    trace("SFD: Ready\n");
}

void Menu::draw_entry_picture()
{
    trace("Trying to load SFD Picture\n");
    char name[sfd_picture_name_size];
    copy_text(name, entry_value("picture").c_str(), sizeof name);
    if (!sfd_is_picture_key(name)) {
        sfd_picture_width = 0;
        sfd_picture_height = 0;
        return;
    }
    BITMAP *shown = load_page_picture(database_folder() + "pics\\" + name);
    sfd_picture_width = shown->w;
    int rows = std::min(shown->h, sfd_bottom - sfd_top);
    sfd_picture_height = sub_saturated(rows, sfd_scroll);
    int right = menu_picture_width(*this) - sfd_right_margin;
    draw_picture_rows(*this, shown, right - shown->w, sfd_top, rows);
    destroy_bitmap(shown);
    trace("Loaded SFD Picture\n");
}

void Menu::draw_dialog_page(int index)
{
    const Hotspot &spot = *hotspots[index];
    std::string dialog = spot.text();
    sfd_left = spot.x_a;
    sfd_right_margin = menu_picture_width(*this) - spot.x_b;
    sfd_top = spot.y_a;

    int32_t replies = node_int(dialog, "hotspots");
    int32_t link_top = bounded_coordinate(dialog_setting(dialog, "link_top"));
    int h = text_height(font);
    for (int32_t i = 0; i < replies && hotspot_count < menu_hotspot_limit; i++) {
        int y = link_top + 2 * i * h;
        std::string label = node_value(dialog, link_key(i, "text").c_str());
        std::string target = node_value(dialog, link_key(i, "special").c_str());
        draw_text(back_buffer, font, origin_x + sfd_left, origin_y + y, orange(), "%s", label.c_str());
        add_page_link(*this, sfd_left, y, text_length(font, label.c_str()), h,
                      node_int(dialog, link_key(i, "id").c_str()), target);
        tracef("%s\n", target.c_str());
    }

    sfd_scroll = 0;
    sfd_picture_width = 0;
    if (!sfd_text_loaded) {
        std::string folder = cat_string("text", "tech", "dialogs_dir");
        load_page_text((folder + dialog + "\\text\\" + node_value(dialog, "text")).c_str());
    }
    draw_page_text(dialog_setting(dialog, "max_height"));
}

void Menu::load_page_text(const char *path)
{
    trace("SFD/Dialog: Loading text\n");
    FILE *in = open_text_file(path);
    if (!in) {
        sfd_line_count = 1;
        copy_text(sfd_lines[0], "Resource Unavailable", sfd_line_size);
        trace("SFD: Could not open text file\n");
        return;
    }
    trace("SFD/Dialog: Opened text file\n");
    sfd_text_loaded = 1;

    // Lines are measured in characters as wide as the font is high; those
    // beside the picture are narrower by its width. Every line holds at least
    // one character and its end, however wide the picture.
    int h = text_height(font);
    int full = (menu_picture_width(*this) - sfd_left - sfd_right_margin - 10) / h;
    int narrow = std::max(full - sfd_picture_width / h, 2);
    full = std::max(full, 2);

    int lines = 0;
    std::string carried, chunk;
    while (true) {
        bool beside_picture = int64_t(lines - 1) * h - sfd_scroll < sfd_picture_height;
        int max = beside_picture ? narrow : full;
        tracef("SFD/Dialog: We have a max of %d characters on this line\n", max);
        if (max > sfd_line_size - 1) {
            std::fclose(in);
            trace("SFD/Dialog: SFD/Dialog Line too long\n");
            fatal_error("overflow error (sfd/dialog line too long)");
        }

        bool newline = false;
        // Lines only widen as they pass the picture, and the carried text is
        // shorter than the line it came from: there is always room for more.
        int room = std::max(max - 1 - static_cast<int>(carried.size()), 1);
        bool got = read_chunk(in, room, chunk, newline);
        if (got)
            trace("SFD/Dialog: Loaded lines text\n");
        else
            trace("SFD/Dialog: There was an error loading lines text though!\n");
        if (!got && carried.empty())
            break;

        std::string line = got ? carried + chunk : carried;
        carried.clear();
        if (got && !newline && static_cast<int>(line.size()) >= max - 1) {
            // A full line: its last word goes on to the next line; a word
            // longer than the line is broken at the width.
            size_t blank = line.rfind(' ');
            if (blank != std::string::npos) {
                carried = line.substr(blank + 1);
                line.erase(blank + 1);
            } else {
                take_newline(in);
            }
            trace("SFD/dialog: Chopped lines excess text\n");
        }

        if (lines >= sfd_line_limit) {
            std::fclose(in);
            trace("SFD/Dialog: Too many SFD/Dialog lines\n");
            fatal_error("overflow error (too many sfd/dialog lines)");
        }
        copy_text(sfd_lines[lines], line.c_str(), sfd_line_size);
        lines++;
        trace("SFD/Dialog: Line Loaded\n");
        if (!got)
            break;  // the text after the last blank of the last line
    }
    std::fclose(in);
    sfd_line_count = lines;
    trace("SFD/Dialog: Loaded text\n");
}

void Menu::draw_page_text(int area_height)
{
    trace("SFD/Dialog: Displaying text\n");
    int h = text_height(font);
    sfd_scroll = std::min(std::max(sfd_scroll, 0), h * sfd_line_count);
    int first = sfd_scroll / h;
    for (int i = 0; i < sfd_line_count - first && i * h <= area_height; i++)
        draw_text(back_buffer, font, origin_x + sfd_left, origin_y + sfd_top + i * h, orange(), "%s",
                  sfd_lines[first + i]);
    trace("SFD/Dialog: Displayed text\n");
}

void sfd_enter_database()
{
    copy_text(sfd_entry, "root", sfd_entry_size);
    copy_text(sfd_previous_entry, "root", sfd_entry_size);
    copy_text(sfd_history[0], "root", sfd_history_slot_size);
    sfd_text_loaded = 0;
    sfd_scroll = 0;
    sfd_first_link = 0;
    sfd_history_count = 0;
}

void sfd_enter_dialog()
{
    copy_text(sfd_entry, "start", sfd_entry_size);
    sfd_text_loaded = 0;
}

void sfd_follow_link(const char *target)
{
    copy_text(sfd_previous_entry, sfd_entry, sfd_entry_size);
    set_entry(target);
    show_from_top();
    record_in_history();
}

void sfd_back()
{
    if (sfd_history_count <= 0)
        return;
    sfd_history_count = std::min(sfd_history_count - 1, sfd_history_slots - 1);
    set_entry(sfd_history[sfd_history_count]);
    show_from_top();
}

void sfd_root()
{
    copy_text(sfd_previous_entry, sfd_entry, sfd_entry_size);
    copy_text(sfd_entry, "root", sfd_entry_size);
    show_from_top();
    sfd_history_count = 0;
    copy_text(sfd_history[0], "root", sfd_history_slot_size);
}

void sfd_previous()
{
    char shown[sfd_entry_size];
    copy_text(shown, sfd_entry, sfd_entry_size);
    copy_text(sfd_entry, sfd_previous_entry, sfd_entry_size);
    copy_text(sfd_previous_entry, shown, sfd_entry_size);
    show_from_top();
    record_in_history();
}

void sfd_scroll_text(int lines) { sfd_scroll = moved(sfd_scroll, int64_t(lines) * text_height(font)); }

void sfd_scroll_text_pages(int pages)
{
    sfd_scroll = moved(sfd_scroll, int64_t(pages) * text_height(font) * database_setting("scroll_lines"));
}

void sfd_page_links(int step) { sfd_first_link = moved(sfd_first_link, step); }
