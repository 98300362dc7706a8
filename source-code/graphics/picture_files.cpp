// Pictures in and out: every picture reaches the library's readers only after
// its header's size is checked, and is written to a file that replaces the old
// one only when the whole picture was written.
#include "graphics/draw2d.h"
#include "graphics/image_loaders.h"

#include "core/engine.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/safe_save.h"
#include "core/trace.h"

#include <allegro.h>
#include <loadpng.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string extension_of(const std::string &path)
{
    size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string extension = path.substr(dot + 1);
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
uint32_t le32(const unsigned char *p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint32_t be32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3];
}

// The size a header declares, read as the library's reader of that type reads
// it; false when the header is not there (the reader then fails on its own).
bool declared_size(const std::string &type, const unsigned char *h, size_t got, long long &w, long long &h_out)
{
    if (type == "png") {
        static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (got < 24 || std::memcmp(h, signature, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0)
            return false;
        w = be32(h + 16), h_out = be32(h + 20);
    } else if (type == "bmp") {
        if (got < 26 || h[0] != 'B' || h[1] != 'M')
            return false;
        uint32_t info_size = le32(h + 14);
        if (info_size == 12) {
            w = le16(h + 18), h_out = le16(h + 20);
        } else {
            // Rows stored top-down give a negative height.
            w = static_cast<int32_t>(le32(h + 18)), h_out = static_cast<int32_t>(le32(h + 22));
            if (h_out < 0)
                h_out = -h_out;
        }
    } else if (type == "pcx") {
        if (got < 12)
            return false;
        w = static_cast<long long>(le16(h + 8)) - le16(h + 4) + 1;
        h_out = static_cast<long long>(le16(h + 10)) - le16(h + 6) + 1;
    } else {
        if (got < 18)
            return false;
        w = le16(h + 12), h_out = le16(h + 14);
    }
    return true;
}

bool is_tga_type(const std::string &type)
{
    static const char *const names[] = {"tga", "high", "low", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (const char *name : names)
        if (type == name)
            return true;
    return false;
}

// A packfile over a stream, so the library's writers write through stdio and
// every failed write shows in the stream's error flag.
int stream_close(void *) { return 0; }
int stream_getc(void *) { return EOF; }
int stream_ungetc(int, void *) { return EOF; }
long stream_read(void *, long, void *) { return 0; }
int stream_putc(int c, void *file) { return std::fputc(c, static_cast<FILE *>(file)); }
long stream_write(const void *p, long n, void *file)
{
    return static_cast<long>(std::fwrite(p, 1, static_cast<size_t>(n), static_cast<FILE *>(file)));
}
int stream_seek(void *file, int offset) { return std::fseek(static_cast<FILE *>(file), offset, SEEK_CUR); }
int stream_eof(void *file) { return std::feof(static_cast<FILE *>(file)); }
int stream_error(void *file) { return std::ferror(static_cast<FILE *>(file)); }
const PACKFILE_VTABLE stream_packfile = {stream_close, stream_getc,  stream_ungetc, stream_read, stream_putc,
                                          stream_write, stream_seek, stream_eof,    stream_error};

struct PictureWriter {
    const char *extension;
    int (*write)(PACKFILE *file, BITMAP *bitmap, const RGB *palette);
};
const PictureWriter picture_writers[] = {{"tga", save_tga_pf}, {"bmp", save_bmp_pf}, {"pcx", save_pcx_pf}};

bool write_through_stream(SafeSave &save, int (*write)(PACKFILE *, BITMAP *, const RGB *), BITMAP *bitmap)
{
    FILE *file = fdopen(save.fd, "wb");
    if (!file)
        return false;
    PACKFILE *packed = pack_fopen_vtable(&stream_packfile, file);
    bool ok = packed && write(packed, bitmap, nullptr) == 0;
    if (packed)
        pack_fclose(packed);
    bool closed = safe_save_close(save, file);
    return ok && closed;
}

// The PNG writer takes only a file name; a whole PNG reads back (its chunks
// carry checksums), a cut one does not.
bool write_png(SafeSave &save, BITMAP *bitmap)
{
    ::close(save.fd);
    save.fd = -1;
    if (save_png(save.written.c_str(), bitmap, nullptr) != 0)
        return false;
    BITMAP *back = load_png(save.written.c_str(), nullptr);
    bool ok = back && back->w == bitmap->w && back->h == bitmap->h;
    if (back)
        destroy_bitmap(back);
    return ok;
}

}  // namespace

BITMAP *create_bitmap32(long long width, long long height)
{
    if (!picture_size_allowed(width, height))
        return nullptr;
    return create_bitmap_ex(32, static_cast<int>(width), static_cast<int>(height));
}

bool picture_size_allowed(long long width, long long height)
{
    return width > 0 && height > 0 && width <= max_picture_side && height <= max_picture_side &&
           width * height <= max_picture_pixels;
}

const char *picture_refusal(const std::string &host)
{
    if (!is_regular_file(host))
        return "not a regular file";
    std::string type = extension_of(host);
    if (type != "png" && type != "bmp" && type != "pcx" && !is_tga_type(type))
        return nullptr;
    unsigned char header[32] = {};
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return nullptr;
    size_t got = std::fread(header, 1, sizeof header, file);
    std::fclose(file);
    long long w = 0, h = 0;
    if (declared_size(type, header, got, w, h) && !picture_size_allowed(w, h))
        return "its header declares a size outside the engine's limits";
    return nullptr;
}

BITMAP *load_bitmap32(const char *path)
{
    if (!path || !path[0])
        return nullptr;
    std::string host = host_path(path);
    if (path_missing(path))
        return nullptr;
    if (const char *why = picture_refusal(host)) {
        tracef("Picture %s refused: %s\n", path, why);
        return nullptr;
    }
    PALETTE palette;
    BITMAP *picture = load_bitmap(host.c_str(), palette);
    if (!picture)
        return nullptr;
    if (bitmap_color_depth(picture) != 32) {
        destroy_bitmap(picture);
        fatal_error("Invalid color depth for bitmap");
    }
    return picture;
}

bool save_bitmap_file(const char *path, BITMAP *bitmap)
{
    if (!path || !bitmap)
        return false;
    std::string type = extension_of(host_path(path));
    SafeSave save;
    bool ok = false;
    if (safe_save_begin(save, path)) {
        if (type == "png") {
            ok = write_png(save, bitmap);
        } else {
            for (const PictureWriter &writer : picture_writers)
                if (type == writer.extension)
                    ok = write_through_stream(save, writer.write, bitmap);
            if (save.fd >= 0) {
                ::close(save.fd);
                save.fd = -1;
            }
        }
        if (!ok && save.error.empty())
            save.error = type.empty() ? "no picture writer for a name without extension" : "the picture writer failed";
        ok = safe_save_commit(save, ok);
    }
    if (!ok)
        tracef("Could not save the picture %s: %s\n", path, save.error.c_str());
    return ok;
}
