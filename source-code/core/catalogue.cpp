/*
 * Answers a key by scanning the lines of key-value files, falling back from a file to its
 * includes. cat_string, cat_int and cat_float walk the chain file by file, then read the last key
 * in the file reached: scan_catalogue_text tries the file's cached bytes first, search_includes
 * comes second. Results pass through static buffers that nested calls overwrite, so the lookups
 * copy file and key into locals before they read anything. The writers drop the cached file, edit
 * a copy and let it replace the file only after the new value reads back.
 */
#include "core/catalogue.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/safe_save.h"
#include "core/text.h"
#include "core/trace.h"

#include <allegro.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// text_get_string hands out this buffer, and search_includes passes the same pointer up through
// its recursion. Any further scan that finds a value overwrites it, so a caller copies it before
// the next lookup.
char scanner_value[1024];
char per_file_value[512];
char include_result[512];
char chain_file[512];
char chain_last_key[512];
char chain_value[512];

// Bounds on the two kinds of recursion that data can make endless: includes that
// include themselves, and "$$" indirections that lead back to themselves.
const int max_include_depth = 16;
const int max_indirection_depth = 8;
// Counts the nested cat_string calls now running, not the calls made so far: it is raised before a
// "$$" step and lowered after it, so it is back at 0 when the outermost call returns.
int indirection_depth = 0;

// Folds only ASCII a to z: 'a' (97) becomes 'A' (65), and other bytes stay as they are. Both sides
// of a comparison must go through it.
int fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

bool is_value_separator(unsigned char c) { return c == ' ' || c == '=' || c == '\r' || c == '\n'; }

// Lines of a file that begin with the prefix (letters folded as keys are).
int32_t count_lines_starting(const char *file, const char *prefix)
{
    CachedFile *handle = cfile_open(file);
    if (!handle)
        return 0;
    const char *data = reinterpret_cast<const char *>(handle->data);
    int32_t size = handle->size, lines = 0;
    size_t prefix_length = std::strlen(prefix);
    for (int32_t start = 0; start < size;) {
        // Checked before any byte is compared, so that a short last line is not read past the end
        // of the data.
        bool match = static_cast<size_t>(size - start) >= prefix_length;
        for (size_t i = 0; match && i < prefix_length; i++)
            match = fold(static_cast<unsigned char>(data[start + i])) == fold(static_cast<unsigned char>(prefix[i]));
        if (match)
            lines++;
        const void *end = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
        // A last line without a newline moves start to size, which ends the loop.
        start = end ? static_cast<int32_t>(static_cast<const char *>(end) - data) + 1 : size;
    }
    cfile_close(handle);
    return lines;
}

// The include entries of one file ("dr_<i>_include", "dr_<i>_start",
// "dr_<i>_length"), each read as the line scanner reads it (the first line of
// a key that has a value holds) but all in one pass: a file of thousands of
// includes is read once per search, not three times per include.
class IncludeEntries {
public:
    explicit IncludeEntries(const char *file)
    {
        CachedFile *handle = cfile_open(file);
        if (!handle)
            return;
        const char *data = reinterpret_cast<const char *>(handle->data);
        int32_t size = handle->size;
        char value[1024];
        for (int32_t start = 0; start < size;) {
            const void *newline = std::memchr(data + start, '\n', static_cast<size_t>(size - start));
            int32_t end = newline ? static_cast<int32_t>(static_cast<const char *>(newline) - data) : size;
            // The key is the text up to the first blank or "=". For "dr_0_start = 4" it is
            // "dr_0_start", stored folded as "DR_0_START"; text() folds its argument in the same
            // way, so the two meet in the map.
            int32_t key_end = start;
            while (key_end < end && data[key_end] != ' ' && data[key_end] != '=')
                key_end++;
            std::string key = folded(data + start, key_end - start);
            // The scan gets this one line only, so a value cannot be taken from a later line. A
            // line without a usable value is not stored, which leaves the key open for a later
            // line.
            if (key.compare(0, 3, "DR_") == 0 && entries_.find(key) == entries_.end() &&
                scan_catalogue_text(data + start, end - start, key.c_str(), value, sizeof value))
                entries_[key] = value;
            start = end + 1;
        }
        cfile_close(handle);
    }
    const char *text(const char *key, const char *fallback) const
    {
        auto found = entries_.find(folded(key, static_cast<int32_t>(std::strlen(key))));
        // The pointer belongs to the map and lasts as long as this object; search_includes copies
        // the file name out of it.
        return found == entries_.end() ? fallback : found->second.c_str();
    }
    int32_t number(const char *key, int32_t fallback) const
    {
        const char *value = text(key, nullptr);
        return value ? text_to_int(value) : fallback;
    }

private:
    static std::string folded(const char *text, int32_t length)
    {
        std::string out(text, static_cast<size_t>(length));
        for (char &c : out)
            c = static_cast<char>(fold(static_cast<unsigned char>(c)));
        return out;
    }
    std::map<std::string, std::string> entries_;
};

