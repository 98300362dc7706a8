// Memory for what a large model is made of: its file's image, its thousands of
// polygon and vertex records and the collision kit's tables. Taken from the
// system in large pieces advised for huge pages, a model of 30,000 polygons
// costs a handful of page faults instead of thousands. A record pool is used
// by one thread only; tables may be taken and given back on any thread.
//
// Under AddressSanitizer everything comes from plain new and delete, so that a
// record used after it was deleted is still reported.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Memory for one large table, aligned to a cache line at least; give back the
// same byte count. A table of a megabyte or more starts on a huge page boundary
// and spans whole huge pages. Null when the system has no memory left.
void *big_memory_take(size_t bytes);
void big_memory_give(void *memory, size_t bytes);

// Zero-filled memory for one large record whose pages are faulted in only
// where it is used (no huge pages): a record that a small model fills a little
// of costs a few pages. Give back the same byte count.
void *zeroed_pages_take(size_t bytes);
void zeroed_pages_give(void *memory, size_t bytes);

// Records of one size carved from chunks, with a free list for the records
// given back one at a time (the editor deletes single polygons and vertices).
// The first chunk holds first_chunk bytes, every further one a huge page (2 MB,
// at least one record). Chunks are kept for later records: a model loaded
// after another one reuses the memory the first gave back.
class RecordPool {
public:
    constexpr RecordPool(size_t record_size, size_t first_chunk)
        : size((record_size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t)),
          first(first_chunk)
    {
    }
    RecordPool(const RecordPool &) = delete;
    RecordPool &operator=(const RecordPool &) = delete;

    // Null when the system has no memory left.
    void *take();
    void give(void *record);

private:
    struct FreeRecord {
        FreeRecord *next;
    };
    size_t size, first;
    FreeRecord *free_records = nullptr;
    char *next = nullptr, *end = nullptr;  // the unused rest of the newest chunk
    int chunks = 0;
};

// A std::vector allocator over big_memory_take, for the kit's tables. Its
// elements are default-initialised: a table sized before it is filled is not
// written twice.
template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U> &) {}
    static_assert(alignof(T) <= 64, "tables are aligned to a cache line");
    T *allocate(size_t n)
    {
        void *memory = n > static_cast<size_t>(-1) / sizeof(T) ? nullptr : big_memory_take(n * sizeof(T));
        if (!memory)
            throw std::bad_alloc();
        return static_cast<T *>(memory);
    }
    void deallocate(T *memory, size_t n) { big_memory_give(memory, n * sizeof(T)); }
    template <class U>
    void construct(U *at)
    {
        ::new (static_cast<void *>(at)) U;
    }
    template <class U, class... Args>
    void construct(U *at, Args &&...args)
    {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BigAllocator<U> &) const { return true; }
    template <class U>
    bool operator!=(const BigAllocator<U> &) const { return false; }
};
