#include "platform/window_close.h"

#include <atomic>

namespace {
std::atomic<bool> close_requested{false};
}

void request_window_close() { close_requested.store(true); }
bool window_close_requested() { return close_requested.load(); }
void clear_window_close_request() { close_requested.store(false); }
