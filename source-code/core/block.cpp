/*
 * Keeps a record's texts as heap copies that the record owns: a setter frees the old copy and
 * stores a new one, and the destructor frees what is left. The base load ends the program, so a
 * record class must override it; begin_load lets a record through once and refuses it afterwards.
 */
#include "core/block.h"

#include "core/text.h"

void replace_heap_text(char *&slot, const char *text)
{
    delete[] slot;
    slot = text && text[0] ? copy_heap_text(text) : nullptr;
}

// The texts start as "?" and not null, so that BlockList::find_index has a string to compare on a
// record whose key is not set yet.
Block::Block() : name(copy_heap_text("?")), file(copy_heap_text("?")), key(copy_heap_text("?")) {}

Block::~Block()
{
    loaded = 0;
    delete[] specials.c;
    delete[] specials.d;
    delete[] name;
    delete[] key;
    delete[] file;
    specials.c = specials.d = name = key = file = nullptr;
}

void Block::load(const char *, const char *, const char *) { fatal_error("Shouldn't be constructing an vek block!"); }

void Block::set_name(const char *text)
{
    delete[] name;
    name = copy_heap_text(text);
}

void Block::set_file(const char *text)
{
    delete[] file;
    file = copy_heap_text(text);
}

void Block::set_key(const char *text)
{
    delete[] key;
    key = copy_heap_text(text);
}

void Block::set_special_c(const char *text) { replace_heap_text(specials.c, text); }

void Block::set_special_d(const char *text) { replace_heap_text(specials.d, text); }

bool Block::begin_load(const char *load_file, const char *load_key)
{
    if (loaded)
        return false;
    loaded = 1;
    // The key and file may be this record's own texts: copy before replacing.
    char *new_key = copy_heap_text(load_key);
    char *new_file = copy_heap_text(load_file);
    delete[] key;
    delete[] file;
    key = new_key;
    file = new_file;
    return true;
}
