// Message boxes, yes/no questions and the log viewer. Text always goes to
// standard error; a real dialog is shown only when the program runs
// interactively. VEK_NO_DIALOGS=1 turns dialogs off: a question then takes its
// answer from VEK_ANSWERS (comma-separated "yes"/"no", in order, "yes" when they
// run out) and is recorded on standard error and in VEK_QUESTION_LOG when set.
#pragma once

bool dialogs_enabled();

// A message the user acknowledges (the library's message box on Windows).
void show_message(const char *text);

// A Yes/No question; true unless the answer is No.
bool ask_yes_no(const char *caption, const char *text);

// Opens the trace log in a text viewer (xdg-open) when interactive; otherwise
// one line on standard error naming it.
void open_log_viewer(const char *log_path);
