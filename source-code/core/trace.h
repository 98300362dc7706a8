// The trace log "allegro.log": progress and diagnostics, one line per event.
#pragma once

// Appends text to the trace log in the working directory. The log is created
// (emptied) by the first line of a run and stays open, so it stays where it was
// opened even when the working directory changes later.
void trace(const char *text);

// printf-style trace into a bounded buffer; longer lines are cut.
void tracef(const char *format, ...) __attribute__((format(printf, 1, 2)));

// One listener sees every traced text (the scripted input layer waits on them).
void trace_set_listener(void (*listener)(const char *text));

// Closes the log; the next line opens it again (emptied). For tests and shutdown.
void trace_close();
