// The file an export writes: little-endian values through a buffer, with every
// write, seek and the close checked (a sticky failure flag). A regular file is
// written under a temporary name beside the target (beside the file a link
// names) and takes the target's name only when complete, so a failed export
// leaves no half file and keeps the old one; an existing file we may not write
// is refused, as writing it in place would be; any other target (a device, a
// pipe, a folder) is opened as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ExportFile {
public:
    ExportFile() = default;
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;
    ~ExportFile();  // an unfinished file is removed

    // false when the file cannot be created.
    bool create(const char *path);
    bool ok() const { return ok_; }
    uint64_t position() const { return flushed_ + buffer_.size(); }

    void bytes(const void *data, size_t size);
    void u8(uint8_t value) { bytes(&value, 1); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void f32(float value);
    // A text of its length's width in front: str16 (u16) or a counted string (u32).
    void str16(const char *text);
    void str32(const char *text);

    // Overwrites a value written earlier (a placeholder).
    void patch_u32(uint64_t offset, uint32_t value);
    void patch_f32(uint64_t offset, float value);

    // Writes out, closes and puts the file in its place; false on any failure,
    // and then nothing is left under a new name.
    bool finish();

private:
    bool flush();
    void discard();

    FILE *file_ = nullptr;
    std::string target_, temporary_;
    std::vector<unsigned char> buffer_;
    uint64_t flushed_ = 0;
    bool ok_ = false;
};
