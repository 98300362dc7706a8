/*
 * Keeps one atomic flag, which the close hook raises and end_if_window_closed polls, calling
 * quiet_end on the polling thread when it is set.
 */
#include "platform/window_close.h"

#include "core/engine.h"

#include <allegro.h>

#include <atomic>

namespace {
std::atomic<bool> close_requested{false};
}

void request_window_close() { close_requested.store(true); }
bool window_close_requested() { return close_requested.load(); }
void clear_window_close_request() { close_requested.store(false); }

void on_window_close() { request_window_close(); }
END_OF_FUNCTION(on_window_close)

void end_if_window_closed()
{
    if (window_close_requested())
        quiet_end();
}
