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

// Forgets the cached folder listings (folders are re-read when they change on
// disk anyway; tests use this after renaming within one second).
void host_path_forget_listings();
