/*
 * Serves file reads from memory: an open finds or loads a record holding the whole file, and
 * reads, seeks and end tests then work on that image. cfile_open searches the table by spelling,
 * then by resolved disk path, and goes to the disk only when neither search yields data. Opens of
 * one file share one record and so one read position, with open_count deciding when it is really
 * closed. A closed record may be freed, kept for the next open, or emptied to make room for
 * another file. Code that writes a file calls cfile_invalidate first, so that no old image is
 * served afterwards.
 */
#include "core/file_cache.h"

#include "core/big_memory.h"
#include "core/engine.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

CachedFile *file_cache[file_cache_slots];

namespace {

// A file's image, with its length kept in front of it: a large model's file
// comes in huge pages (core/big_memory.h), a few page faults instead of one
// for every 4 KB read.
const size_t image_header = 64;

// Returns a pointer 64 bytes into the block, so only give_image can release it. A 100-byte file
// asks for 101 bytes here and takes a block of 165.
unsigned char *take_image(size_t bytes)
{
    unsigned char *block = static_cast<unsigned char *>(big_memory_take(bytes + image_header));
    if (!block)
        return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    return block + image_header;
}

// Steps back over the header to find the start of the block and its stored length, so that
// big_memory_give is told the same total that big_memory_take was asked for. Null is accepted
// because a record whose load failed has no image.
void give_image(unsigned char *image)
{
    if (!image)
        return;
    size_t bytes;
    std::memcpy(&bytes, image - image_header, sizeof bytes);
    big_memory_give(image - image_header, bytes + image_header);
}

// Does not look at in_use: an open record is freed too, and pointers to it die with it. Callers
// that must spare open files check first.
void free_record(int slot)
{
    CachedFile *record = file_cache[slot];
    if (!record)
        return;
    give_image(record->data);
    delete record;
    file_cache[slot] = nullptr;
}

// Reads the whole file into the record; false when it cannot be read.
bool load_record(CachedFile *record, const char *name, const std::string &on_disk)
{
    if (!is_regular_file(on_disk)) {
        // Said once for each such file, not at every lookup that tries it again.
        static std::string last_refused;
        struct stat info;
        // The stat keeps a file that is merely missing out of the log. Only the last refused path
        // is remembered.
        if (::stat(on_disk.c_str(), &info) == 0 && last_refused != on_disk) {
            last_refused = on_disk;
            tracef("%s is not a regular file: not read\n", on_disk.c_str());
        }
        return false;
    }
    FILE *file = std::fopen(on_disk.c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(file) : -1;
    // A failed seek or ftell arrives here as -1. The upper limit leaves room for the closing zero
    // within an int32_t.
    if (length < 0 || length > std::numeric_limits<int32_t>::max() - 1 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return false;
    }
    // One byte more than the file, so an empty file still has data and every
    // image ends in a zero that text readers may lean on.
    unsigned char *data = take_image(static_cast<size_t>(length) + 1);
    if (!data) {
        std::fclose(file);
        fatal_error("Out of memory reading a file");
    }
    // A short read is accepted: size becomes the number of bytes that arrived, and the zero goes
    // right after them.
    size_t got = std::fread(data, 1, static_cast<size_t>(length), file);
    std::fclose(file);
    data[got] = 0;
    record->data = data;
    record->size = static_cast<int32_t>(got);
    copy_text(record->name, name, sizeof record->name);
    copy_text(record->host_name, on_disk.c_str(), sizeof record->host_name);
    return true;
}

// Record names are stored in this form, so a name must pass through here before it is compared
// with one.
std::string with_host_separators(const char *name)
{
    std::string converted(name);
    for (char &c : converted)
        if (c == '\\')
            c = '/';
    return converted;
}

}  // namespace

void file_cache_reset()
{
    for (CachedFile *&slot : file_cache)
        slot = nullptr;
}

// Open files are freed as well, so no pointer from cfile_open may be used after this.
void file_cache_free_all()
{
    for (int i = 0; i < file_cache_slots; i++)
        free_record(i);
}

// Returns null for an empty name or a failed load. Each successful open needs its own cfile_close.
// Opening a file that is already open rewinds it for the earlier holder too, since both have the
// same record.
CachedFile *cfile_open(const char *name)
{
    if (!name || !*name)
        return nullptr;
    std::string converted = with_host_separators(name);

    // The name as written finds its record without touching the disk.
    CachedFile *record = nullptr;
    // Holds the last empty slot passed. It is used only when no record matched, and then the loop
    // has seen the whole table.
    int empty_slot = -1;
    for (int i = 0; i < file_cache_slots; i++) {
        if (!file_cache[i])
            empty_slot = i;
        else if (std::strcmp(file_cache[i]->name, converted.c_str()) == 0) {
            record = file_cache[i];
            break;
        }
    }
    std::string on_disk;
    // Resolving the path touches the disk, so it waits until the spelling has failed. A record
    // found by disk path keeps its first spelling, so another spelling of the same file comes this
    // way at each open.
    if (!record || !record->data) {
        on_disk = host_path(converted.c_str());
        if (!record)
            for (int i = 0; i < file_cache_slots; i++)
                if (file_cache[i] && file_cache[i]->data && on_disk == file_cache[i]->host_name) {
                    record = file_cache[i];
                    break;
                }
    }

    if (!record) {
        if (empty_slot >= 0) {
            record = new CachedFile;
            // cfile_close passes this number to free_record, so it must stay equal to the record's
            // index in the table.
            record->slot = empty_slot;
            file_cache[empty_slot] = record;
        } else {
            // No slot is empty here, so every entry can be dereferenced. The search runs from
            // start to the end and then wraps: from 97 it tries 97, 98, 99, then 0 to 96. Only
            // closed records may be taken.
            int start = random_int(file_cache_slots - 1);
            int chosen = -1;
            for (int i = start; i < file_cache_slots && chosen < 0; i++)
                if (!file_cache[i]->in_use)
                    chosen = i;
            for (int i = 0; i < start && chosen < 0; i++)
                if (!file_cache[i]->in_use)
                    chosen = i;
            if (chosen < 0)
                fatal_error("Too many files open at once");
            record = file_cache[chosen];
            // The record object and its slot number are reused. The old host_name stays until a
            // load succeeds, which is why searches by disk path also ask for data.
            give_image(record->data);
            record->data = nullptr;
            record->size = 0;
        }
    }

    if (!record->data) {
        // A record whose load fails stays in its slot without data; its name is
        // kept so that a later open of the same name tries the disk again.
        copy_text(record->name, converted.c_str(), sizeof record->name);
        if (!load_record(record, converted.c_str(), on_disk))
            return nullptr;
    }
    record->position = 0;
    record->eof = 0;
    record->open_count++;
    record->in_use = 1;
    return record;
}

// Copies one item of size bytes, whatever count says, and succeeds if that one item fits. With
// size 4 and count 3 at the start of a 10-byte file, 4 bytes are copied, the position becomes 12
// and the result is true.
bool cfile_read(void *destination, size_t size, size_t count, CachedFile *file)
{
    if (!file || !file->data)
        return false;
    int64_t remaining = static_cast<int64_t>(file->size) - file->position;
    // A position beyond the end counts as nothing remaining. A refused read copies nothing and
    // leaves the position where it was.
    if (file->position < 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(remaining < 0 ? 0 : remaining)) {
        file->eof = 1;
        return false;
    }
    std::memcpy(destination, file->data + file->position, size);
    // The count skips further items without copying them.
    uint64_t advance = static_cast<uint64_t>(size) * (count == 0 ? 1 : count);
    if (count != 0 && advance / count != size)
        advance = std::numeric_limits<uint64_t>::max();
    uint64_t next = static_cast<uint64_t>(file->position) + advance;
    file->position = next > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                         ? std::numeric_limits<int32_t>::max()
                         : static_cast<int32_t>(next);
    return true;
}

// Reading exactly to the last byte does not yet count as the end; a refused read or a position
// beyond size does. Once raised, the flag stays until a seek or a new open.
bool cfile_eof(CachedFile *file)
{
    if (file->position > file->size)
        file->eof = 1;
    return file->eof != 0;
}

// Only whence 1 is relative to the position; any other value counts from the start. Landing on or
// past the end still moves the position but returns false, so seeking to 10 in a 10-byte file
// reports the end at once.
bool cfile_seek(CachedFile *file, int64_t offset, int whence)
{
    int64_t target = whence == 1 ? static_cast<int64_t>(file->position) + offset : offset;
    if (target < 0)
        fatal_error("File seeking error");
    if (target > std::numeric_limits<int32_t>::max())
        target = std::numeric_limits<int32_t>::max();
    file->position = static_cast<int32_t>(target);
    file->eof = file->position >= file->size;
    return !file->eof;
}

bool cfile_seek_to(CachedFile *file, int64_t offset) { return cfile_seek(file, offset, 0); }

int32_t cfile_tell(CachedFile *file) { return file->position; }

void cfile_close(CachedFile *file)
{
    if (!file)
        return;
    if (file->open_count > 0)
        file->open_count--;
    if (file->open_count > 0)
        return;
    file->in_use = 0;
    // The caller's pointer is dead after this for a large file. A small one keeps its record and
    // image, ready for the next open or for eviction.
    if (file->size > file_cache_keep_size)
        free_record(file->slot);
}

// Removes every record that matches by spelling or by disk path. A record still in use ends the
// program, since its holder would be left with a freed image.
void cfile_invalidate(const char *name)
{
    if (!name)
        return;
    std::string converted = with_host_separators(name);
    std::string on_disk = host_path(converted.c_str());
    for (int i = 0; i < file_cache_slots; i++) {
        CachedFile *record = file_cache[i];
        if (!record)
            continue;
        bool same = std::strcmp(record->name, converted.c_str()) == 0 || (record->data && on_disk == record->host_name);
        if (!same)
            continue;
        if (record->in_use)
            fatal_error("Trying to write to an open file");
        free_record(i);
    }
}
