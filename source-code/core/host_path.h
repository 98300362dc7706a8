// Data files name paths as they were written on Windows: "\" separators and any
// letter case. Every file the engine opens, tests, lists or writes goes through
// host_path first.
#pragma once

#include <string>

// The path of the named file on this machine: "\" becomes "/", and when the exact
// path does not exist each part is matched against its folder without regard to
// case. Parts that match nothing are kept as written, so a writer gets the real
// folder and the new file's own name. The caller's text is never changed.
std::string host_path(const char *path);

// host_path into a caller's buffer (cut to fit); returns out.
char *host_path_into(const char *path, char *out, int size);

// True when a host path names a regular file (links followed). Data is read
// only from regular files: a named pipe or a device would make a reader wait
// for ever or read without end.
bool is_regular_file(const std::string &host);

// The game's own data may name files anywhere (absolute paths, ".."): such a
// path is kept working, and the trace log says where it leads. what names the
// kind of file ("Map", "Model", "Saved game").
void trace_resolved_path(const char *what, const char *path);

// Forgets the cached folder listings (folders are re-read when they change on
// disk anyway; tests use this after renaming within one second).
void host_path_forget_listings();
