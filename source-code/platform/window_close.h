// The window's close button. The library calls the close hook on its own window
// thread, so the hook only records the request; the main thread ends the program
// at its safe points through end_if_window_closed.
#pragma once

void request_window_close();
bool window_close_requested();
void clear_window_close_request();

// The window close hook: records the request for the main thread.
void on_window_close();
// Called by the main thread at its safe points (menu pass, game loop, editor
// loop, prompts, movies, star field): ends the program there as the close
// button does when it has been pressed.
void end_if_window_closed();