// One lookup visits each include file once: files that include each other, or
// themselves several times, would otherwise be searched over and over.
const char *search_includes(const char *file, const char *key, int32_t start_default, int32_t length_default,
                            int depth, std::vector<std::string> &visited)
{
    // The first call runs at depth 0, so files are searched at depths 0 to 15 and the chain of
    // includes is cut at 16.
    if (depth >= max_include_depth)
        return "";
    // Keys are built in local buffers: the caller's key may live in a shared join buffer.
    char include_file[512], dr_key[64], wildcard[1024];
    // The count is read from the file and may be far too large: with dr_includes = 1000 and 7
    // lines that begin with "dr_", the loop runs 7 times at most.
    int32_t count = text_get_int(file, "dr_includes", 0);
    // Every include needs a "dr_<i>_include" line of its own, so no more can be
    // searched than the file has "dr_" lines.
    if (count > 0)
        count = std::min(count, count_lines_starting(file, "dr_"));
    int key_length = static_cast<int>(std::strlen(key));
    IncludeEntries entries(count > 0 ? file : "");
    for (int32_t i = 0; i < count; i++) {
        std::snprintf(dr_key, sizeof dr_key, "dr_%d_include", i);
        copy_text(include_file, entries.text(dr_key, ""), sizeof include_file);
        std::snprintf(dr_key, sizeof dr_key, "dr_%d_start", i);
        // An include without a range of its own takes the one handed down from the file that
        // includes it; cat_file_lookup starts the search with 0 and 0.
        int32_t start = entries.number(dr_key, start_default);
        std::snprintf(dr_key, sizeof dr_key, "dr_%d_length", i);
        int32_t length = entries.number(dr_key, length_default);
        if (!include_file[0])
            continue;
        // Names are compared as written, so two spellings of one path count as two files. The
        // depth limit still ends a cycle made of such names.
        if (std::find(visited.begin(), visited.end(), include_file) != visited.end())
            continue;
        visited.push_back(include_file);

        // The order sets which value wins: the include's own line for the key, then its wildcard
        // line, then its own includes, and only then the next include of this file.
        const char *value = text_get_string(include_file, key, "");
        if (*value)
            return value;

        // A range outside the key has no wildcard form; it is skipped.
        if (start >= 0 && length >= 0 && static_cast<int64_t>(start) + length <= key_length) {
            std::snprintf(wildcard, sizeof wildcard, "%.*s??%s", start, key, key + start + length);
            value = text_get_string(include_file, wildcard, "");
            if (*value)
                return value;
        }

        value = search_includes(include_file, key, start, length, depth + 1, visited);
        if (*value)
            return value;
    }
    return "";
}

// Tells a path from other text by its shape: a dot fourth from the end, as in "data\a.cat", or a
// slash or backslash at the end. cat_string turns backslashes into slashes only in such values.
bool is_converted_path(const char *value)
{
    size_t length = std::strlen(value);
    if (length == 0)
        return false;
    return (length >= 4 && value[length - 4] == '.') || value[length - 1] == '\\' || value[length - 1] == '/';
}

