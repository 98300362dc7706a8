// The hypertext database browser and the conversation dialogs, as the menus
// reach them: the two page kinds they draw and the moves of the database
// commands. The browser is not part of this build yet: the pages draw nothing
// and the moves change nothing.
#pragma once

class Menu;

// Drawing of a database page (kind 4) and a dialog page (kind 11) in a pass;
// either may add link hotspots to the menu.
void sfd_draw_database_page(Menu &menu, int index);
void sfd_draw_dialog_page(Menu &menu, int index);

// Entering the menus "sfd" (the database at its root) and "klingon" (a dialog
// at its start).
void sfd_enter_database();
void sfd_enter_dialog();

void sfd_follow_link(const char *target);  // a link row: the entry it names
void sfd_back();                           // one step down the history
void sfd_root();                           // back to "root", history emptied
void sfd_previous();                       // the entry shown before the last move
void sfd_scroll_text(int lines);           // by lines of text, never above the top
void sfd_scroll_text_pages(int pages);     // by ("sfd", "config", "scroll_lines") lines
void sfd_page_links(int step);             // the first link shown, never below 0
