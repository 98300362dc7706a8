// The library's alert box and file chooser, answerable by tests. An alert is
// always written to standard error as one line ("Alert: line 1 | line 2 |
// line 3 [button 1|button 2]"). When the program runs interactively (see
// dialogs_enabled) both are the library's own modal dialogs. Otherwise nothing
// waits: the file chooser is written as "File chooser: title (types) at path",
// both lines are kept for gui_take_record, an alert is answered with its first
// button and the file chooser with the path a test queued (cancelled when none
// waits).
#pragma once

#include <string>

// The library's alert(): returns 1 or 2 for the button chosen. Null lines and
// a null second button are left out.
int gui_alert(const char *line1, const char *line2, const char *line3, const char *button1, const char *button2,
              int key1, int key2);

// The library's file_select_ex() at its default size: path (size bytes) holds
// the starting path and, when the user confirms, the chosen one. False when
// cancelled.
bool gui_file_select(const char *title, char *path, const char *types, int size);

// Tests: the path the next file chooser that is not shown confirms (null: it
// is cancelled).
void gui_queue_file_choice(const char *path);

// Tests: the lines written for the alerts and file choosers since the last
// call, each ended by "\n".
std::string gui_take_record();
