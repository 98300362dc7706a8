/*
 * Drives the CD with text commands: cdaudio_command formats one and send_formatted sends it,
 * leaving the reply in last_answer or, on failure, the error text in last_error. Queries read
 * last_answer right after their command, before another reply replaces it. cdaudio_open has to
 * come first, as it sets the tmsf time format in which the play commands are written. Pausing
 * saves the position as text, and resuming is a new play command from there to the end kept in
 * range_end.
 */
#include "sound/cd_audio.h"

#include "core/text.h"
#include "platform/mci.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The answer, error and position texts are shared by the CD replay timer and
// the main thread: every operation holds this lock.
std::recursive_mutex cd_mutex;
char last_answer[256];
char last_error[256];
// Where the last play command ends, as track:length, or empty when it was given no end;
// cdaudio_resume reads it.
char range_end[256];
char pause_position[20];
bool paused = false;

// A command longer than 255 characters is cut by vsnprintf. A failure becomes -1 and fills
// last_error, which a later success does not clear.
int send_formatted(const char *format, va_list args)
{
    char command[256];
    std::vsnprintf(command, sizeof command, format, args);
    int error = mci_send_string(command, last_answer, sizeof last_answer);
    last_answer[sizeof last_answer - 1] = '\0';
    if (error == 0)
        return 0;
    mci_get_error_string(error, last_error, sizeof last_error);
    return -1;
}

// The end is the end track's number joined to that track's length: end track 3 with the answer
// 04:10:20 gives 3:04:10:20. The length is read before the play command, whose own reply
// overwrites last_answer.
int play_to(unsigned from_track, unsigned end_track)
{
    cdaudio_stop();
    char length[256];
    copy_text(length, cdaudio_track_length(end_track), sizeof length);
    std::snprintf(range_end, sizeof range_end, "%u:%s", end_track, length);
    return cdaudio_command("play cdaudio from %lu to %s", static_cast<unsigned long>(from_track & 0xFF), range_end);
}

}  // namespace

int cdaudio_command(const char *format, ...)
{
    // The mutex is recursive because operations such as cdaudio_pause already hold it when they
    // call this; a plain one would deadlock.
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    va_list args;
    va_start(args, format);
    int result = send_formatted(format, args);
    va_end(args);
    return result;
}

int cdaudio_open()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    paused = false;
    if (cdaudio_command("open cdaudio wait") != 0)
        return -1;
    return cdaudio_command("set cdaudio time format tmsf");
}

int cdaudio_close() { return cdaudio_command("close cdaudio"); }

int cdaudio_stop()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    paused = false;
    return cdaudio_command("stop cdaudio wait");
}

const char *cdaudio_track_length(unsigned track)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    cdaudio_command("status cdaudio length track %u", track);
    return last_answer;
}

int cdaudio_play_track(unsigned track)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    return play_to(track, track);
}

int cdaudio_play_range(unsigned first, unsigned last)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    return play_to(first, last);
}

int cdaudio_play_from(unsigned track)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    cdaudio_stop();
    // An empty end makes cdaudio_resume leave out the "to" part.
    range_end[0] = '\0';
    return cdaudio_command("play cdaudio from %lu", static_cast<unsigned long>(track & 0xFF));
}

int cdaudio_current_track()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    // The mode is compared before the second query, which reuses last_answer.
    if (cdaudio_command("status cdaudio mode") != 0 || std::strcmp(last_answer, "playing") != 0)
        return 0;
    if (cdaudio_command("status cdaudio current track") != 0)
        return 0;
    return std::atoi(last_answer);
}

int cdaudio_pause()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    // The position is asked for directly, into a short answer of its own.
    int error = mci_send_string("status cdaudio position", pause_position, sizeof pause_position);
    pause_position[sizeof pause_position - 1] = '\0';
    if (error != 0)
        mci_get_error_string(error, last_error, sizeof last_error);
    int result = cdaudio_command("pause cdaudio");
    paused = true;
    return result;
}

int cdaudio_resume()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    if (!paused)
        return 0;
    int result = range_end[0] ? cdaudio_command("play cdaudio from %s to %s", pause_position, range_end)
                              : cdaudio_command("play cdaudio from %s", pause_position);
    paused = false;
    return result;
}

int cdaudio_is_paused()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    return paused ? 1 : 0;
}

int cdaudio_track_count(int *first, int *last)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    if (cdaudio_command("status cdaudio number of tracks") != 0)
        return -1;
    // Text that is not a number counts as 0 and gives -1, with *first and *last already written;
    // after a failed command they stay untouched.
    int count = std::atoi(last_answer);
    if (first)
        *first = 1;
    if (last)
        *last = count;
    return count == 0 ? -1 : 0;
}

int cdaudio_is_audio_track(unsigned track)
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    if (cdaudio_command("status cdaudio type track %u", track) != 0)
        return -1;
    return std::strcmp(last_answer, "audio") == 0 ? 1 : 0;
}

void cdaudio_get_volume(int *left, int *right)
{
    if (left)
        *left = 128;
    if (right)
        *right = 128;
}

void cdaudio_set_volume(int, int) {}

int cdaudio_open_door()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    // With the pause forgotten, a later cdaudio_resume returns 0 without sending a play command.
    paused = false;
    return cdaudio_command("set cdaudio door open");
}

int cdaudio_close_door()
{
    std::lock_guard<std::recursive_mutex> lock(cd_mutex);
    paused = false;
    return cdaudio_command("set cdaudio door closed");
}

const char *cdaudio_last_error() { return last_error; }