const char *chain_key(int index, const char *const keys[8]) { return keys[index] ? keys[index] : ""; }

// The first key counts even when it is empty, so the result is 1 to 8 and n - 1 is a valid index
// for the last key.
int chain_length(const char *const keys[8])
{
    int n = 1;
    while (n < 8 && keys[n] && keys[n][0])
        n++;
    return n;
}

// Each answer becomes the file for the next key. For ("text", "general", "display") cat_string
// passes n = 2: the root catalogue gives the file for "text", that file gives the one for
// "general", and "display" is left for the caller to read there.
const char *walk_chain(int n, const char *const keys[8])
{
    char file[512];
    copy_text(file, current_catalogue, sizeof file);
    for (int i = 0; i < n && i < 8; i++)
        copy_text(file, cat_file_lookup(file, chain_key(i, keys)), sizeof file);
    copy_text(chain_file, file, sizeof chain_file);
    return chain_file;
}

}  // namespace

// Compares the key from the start of each line and gives up on the line at the first difference.
// When the key is found without a usable value, the search goes on in the following lines; value
// is written only on success.
bool scan_catalogue_text(const char *data, int32_t size, const char *key, char *value, int value_size)
{
    int32_t key_length = static_cast<int32_t>(std::strlen(key));
    int32_t matched = 0;
    bool failed = false;
    for (int32_t i = 0; i < size; i++) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n') {
            matched = 0;
            failed = false;
            continue;
        }
        if (failed)
            continue;
        if (matched < key_length) {
            if (fold(c) == fold(static_cast<unsigned char>(key[matched])))
                matched++;
            else
                failed = true;
            // The character after the key is judged on the next turn, so "speed" does not match a
            // line that begins with "speedy".
            continue;
        }
        // The whole key matched: it must be followed by a blank or "=", and the value
        // starts at the first of the next three positions that is not a separator.
        failed = true;
        if (c != ' ' && c != '=')
            continue;
        int32_t start = -1;
        // For "speed = 12" the blank is at position 5, so 6, 7 and 8 are tried and the value
        // starts at 8. With two blanks before the "=", all three are separators and the line gives
        // no value.
        for (int32_t p = i + 1; p <= i + 3 && p < size; p++)
            if (!is_value_separator(static_cast<unsigned char>(data[p]))) {
                start = p;
                break;
            }
        if (start < 0)
            continue;
        int32_t end = start;
        while (end < size && data[end] != '\n')
            end++;
        // Drops the carriage return of a CRLF line end, which would otherwise become part of the
        // value.
        if (end > start && data[end - 1] == '\r')
            end--;
        int32_t length = end - start;
        if (length > value_size - 1)
            length = value_size - 1;
        std::memcpy(value, data + start, static_cast<size_t>(length));
        value[length] = '\0';
        return true;
    }
    return false;
}

const char *text_get_string(const char *file, const char *key, const char *default_value)
{
    CachedFile *handle = cfile_open(file);
    if (!handle)
        return default_value;
    bool found = scan_catalogue_text(reinterpret_cast<const char *>(handle->data), handle->size, key,
                                     scanner_value, sizeof scanner_value);
    cfile_close(handle);
    // The handle is closed by now; the result stays valid because the scan copied the value out of
    // the cached data.
    return found ? scanner_value : default_value;
}

int32_t text_get_int(const char *file, const char *key, int32_t default_value)
{
    // The default goes through text too, so a found value and the default are converted by the
    // same call.
    return text_to_int(text_get_string(file, key, int_to_text(default_value)));
}

float text_get_float(const char *file, const char *key, float default_value)
{
    return text_to_float(text_get_string(file, key, float_to_text(default_value)));
}

const char *cat_search_includes(const char *file, const char *key, int32_t start, int32_t length)
{
    // Copied because the arguments may point into the static result buffers, which the scans below
    // overwrite.
    char file_copy[512], key_copy[1024];
    copy_text(file_copy, file, sizeof file_copy);
    copy_text(key_copy, key, sizeof key_copy);
    // The starting file counts as visited, so an include that leads back to it is skipped.
    std::vector<std::string> visited{file_copy};
    copy_text(include_result, search_includes(file_copy, key_copy, start, length, 0, visited), sizeof include_result);
    return include_result;
}

