// The engine's one modal text input and its non-fatal message display, and the
// loading screen shown while a map loads.
#pragma once

// Modal input at (x, y) with the label above it: ENTER gives the text, ESC the
// empty text, a mouse button the text typed so far. At most 60 characters.
// Returns a static buffer that the next prompt overwrites.
const char *prompt_line(const char *label, int x, int y);
// A framed band across the middle of the screen, then prompt_line. Returns a
// second static buffer of its own.
const char *prompt_box(const char *label);
// prompt_box read as a number: 0 for an empty or non-numeric answer. Callers
// that only show a message ignore the result.
float prompt_number(const char *label);

void show_loading_screen();
