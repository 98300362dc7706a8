/*
 * Resolves a save path to the file its links end at, then hands out a descriptor on a hidden
 * neighbour of it, or on the target itself when that exists but is not a regular file. One
 * SafeSave carries the paths, the descriptor and the error text through the steps: begin or open,
 * then the writing, then the close, and last the commit. The commit comes last because its rename
 * makes the new data visible under the target's name.
 */
#include "core/safe_save.h"

#include "core/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

std::string folder_of(const std::string &path)
{
    size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        return ".";
    // For "/a" the cut is 0 and substr would give an empty folder, so the root is named outright.
    return cut == 0 ? "/" : path.substr(0, cut);
}

// The file a chain of links ends at (the path itself when it is no link).
std::string follow_links(std::string path)
{
    // The limit ends a ring of links; the path reached after 16 hops is then used as it is.
    for (int hops = 0; hops < 16; hops++) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0)
            return path;
        target[length] = '\0';
        // A relative link counts from its own folder: "/a/b" pointing to "c" gives "/a/c".
        path = target[0] == '/' ? std::string(target) : folder_of(path) + "/" + target;
    }
    return path;
}

bool fail(SafeSave &save, const char *what)
{
    // Reads errno, so nothing that may change it can come between the failed call and this.
    save.error = std::string(what) + " " + save.written + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool safe_save_begin(SafeSave &save, const char *path)
{
    save = SafeSave();
    save.target = follow_links(host_path(path));
    save.written = save.target;
    struct stat info;
    bool exists = ::stat(save.target.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return fail(save, "Cannot write");
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // Never wait for a reader: a pipe nobody reads is a failure, not a hang.
        save.in_place = true;
        save.fd = ::open(save.target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (save.fd < 0)
            return fail(save, "Cannot open");
        ::fcntl(save.fd, F_SETFL, ::fcntl(save.fd, F_GETFL) & ~O_NONBLOCK);
        return true;
    }

    std::string name = save.target.substr(save.target.rfind('/') + 1);
    // The same folder means the same file system, which rename needs: "/d/m.sod" is written as
    // "/d/.m.sod." plus six characters that mkstemp fills in.
    std::string pattern = folder_of(save.target) + "/." + name + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    save.fd = ::mkstemp(buffer.data());
    save.written = buffer.data();
    if (save.fd < 0)
        return fail(save, "Cannot create");
    // The new file gets the old one's permissions, or those of any new file.
    mode_t mode = exists ? info.st_mode & 07777 : 0;
    if (!exists) {
        // umask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // mode 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(save.fd, mode);
    return true;
}

FILE *safe_save_open(SafeSave &save, const char *path)
{
    if (!safe_save_begin(save, path))
        return nullptr;
    FILE *file = ::fdopen(save.fd, "wb");
    if (!file) {
        fail(save, "Cannot write");
        ::close(save.fd);
        save.fd = -1;
        safe_save_commit(save, false);
    }
    return file;
}

bool safe_save_close(SafeSave &save, FILE *file)
{
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (!ok)
        fail(save, "Cannot write");
    // Synced before the rename, so that the target's name does not pass to data still waiting to
    // reach the disk.
    if (ok && !save.in_place && ::fsync(::fileno(file)) != 0)
        ok = fail(save, "Cannot write");
    if (std::fclose(file) != 0 && ok)
        ok = fail(save, "Cannot close");
    save.fd = -1;
    return ok;
}

bool safe_save_commit(SafeSave &save, bool written_ok)
{
    if (save.in_place)
        return written_ok;
    if (written_ok && ::rename(save.written.c_str(), save.target.c_str()) == 0)
        return true;
    // The error is recorded before unlink, which could overwrite errno.
    if (written_ok)
        fail(save, "Cannot rename");
    ::unlink(save.written.c_str());
    return false;
}
