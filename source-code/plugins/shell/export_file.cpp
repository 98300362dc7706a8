/*
 * Turns values into little-endian bytes that gather in memory and reach the disk in blocks of
 * about 64 KiB. The value writers go through bytes(), which does nothing once ok_ is false, so a
 * caller can write without checks and rely on the result of finish(). flushed_ counts the bytes
 * handed to the stream and, with the buffer's size, gives the position by which patch_u32() finds
 * an earlier value. create() must come first, and discard() drops whatever finish() has not
 * completed.
 */
#include "plugins/shell/export_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t buffer_limit = 1 << 16;

// Shifts fix the byte order whatever the host's own: 0x12345678 is stored as 78 56 34 12.
void little_u32(unsigned char *out, uint32_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t float_bits(float value)
{
    uint32_t bits;
    // Copying the bits avoids a cast that would break the aliasing rules; 1.0f gives 0x3F800000.
    std::memcpy(&bits, &value, 4);
    return bits;
}

std::string folder_of(const std::string &path)
{
    // The temporary file shares the target's folder because rename() cannot cross file systems:
    // "a/b.sod" gives "a", "b.sod" gives "." and "/b.sod" gives "/".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside the target that no one else uses.
FILE *create_temporary(const std::string &target, const struct stat *old, std::string &name)
{
    std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 100; attempt++) {
        name = folder + "/.plugin-export-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".part";
        // O_EXCL refuses a name that exists, so the next number is tried; any other error ends the
        // search.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        if (old)
            fchmod(fd, old->st_mode & 07777);  // a replaced file keeps its permissions
        FILE *file = fdopen(fd, "wb");
        if (!file) {
            // A failed fdopen() leaves the descriptor with us.
            close(fd);
            unlink(name.c_str());
        }
        return file;
    }
    return nullptr;
}

}  // namespace

ExportFile::~ExportFile() { discard(); }

bool ExportFile::create(const char *path)
{
    discard();
    target_ = path ? path : "";
    temporary_.clear();
    buffer_.clear();
    buffer_.reserve(buffer_limit);
    flushed_ = 0;
    struct stat status;
    bool exists = !target_.empty() && stat(target_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // temporary_ stays empty here, which tells finish() to skip the rename and discard() to
        // delete nothing.
        file_ = std::fopen(target_.c_str(), "wb");
    } else if (exists) {
        // As when writing in place: a link is written through (the file it
        // names is replaced, the link stays) and a file we may not write is kept.
        if (char *real = realpath(target_.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        if (access(target_.c_str(), W_OK) == 0)
            file_ = create_temporary(target_, &status, temporary_);
    } else if (!target_.empty()) {
        file_ = create_temporary(target_, nullptr, temporary_);
    }
    if (!file_)
        temporary_.clear();
    ok_ = file_ != nullptr;
    return ok_;
}

void ExportFile::bytes(const void *data, size_t size)
{
    if (!ok_ || size == 0)
        return;
    const unsigned char *in = static_cast<const unsigned char *>(data);
    buffer_.insert(buffer_.end(), in, in + size);
    if (buffer_.size() >= buffer_limit)
        flush();
}

void ExportFile::u16(uint16_t value)
{
    unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    bytes(b, 2);
}

void ExportFile::u32(uint32_t value)
{
    unsigned char b[4];
    little_u32(b, value);
    bytes(b, 4);
}

void ExportFile::f32(float value) { u32(float_bits(value)); }

void ExportFile::str16(const char *text)
{
    size_t length = std::strlen(text);
    u16(static_cast<uint16_t>(length));
    bytes(text, length);
}

void ExportFile::str32(const char *text)
{
    size_t length = std::strlen(text);
    u32(static_cast<uint32_t>(length));
    bytes(text, length);
}

void ExportFile::patch_u32(uint64_t offset, uint32_t value)
{
    if (!ok_)
        return;
    unsigned char b[4];
    little_u32(b, value);
    // With 65,540 bytes flushed, offset 65,544 is index 4 of the buffer. A value already written,
    // or split across that edge, is patched in the file after a flush has put all four bytes
    // there.
    if (offset >= flushed_ && offset + 4 <= position()) {
        std::memcpy(&buffer_[static_cast<size_t>(offset - flushed_)], b, 4);
        return;
    }
    if (!flush() || offset + 4 > flushed_ || fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fwrite(b, 1, 4, file_) != 4 || fseeko(file_, 0, SEEK_END) != 0)
        ok_ = false;
}

void ExportFile::patch_f32(uint64_t offset, float value) { patch_u32(offset, float_bits(value)); }

bool ExportFile::flush()
{
    if (ok_ && !buffer_.empty()) {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
            ok_ = false;
        flushed_ += buffer_.size();
        buffer_.clear();
    }
    return ok_;
}

bool ExportFile::finish()
{
    if (!file_)
        return false;
    flush();
    // Closing can still write data, so it comes before the rename and its failure counts.
    if (std::fclose(file_) != 0)
        ok_ = false;
    file_ = nullptr;
    if (ok_ && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0)
        ok_ = false;
    // Forgetting the name keeps discard() from unlinking it after success.
    if (ok_)
        temporary_.clear();
    discard();
    return ok_;
}

void ExportFile::discard()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
        ok_ = false;
    }
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}
