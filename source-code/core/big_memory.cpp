#include "core/big_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define VEK_PLAIN_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_PLAIN_MEMORY 1
#endif
#endif

namespace {

const size_t huge_page = size_t(2) << 20;
// Below this a table comes from the ordinary heap: a huge page would cost more
// to clear than the few small pages it saves faulting in.
const size_t huge_table = size_t(1) << 20;
const size_t cache_line = 64;

}  // namespace

#ifdef VEK_PLAIN_MEMORY

void *big_memory_take(size_t bytes) { return ::operator new(bytes, std::align_val_t(cache_line), std::nothrow); }

void big_memory_give(void *memory, size_t) { ::operator delete(memory, std::align_val_t(cache_line)); }

void *RecordPool::take() { return ::operator new(size, std::nothrow); }

void RecordPool::give(void *record) { ::operator delete(record); }

#else

void *big_memory_take(size_t bytes)
{
    if (bytes < huge_table)
        return std::aligned_alloc(cache_line, ((bytes ? bytes : 1) + cache_line - 1) & ~(cache_line - 1));
    size_t length = (bytes + huge_page - 1) & ~(huge_page - 1);
    // One huge page more than needed, so the table can start on a boundary;
    // the ends outside it go back at once.
    void *mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *raw = static_cast<char *>(mapped);
    char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + huge_page - 1) & ~(huge_page - 1));
    if (start > raw)
        munmap(raw, static_cast<size_t>(start - raw));
    if (raw + huge_page > start)
        munmap(start + length, static_cast<size_t>(raw + huge_page - start));
    // Advice only: without huge pages the table still works, page by page.
    madvise(start, length, MADV_HUGEPAGE);
    return start;
}

void big_memory_give(void *memory, size_t bytes)
{
    if (!memory)
        return;
    if (bytes < huge_table)
        std::free(memory);
    else
        munmap(memory, (bytes + huge_page - 1) & ~(huge_page - 1));
}

void *RecordPool::take()
{
    if (free_records) {
        FreeRecord *record = free_records;
        free_records = record->next;
        return record;
    }
    if (static_cast<size_t>(end - next) < size) {
        size_t length = chunks == 0 && first >= size ? first : huge_page;
        if (length < size)
            return nullptr;
        char *chunk = static_cast<char *>(big_memory_take(length));
        if (!chunk)
            return nullptr;
        chunks++;
        next = chunk;
        end = chunk + length;
    }
    void *record = next;
    next += size;
    return record;
}

void RecordPool::give(void *record)
{
    if (!record)
        return;
    FreeRecord *freed = static_cast<FreeRecord *>(record);
    freed->next = free_records;
    free_records = freed;
}

#endif
