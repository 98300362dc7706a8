// The library's alert box and file chooser, answerable by tests. When the
// program runs interactively (see dialogs_enabled) they are the library's own
// modal dialogs. Otherwise nothing waits: each one is written to standard error
// as one line ("Alert: line 1 | line 2 | line 3 [button 1|button 2]" or "File
// chooser: title (types) at path"), kept for gui_take_record, and answered from
// what a test queued: an alert with button 1 unless gui_queue_alert_answer said
// otherwise, the file chooser with the next queued path (cancelled when none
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

// Tests: the answer of the next alert that is not shown (1 or 2), and the path
// the next file chooser that is not shown confirms (null: it is cancelled).
void gui_queue_alert_answer(int button);
void gui_queue_file_choice(const char *path);

// Tests: the lines written for the alerts and file choosers since the last
// call, each ended by "\n".
std::string gui_take_record();
