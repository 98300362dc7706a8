#include "core/big_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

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

void *zeroed_pages_take(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }

void zeroed_pages_give(void *memory, size_t) { std::free(memory); }

void *RecordPool::take() { return ::operator new(size, std::nothrow); }

void RecordPool::give(void *record) { ::operator delete(record); }

#else

namespace {

// Huge pages given back are kept for the next tables, up to a limit: pages the
// system has cleared once cost nothing to use again, where fresh ones cost a
// clearing each (and on a virtual machine often the host's fault too).
const size_t most_kept_bytes = size_t(16) << 20;
const int most_kept_runs = 16;

struct KeptRun {
    char *start;
    size_t length;
};

std::mutex kept_mutex;
KeptRun kept[most_kept_runs];
int kept_runs = 0;
size_t kept_bytes = 0;

void forget_run(int i)
{
    kept_bytes -= kept[i].length;
    kept[i] = kept[--kept_runs];
}

// The smallest kept run that holds length, cut to it (the rest stays kept), or null.
char *take_kept(size_t length)
{
    std::lock_guard<std::mutex> lock(kept_mutex);
    int best = -1;
    for (int i = 0; i < kept_runs; i++)
        if (kept[i].length >= length && (best < 0 || kept[i].length < kept[best].length))
            best = i;
    if (best < 0)
        return nullptr;
    KeptRun run = kept[best];
    forget_run(best);
    if (run.length > length) {
        kept[kept_runs++] = {run.start + length, run.length - length};
        kept_bytes += run.length - length;
    }
    return run.start;
}

// Keeps a run (joined to a kept neighbour), or false when the limit is reached.
bool keep(char *start, size_t length)
{
    std::lock_guard<std::mutex> lock(kept_mutex);
    if (kept_bytes + length > most_kept_bytes)
        return false;
    for (int i = 0; i < kept_runs; i++) {
        if (kept[i].start + kept[i].length == start || start + length == kept[i].start) {
            start = std::min(start, kept[i].start);
            length += kept[i].length;
            forget_run(i);
            break;
        }
    }
    if (kept_runs == most_kept_runs)
        return false;
    kept[kept_runs++] = {start, length};
    kept_bytes += length;
    return true;
}

}  // namespace

void *big_memory_take(size_t bytes)
{
    if (bytes < huge_table)
        return std::aligned_alloc(cache_line, ((bytes ? bytes : 1) + cache_line - 1) & ~(cache_line - 1));
    size_t length = (bytes + huge_page - 1) & ~(huge_page - 1);
    if (char *start = take_kept(length))
        return start;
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
    if (bytes < huge_table) {
        std::free(memory);
        return;
    }
    size_t length = (bytes + huge_page - 1) & ~(huge_page - 1);
    if (!keep(static_cast<char *>(memory), length))
        munmap(memory, length);
}

void *zeroed_pages_take(size_t bytes)
{
    void *mapped = mmap(nullptr, bytes ? bytes : 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void zeroed_pages_give(void *memory, size_t bytes)
{
    if (memory)
        munmap(memory, bytes ? bytes : 1);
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