const char *cat_file_lookup(const char *file, const char *key)
{
    char file_copy[512], key_copy[1024], value[512];
    copy_text(file_copy, file, sizeof file_copy);
    copy_text(key_copy, key, sizeof key_copy);
    copy_text(value, text_get_string(file_copy, key_copy, ""), sizeof value);
    // An empty answer means absent here, so the includes are asked next; a value in the file
    // itself wins over them.
    if (!value[0]) {
        include_result[0] = '\0';
        copy_text(value, cat_search_includes(file_copy, key_copy, 0, 0), sizeof value);
    }
    copy_text(per_file_value, value, sizeof per_file_value);
    return per_file_value;
}

namespace {

// The numeric lookups: a value of 0 counts as absent, and the includes are searched.
template <typename Number>
Number numeric_lookup(const char *file, const char *key, Number (*read)(const char *, const char *, Number),
                      Number (*convert)(const char *))
{
    char file_copy[512], key_copy[1024];
    copy_text(file_copy, file, sizeof file_copy);
    copy_text(key_copy, key, sizeof key_copy);
    // Because 0 counts as absent, a file cannot override an include with 0: "lights = 0" here and
    // "lights = 5" in an include give 5.
    Number value = read(file_copy, key_copy, 0);
    if (value == 0) {
        include_result[0] = '\0';
        value = convert(cat_search_includes(file_copy, key_copy, 0, 0));
    }
    return value;
}

}  // namespace

int32_t cat_file_int(const char *file, const char *key) { return numeric_lookup<int32_t>(file, key, text_get_int, text_to_int); }

float cat_file_float(const char *file, const char *key)
{
    return numeric_lookup<float>(file, key, text_get_float, text_to_float);
}

const char *cat_prefixed_string(const char *file, const char *prefix, const char *key)
{
    char joined[1024];
    // The joined key is copied to a local at once, since concat2 builds it in a buffer that other
    // calls share.
    copy_text(joined, concat2(prefix, key), sizeof joined);
    return cat_file_lookup(file, joined);
}

int32_t cat_prefixed_int(const char *file, const char *prefix, const char *key)
{
    char joined[1024];
    copy_text(joined, concat2(prefix, key), sizeof joined);
    return cat_file_int(file, joined);
}

float cat_prefixed_float(const char *file, const char *prefix, const char *key)
{
    char joined[1024];
    copy_text(joined, concat2(prefix, key), sizeof joined);
    return cat_file_float(file, joined);
}

