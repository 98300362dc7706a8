// Blocks and their lists: every world record is a Block kept in a BlockList, a
// fixed-capacity, null-terminated table of owning pointers with one cursor,
// searched by key.
#pragma once

#include "core/engine.h"

#include <cstdint>
#include <cstring>

// General values whose meaning depends on the record.
struct Specials {
    int32_t a = 0;
    int32_t b = 0;
    char *c = nullptr;
    char *d = nullptr;
};

class Block {
public:
    Block();
    virtual ~Block();
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;

    // Fills the record from a key-value file; every record class overrides it.
    virtual void load(const char *prefix, const char *file, const char *key);

    const char *get_name() const { return name; }
    const char *get_file() const { return file; }
    const char *get_key() const { return key; }
    void set_name(const char *text);
    void set_file(const char *text);
    void set_key(const char *text);
    // Sets Specials c or d to a heap copy of text (null for an empty text).
    void set_special_c(const char *text);
    void set_special_d(const char *text);

    char *name;
    char *file;
    char *key;
    uint8_t dead = 0;
    uint8_t loaded = 0;
    Specials specials;

protected:
    // The common start of every load: false when the record was loaded before;
    // otherwise marks it loaded and records its key and file.
    bool begin_load(const char *file, const char *key);
};

// Replaces a heap text with a copy of text, or with null when text is empty.
void replace_heap_text(char *&slot, const char *text);

template <typename T, int N>
class BlockList {
public:
    BlockList() = default;
    ~BlockList() { destroy_all(); }
    BlockList(const BlockList &) = delete;
    BlockList &operator=(const BlockList &) = delete;

    static constexpr int capacity = N;

    int count() const
    {
        int n = 0;
        while (n < N && slots[n])
            n++;
        return n;
    }

    T *add_new()
    {
        int n = count();
        if (n >= N)
            fatal_error("List overflow");
        slots[n] = new T;
        return slots[n];
    }

    // The index of the first element of that key (revived when dead), or -1.
    int find_index(const char *wanted) const
    {
        for (int i = 0; i < N && slots[i]; i++)
            if (std::strcmp(slots[i]->get_key(), wanted) == 0) {
                slots[i]->dead = 0;
                return i;
            }
        return -1;
    }

    T *find(const char *wanted) const
    {
        int i = find_index(wanted);
        return i < 0 ? nullptr : slots[i];
    }

    T *find_or_create(const char *wanted)
    {
        if (T *found = find(wanted))
            return found;
        T *made = add_new();
        made->set_key(wanted);
        return made;
    }

    void reset_cursor() { cursor = 0; }

    // The next element that is not dead, or null at the end (the cursor then
    // stays on the end until the next reset).
    T *next_live()
    {
        while (cursor < N && slots[cursor]) {
            T *element = slots[cursor++];
            if (!element->dead)
                return element;
        }
        return nullptr;
    }

    // The slot of an index below the capacity (null past the last element).
    T *at(int index) const { return index >= 0 && index <= N ? slots[index] : nullptr; }

    T *get_or_create(int index)
    {
        if (index < 0 || index >= N)
            fatal_error("List overflow");
        if (!slots[index]) {
            // Slots are kept without gaps: anything below the index is made first.
            for (int i = count(); i < index; i++)
                slots[i] = new T;
            slots[index] = new T;
        }
        return slots[index];
    }

    void destroy_all()
    {
        for (int i = 0; i < N && slots[i]; i++) {
            delete slots[i];
            slots[i] = nullptr;
        }
    }

    // Deletes the dead elements; the last element takes the place of each one
    // removed and is not looked at again in this pass.
    void purge_dead()
    {
        int n = count();
        cursor = 0;
        for (int i = 0; i < N && slots[i]; i++) {
            if (!slots[i]->dead)
                continue;
            delete slots[i];
            slots[i] = slots[n - 1];
            slots[n - 1] = nullptr;
            n--;
        }
    }

    int cursor = 0;
    T *slots[N + 1] = {};
};
