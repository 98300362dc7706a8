// The hypertext database browser and the conversation dialogs. A database
// entry is a title, a word-wrapped text page, an optional picture and a list
// of links, all under the catalogue's "sfd" root; a dialog node is a text and
// its replies under "dialogs". Menu hotspots of kinds 4 and 11 draw them
// (Menu::draw_database_page, Menu::draw_dialog_page in sfd.cpp); their links
// and replies become buttons whose commands move through the entries.
#pragma once

#include <cstdint>

// Fixed sizes of the browser state.
const int sfd_entry_size = 28;         // an entry or node key: 27 characters
const int sfd_history_slots = 30;      // slot 0 is always "root"
const int sfd_history_slot_size = 30;  // 29 characters
const int sfd_picture_name_size = 32;  // 31 characters
const int sfd_line_limit = 500;        // wrapped lines of one page
const int sfd_line_size = 200;         // a wrapped line: 199 characters

extern char sfd_entry[sfd_entry_size];           // the entry or dialog node shown
extern char sfd_previous_entry[sfd_entry_size];  // the one shown before the last move
extern char sfd_history[sfd_history_slots][sfd_history_slot_size];
extern int32_t sfd_history_count;  // the current entry's slot in sfd_history
extern int32_t sfd_scroll;         // text scroll, pixels
extern uint8_t sfd_text_loaded;    // sfd_lines holds the current entry's text
extern int32_t sfd_first_link;     // the first link shown
extern char sfd_lines[sfd_line_limit][sfd_line_size];
extern int32_t sfd_line_count;
// The page hotspot's edges (relative to the menu origin) and the picture
// beside the text, as the last drawn page left them.
extern int32_t sfd_left, sfd_top, sfd_bottom, sfd_right_margin;
extern int32_t sfd_picture_width;   // 0 when the entry has no picture
extern int32_t sfd_picture_height;  // shown height minus sfd_scroll

// Whether an entry key names a picture to view (a file name with a
// three-letter extension, such as "chart.tga").
bool sfd_is_picture_key(const char *key);

// Entering the menus "sfd" (the database at its root) and "klingon" (a dialog
// at its start node).
void sfd_enter_database();
void sfd_enter_dialog();

// The moves. Each one shows its entry from the top with its first links, and
// reads its text again.
void sfd_follow_link(const char *target);  // a link or reply: the entry it names
void sfd_back();                           // one step down the history
void sfd_root();                           // back to "root", history emptied
void sfd_previous();                       // the entry shown before the last move
void sfd_scroll_text(int lines);           // by lines of text, never above the top
void sfd_scroll_text_pages(int pages);     // by ("sfd", "config", "scroll_lines") lines
void sfd_page_links(int step);             // the first link shown, never below 0
