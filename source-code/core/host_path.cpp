/*
 * Resolves paths from data files to what is really on disk. host_path returns the path at once if
 * it exists as written; otherwise it walks the parts from left to right, and find_in_folder
 * supplies the real spelling of each part that is not there exactly. Folder listings are shared
 * between calls behind a mutex, so repeated misses in one folder need not read it again. The
 * remaining functions build on host_path or check its result.
 */
#include "core/host_path.h"

#include "core/trace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

// One folder's entry names, sorted, with the modification time the folder had when they were read.
struct FolderListing {
    struct timespec modified;
    std::vector<std::string> names;
};

// Guards listings, and is held while a folder is read as well as while it is searched.
std::mutex listing_mutex;
std::map<std::string, FolderListing> listings;

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Folds only the letters A to Z: "Ship.MDL" equals "ship.mdl", while accented letters must match
// byte for byte.
bool same_ignoring_case(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return true;
}

// The entry of folder whose name equals part without regard to case, or empty.
std::string find_in_folder(const std::string &folder, const std::string &part)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::string();

    std::lock_guard<std::mutex> lock(listing_mutex);
    FolderListing &listing = listings[folder];
    // An empty list is read again at each call, which covers both a folder seen for the first time
    // and one that could not be opened.
    if (listing.names.empty() || listing.modified.tv_sec != info.st_mtim.tv_sec ||
        listing.modified.tv_nsec != info.st_mtim.tv_nsec) {
        listing.names.clear();
        listing.modified = info.st_mtim;
        if (DIR *dir = ::opendir(folder.c_str())) {
            while (struct dirent *entry = ::readdir(dir))
                listing.names.push_back(entry->d_name);
            ::closedir(dir);
        }
        // Sorted, so that two names differing only in case resolve the same way every run.
        std::sort(listing.names.begin(), listing.names.end());
    }
    // The first match in byte order wins, and capitals sort first: with "Map.txt" and "map.txt" on
    // disk, "MAP.TXT" gives "Map.txt".
    for (const std::string &name : listing.names)
        if (same_ignoring_case(name, part))
            return name;
    return std::string();
}

}  // namespace

// With "data/ships/A.mdl" on disk, "Data\Ships\a.mdl" resolves to "data", then "data/ships", then
// the full name. Each part is looked up inside the folder already resolved, so the order cannot
// change.
std::string host_path(const char *path)
{
    if (!path)
        return std::string();
    std::string converted(path);
    std::replace(converted.begin(), converted.end(), '\\', '/');
    if (converted.empty() || exists(converted))
        return converted;

    std::string resolved;
    size_t start = 0;
    if (converted[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= converted.size()) {
        size_t end = converted.find('/', start);
        if (end == std::string::npos)
            end = converted.size();
        std::string part = converted.substr(start, end - start);
        bool last = end >= converted.size();

        // Empty parts come from doubled separators and are dropped, so "a//b" becomes "a/b".
        if (!part.empty()) {
            std::string candidate = resolved.empty() || resolved == "/" ? resolved + part : resolved + "/" + part;
            if (part == "." || part == ".." || exists(candidate)) {
                resolved = candidate;
            } else {
                std::string found = find_in_folder(resolved.empty() ? std::string(".") : resolved, part);
                if (found.empty()) {
                    // Nothing on disk answers: keep the rest as written.
                    std::string rest = converted.substr(start);
                    return resolved.empty() ? rest : (resolved == "/" ? resolved + rest : resolved + "/" + rest);
                }
                resolved = resolved.empty() || resolved == "/" ? resolved + found : resolved + "/" + found;
            }
        }
        if (last)
            break;
        start = end + 1;
    }
    // The walk loses a trailing separator, so it is put back here, but not doubled when the result
    // is the root itself.
    if (converted.back() == '/' && (resolved.empty() || resolved.back() != '/'))
        resolved += '/';
    return resolved;
}

// A size of zero or less leaves the buffer untouched; otherwise the text always ends in a zero.
char *host_path_into(const char *path, char *out, int size)
{
    if (size <= 0)
        return out;
    std::string resolved = host_path(path);
    std::snprintf(out, size, "%s", resolved.c_str());
    return out;
}

static void copy_text_into(char *out, const std::string &text, size_t size) { std::snprintf(out, size, "%s", text.c_str()); }

bool is_regular_file(const std::string &host)
{
    struct stat info;
    return ::stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void trace_resolved_path(const char *what, const char *path)
{
    if (!path || !path[0])
        return;
    std::string converted = host_path(path);
    bool climbs = converted[0] == '/';
    // Counts ".." only as a whole part between separators or at either end: "maps/../x" qualifies,
    // "a..b" does not.
    for (size_t at = 0; !climbs && (at = converted.find("..", at)) != std::string::npos; at += 2)
        climbs = (at == 0 || converted[at - 1] == '/') && (at + 2 == converted.size() || converted[at + 2] == '/');
    if (!climbs)
        return;
    // A file not there yet (a new saved game) is shown as it is spelled.
    char resolved[PATH_MAX];
    if (!::realpath(converted.c_str(), resolved))
        copy_text_into(resolved, converted, sizeof resolved);
    tracef("%s %s resolves to %s\n", what, path, resolved);
}

void host_path_forget_listings()
{
    std::lock_guard<std::mutex> lock(listing_mutex);
    listings.clear();
}
