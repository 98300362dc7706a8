/*
 * Finds texture names, places readers over cached model files and writes model files through a
 * temporary that replaces its target. A writer is built, filled, closed and committed in that
 * order. Its first failed write sets ok_ to false, later writes are dropped, and close reports the
 * error. Writers also stand in the shared list open_writers until destroyed, so that a failure in
 * one cleans up after them all.
 */
#include "objects/model_io.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/trace.h"
#include "graphics/prompts.h"
#include "objects/texture_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

const char *resolve_texture_or_bare_name(const char *name, const char *model_path, bool probe)
{
    const char *found = resolve_texture_file(name, model_path, probe);
    if (std::strcmp(found, "default") != 0)
        return found;
    // The later separator of either kind wins: "models/ship\hull.tga" gives "hull.tga". A name
    // without one is tried again whole.
    const char *bare = std::strrchr(name, '/');
    const char *back = std::strrchr(name, '\\');
    if (back && (!bare || back > bare))
        bare = back;
    bare = bare ? bare + 1 : name;
    found = resolve_texture_file(bare, model_path, probe);
    if (std::strcmp(found, "default") == 0)
        tracef("--> Completely failed on %s\n", bare);
    return found;
}

CachedFile *open_model_file(const char *path)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        fatal_error("Object file not found");
    return file;
}

void refuse_model_file(CachedFile *file, const char *message)
{
    cfile_close(file);
    prompt_number(message);
}

void past_the_end() { fatal_error("End of file unexpectedly reached"); }

ByteReader reader_at(const CachedFile *file, int64_t offset)
{
    ByteReader in(file->data, static_cast<size_t>(file->size));
    // The sign is tested before the cast, which would turn a negative offset into a huge one.
    if (offset < 0 || !in.seek(static_cast<uint64_t>(offset)))
        past_the_end();
    return in;
}

std::string program_folder()
{
    char self[1024];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return std::string();
    std::string path(self, static_cast<size_t>(length));
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string image_path_for_output(const char *image_path, const std::string &output_path)
{
    std::string image(image_path ? image_path : "");
    if (image.empty())
        return image;  // a texture without a picture
    size_t cut = output_path.find_last_of("/\\");
    size_t folder = cut == std::string::npos ? 0 : cut + 1;
    // For output "out/ship.obj" folder is 4, so "out/hull.tga" becomes "hull.tga". An output
    // without a folder gives 0, which matches any image and leaves it unchanged.
    if (image.size() >= folder && image.compare(0, folder, output_path, 0, folder) == 0)
        return image.substr(folder);
    if (!image.empty() && (image[0] == '/' || image[0] == '\\'))
        return image;
    // A drive letter, as in "C:", also counts as absolute.
    if (image.size() > 1 && image[1] == ':')
        return image;
    return program_folder() + image;
}

namespace {

// The writers not yet committed, whose temporary files an error removes.
std::vector<ModelFileWriter *> open_writers;

}  // namespace

ModelFileWriter::ModelFileWriter(const char *path) : target_(host_path(path))
{
    cfile_invalidate(path);
    // mkstemp fills in the six X in place, hence the writable, zero-terminated copy. Staying in
    // the target's folder lets rename replace the target without crossing file systems.
    std::string pattern = target_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        fatal_error("Error opening file for writing");
    temporary_ = name.data();
    // Listed before fdopen, so that fail also removes this temporary file if fdopen fails.
    open_writers.push_back(this);
    file_ = fdopen(descriptor, "wb");
    if (!file_) {
        ::close(descriptor);
        fail("Error opening file for writing");
    }
}

ModelFileWriter::~ModelFileWriter()
{
    if (file_)
        std::fclose(file_);
    // The name is empty after a commit or a failure, which leaves nothing to remove.
    if (!temporary_.empty())
        std::remove(temporary_.c_str());
    for (size_t i = 0; i < open_writers.size(); i++)
        if (open_writers[i] == this)
            open_writers.erase(open_writers.begin() + static_cast<long>(i));
}

void ModelFileWriter::fail(const char *message)
{
    // Clearing each handle and name keeps a destructor that runs later from closing or removing
    // twice.
    for (ModelFileWriter *writer : open_writers) {
        if (writer->file_)
            std::fclose(writer->file_);
        writer->file_ = nullptr;
        if (!writer->temporary_.empty())
            std::remove(writer->temporary_.c_str());
        writer->temporary_.clear();
    }
    open_writers.clear();
    fatal_error(message);
}

void ModelFileWriter::bytes(const void *data, size_t size)
{
    // The size test lets field pass a null text with length 0.
    if (ok_ && size && std::fwrite(data, 1, size, file_) != size)
        ok_ = false;
}

void ModelFileWriter::zeros(size_t count)
{
    static const unsigned char none[64] = {};
    while (count) {
        size_t n = count < sizeof none ? count : sizeof none;
        bytes(none, n);
        count -= n;
    }
}

void ModelFileWriter::u16(uint16_t v)
{
    // Low byte first on any host: 0x1234 is written as 34 12.
    unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    bytes(b, 2);
}

void ModelFileWriter::u32(uint32_t v)
{
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    bytes(b, 4);
}

void ModelFileWriter::f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
}

void ModelFileWriter::field(const char *text, size_t size)
{
    size_t length = text ? std::strlen(text) : 0;
    // At least one zero always ends the field, so size must be 1 or more: with size 8, "hull" gets
    // four zeros and a longer text keeps 7 characters.
    if (length > size - 1)
        length = size - 1;
    bytes(text, length);
    zeros(size - length);
}

void ModelFileWriter::print(const char *format, ...)
{
    if (!ok_)
        return;
    va_list arguments;
    va_start(arguments, format);
    if (std::vfprintf(file_, format, arguments) < 0)
        ok_ = false;
    va_end(arguments);
}

void ModelFileWriter::close()
{
    if (!file_)
        return;
    FILE *file = file_;
    // Cleared first, so that fail does not close it again and a second close returns at once.
    // Buffered data may reach the disk only in fclose, so its result counts as a write error too.
    file_ = nullptr;
    bool closed = std::fclose(file) == 0;
    if (!ok_ || !closed)
        fail("Error writing object file");
}

void ModelFileWriter::commit()
{
    close();
    // mkstemp makes the file readable by its owner only; a model file is
    // readable like any other the user writes.
    mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old one is put back at once. A mask of 022
    // gives mode 0644.
    umask(mask);
    chmod(temporary_.c_str(), 0666 & ~mask);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail("Error writing object file");
    temporary_.clear();
}

int ModelFileWriter::finish()
{
    commit();
    return 0;
}
