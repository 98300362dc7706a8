/*
 * Builds a read-only PACKFILE whose callbacks work on the caller's MemoryBytes. The library hands
 * that struct back as the data pointer, and reading, seeking and the end test share its position.
 * The position must not pass the end of the bytes, because the length left is an unsigned
 * subtraction.
 */
#include "platform/memory_packfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

int memory_close(void *) { return 0; }

int memory_getc(void *data)
{
    MemoryBytes *m = static_cast<MemoryBytes *>(data);
    return m->at < m->bytes->size() ? (*m->bytes)[m->at++] : EOF;
}

int memory_ungetc(int c, void *data)
{
    MemoryBytes *m = static_cast<MemoryBytes *>(data);
    if (m->at == 0)
        return EOF;
    // Only steps back: c is neither stored nor compared with the byte there.
    m->at--;
    return c;
}

long memory_read(void *p, long n, void *data)
{
    MemoryBytes *m = static_cast<MemoryBytes *>(data);
    // A negative n counts as 0 and a long read is cut short: with 10 bytes, position 8 and n 5, 2
    // are copied.
    size_t count = std::min(static_cast<size_t>(n < 0 ? 0 : n), m->bytes->size() - m->at);
    std::memcpy(p, m->bytes->data() + m->at, count);
    m->at += count;
    return static_cast<long>(count);
}

int memory_putc(int, void *) { return EOF; }

long memory_write(const void *, long, void *) { return 0; }

int memory_seek(void *data, int offset)
{
    MemoryBytes *m = static_cast<MemoryBytes *>(data);
    if (offset < 0 || static_cast<size_t>(offset) > m->bytes->size() - m->at)
        return -1;
    m->at += static_cast<size_t>(offset);
    return 0;
}

int memory_eof(void *data)
{
    MemoryBytes *m = static_cast<MemoryBytes *>(data);
    return m->at >= m->bytes->size();
}

int memory_error(void *) { return 0; }

const PACKFILE_VTABLE memory_packfile = {memory_close, memory_getc,  memory_ungetc, memory_read, memory_putc,
                                         memory_write, memory_seek, memory_eof,    memory_error};

}  // namespace

PACKFILE *open_memory_packfile(MemoryBytes &memory) { return pack_fopen_vtable(&memory_packfile, &memory); }
