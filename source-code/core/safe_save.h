// Files written so that a failure leaves the old file as it was: the data goes
// to a temporary file beside the target, every write and the close are checked,
// and only then is it renamed over the target. A link is followed, so the file
// it names is replaced and the link stays. A target that is not a regular file
// (a device such as a full disk's stand-in) is written in place, with the same
// checks.
#pragma once

#include <cstdio>
#include <string>

struct SafeSave {
    std::string target;   // the host file that is replaced
    std::string written;  // where the data goes: a temporary file, or the target itself
    int fd = -1;          // open for writing after safe_save_begin
    bool in_place = false;
    std::string error;    // what failed, for the trace log
};

// Makes the file the data goes to and opens fd on it; false (error set) when it
// cannot be made. path is a data path ("\" or "/", any case).
bool safe_save_begin(SafeSave &save, const char *path);

// The same, as a stream for text; null when the file cannot be made.
FILE *safe_save_open(SafeSave &save, const char *path);
// Flushes, syncs and closes the stream; false when any write or the close failed.
bool safe_save_close(SafeSave &save, FILE *file);

// With written_ok, puts what was written in the target's place; otherwise, or
// when that fails, removes the temporary file and leaves the target untouched.
// The caller has closed fd (or the stream or packfile made on it).
bool safe_save_commit(SafeSave &save, bool written_ok);
