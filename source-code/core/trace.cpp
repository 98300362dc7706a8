/*
 * Sends each text to the log file and then to an optional listener, with one mutex guarding the
 * file handle and the listener pointer.
 */
#include "core/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex trace_mutex;
FILE *trace_file = nullptr;
void (*trace_listener)(const char *) = nullptr;

void write_locked(const char *text)
{
    if (!trace_file) {
        trace_file = std::fopen("allegro.log", "w");
        if (!trace_file)
            return;
    }
    std::fputs(text, trace_file);
    // Flushed each time, so the lines before a crash are already out of the stream's buffer.
    std::fflush(trace_file);
}

}  // namespace

void trace(const char *text)
{
    if (!text)
        return;
    void (*listener)(const char *);
    {
        std::lock_guard<std::mutex> lock(trace_mutex);
        write_locked(text);
        // Copied under the lock but called after its release: a listener that traces would
        // otherwise lock the same mutex twice.
        listener = trace_listener;
    }
    if (listener)
        listener(text);
}

void trace_set_listener(void (*listener)(const char *text))
{
    std::lock_guard<std::mutex> lock(trace_mutex);
    trace_listener = listener;
}

void tracef(const char *format, ...)
{
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace(line);
}

void trace_close()
{
    std::lock_guard<std::mutex> lock(trace_mutex);
    if (trace_file) {
        std::fclose(trace_file);
        trace_file = nullptr;
    }
}
