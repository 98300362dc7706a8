// The window's close button. The library calls the close hook on its own window
// thread, so the hook only records the request; the main thread ends the program
// at its safe points (see end_if_window_closed in core/engine.h).
#pragma once

void request_window_close();
bool window_close_requested();
void clear_window_close_request();