int key_chain_length(const char *k1, const char *k2, const char *k3, const char *k4, const char *k5,
                     const char *k6, const char *k7, const char *k8)
{
    const char *keys[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    return chain_length(keys);
}

const char *cat_walk_chain(int n, const char *k1, const char *k2, const char *k3, const char *k4, const char *k5,
                           const char *k6, const char *k7, const char *k8)
{
    const char *keys[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    return walk_chain(n, keys);
}

const char *cat_string(const char *k1, const char *k2, const char *k3, const char *k4, const char *k5,
                       const char *k6, const char *k7, const char *k8)
{
    const char *keys[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    int n = chain_length(keys);
    copy_text(chain_last_key, chain_key(n - 1, keys), sizeof chain_last_key);
    // The last key is copied before the walk, because a key may itself be the result of an earlier
    // lookup and the walk overwrites those buffers.
    char last_key[512], file[512];
    copy_text(last_key, chain_last_key, sizeof last_key);
    copy_text(file, walk_chain(n - 1, keys), sizeof file);
    copy_text(chain_value, cat_file_lookup(file, last_key), sizeof chain_value);

    if (is_converted_path(chain_value))
        for (char *c = chain_value; *c; c++)
            if (*c == '\\')
                *c = '/';

    // A value "$$title" stands for the answer of ("text", "text_map", "title"). The inner call
    // leaves that answer in chain_value, so its return value is not needed. Eight such steps are
    // followed; a ninth gives an empty text.
    if (chain_value[0] == '$' && chain_value[1] == '$') {
        if (indirection_depth >= max_indirection_depth) {
            chain_value[0] = '\0';
            return chain_value;
        }
        char rest[512];
        copy_text(rest, chain_value + 2, sizeof rest);
        indirection_depth++;
        cat_string("text", "text_map", rest);
        indirection_depth--;
    }
    return chain_value;
}

// Walks like cat_string, but the last value goes straight to the number conversion: no path
// conversion and no "$$" step.
int32_t cat_int(const char *k1, const char *k2, const char *k3, const char *k4, const char *k5, const char *k6,
                const char *k7, const char *k8)
{
    const char *keys[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    int n = chain_length(keys);
    char last_key[512], file[512];
    copy_text(last_key, chain_key(n - 1, keys), sizeof last_key);
    copy_text(file, walk_chain(n - 1, keys), sizeof file);
    return cat_file_int(file, last_key);
}

float cat_float(const char *k1, const char *k2, const char *k3, const char *k4, const char *k5, const char *k6,
                const char *k7, const char *k8)
{
    const char *keys[8] = {k1, k2, k3, k4, k5, k6, k7, k8};
    int n = chain_length(keys);
    char last_key[512], file[512];
    copy_text(last_key, chain_key(n - 1, keys), sizeof last_key);
    copy_text(file, walk_chain(n - 1, keys), sizeof file);
    return cat_file_float(file, last_key);
}

namespace {

bool write_all(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if 4,096 of 10,000 are taken, the next call
        // starts at offset 4,096.
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The library's writer rewrites the whole file: it works on a copy beside the
// file, which replaces the file only when every line was written and reads back.
bool write_catalogue_key(const char *file, const char *key, const char *value)
{
    char file_copy[512];
    copy_text(file_copy, file, sizeof file_copy);
    // Dropped from the cache first, so that later lookups read the file again and not the old
    // bytes.
    cfile_invalidate(file_copy);
    SafeSave save;
    if (!safe_save_begin(save, file_copy)) {
        tracef("%s not written: %s\n", file_copy, save.error.c_str());
        return false;
    }
    // The writer reads the whole file first: a device would never end.
    if (save.in_place) {
        ::close(save.fd);
        tracef("%s not written: not a regular file\n", file_copy);
        return false;
    }
    std::ifstream in(save.target, std::ios::binary);
    std::string old_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool copied = write_all(save.fd, old_text);
    // close runs even when the copy failed, so the descriptor is not leaked. Its result counts
    // too, because a write error may show only there.
    bool ok = ::close(save.fd) == 0 && copied;
    save.fd = -1;
    if (ok) {
        set_config_file(save.written.c_str());
        set_config_string(nullptr, key, value);
        // The writer reports nothing: a failed write shows in errno, and what
        // was written must read back.
        errno = 0;
        flush_config_file();
        ok = errno == 0;
        if (ok) {
            std::ifstream in(save.written, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            char back[1024];
            // The comparison is exact: a value over 1,023 characters reads back cut, differs, and
            // the write is reported as failed.
            ok = scan_catalogue_text(text.data(), static_cast<int32_t>(text.size()), key, back, sizeof back) &&
                 std::strcmp(back, value) == 0;
        }
    }
    // A value that reads back wrong leaves errno at 0, so EIO stands in to give the trace line a
    // reason.
    if (!ok && save.error.empty())
        save.error = std::string("the settings writer failed: ") + std::strerror(errno ? errno : EIO);
    bool replaced = safe_save_commit(save, ok);
    // The library still points at the working copy; this moves it to the real file whether or not
    // the save succeeded.
    set_config_file(save.target.c_str());
    if (!replaced)
        tracef("%s not written: %s\n", file_copy, save.error.c_str());
    return replaced;
}

}  // namespace

bool cat_file_write_string(const char *file, const char *key, const char *value)
{
    return write_catalogue_key(file, key, value);
}

bool cat_file_write_int(const char *file, const char *key, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return write_catalogue_key(file, key, text);
}
