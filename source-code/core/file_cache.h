// The memory file cache: every data file is read whole and then consumed from
// memory. Files of at most 10,000 bytes stay cached after they are closed, so the
// many catalogue lookups reread a handful of small files without the disk.
#pragma once

#include <cstddef>
#include <cstdint>

const int file_cache_slots = 100;
const int32_t file_cache_keep_size = 10000;

struct CachedFile {
    unsigned char *data = nullptr;
    int32_t position = 0;
    int32_t size = 0;
    uint8_t eof = 0;
    char name[512] = "";       // the name as opened, with host separators
    uint8_t in_use = 0;
    int32_t slot = 0;
    int32_t open_count = 0;    // opens not yet closed; the data outlives all but the last
    char host_name[512] = "";  // the file on disk, so two spellings share one record
};

extern CachedFile *file_cache[file_cache_slots];

// Empties every slot without freeing (start-up).
void file_cache_reset();
// Frees every record's data (shutdown); the slots are emptied too.
void file_cache_free_all();

CachedFile *cfile_open(const char *name);
bool cfile_read(void *destination, size_t size, size_t count, CachedFile *file);
bool cfile_eof(CachedFile *file);
bool cfile_seek(CachedFile *file, int64_t offset, int whence);
bool cfile_seek_to(CachedFile *file, int64_t offset);
int32_t cfile_tell(CachedFile *file);
void cfile_close(CachedFile *file);
// Drops a file before it is written.
void cfile_invalidate(const char *name);
