// A packfile over bytes in memory, for the library's readers: a file read in
// and mended before the library sees it (a length field set to what the file
// really holds, a picture's stored width) is read from here.
#pragma once

#include <allegro.h>

#include <cstddef>
#include <vector>

struct MemoryBytes {
    const std::vector<unsigned char> *bytes;
    size_t at;
};

// Reads memory from its position; null when the library cannot make the
// packfile. Close it with pack_fclose; memory must outlive it.
PACKFILE *open_memory_packfile(MemoryBytes &memory);
