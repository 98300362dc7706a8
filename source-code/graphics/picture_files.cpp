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
#include "platform/memory_packfile.h"

#include <allegro.h>
#include <loadpng.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

// The bytes of a picture file in order, for the checks that follow the library's
// own reading of the pixel data; past the end every byte reads as missing.
class PictureBytes {
public:
    PictureBytes(FILE *file, int64_t size) : file_(file), size_(size) {}
    int64_t size() const { return size_; }
    bool seek(int64_t at)
    {
        at_ = at;
        return at_ <= size_ && std::fseek(file_, static_cast<long>(at_), SEEK_SET) == 0;
    }
    // The next byte, or -1 past the end.
    int byte()
    {
        if (at_ >= size_)
            return -1;
        at_++;
        int c = std::getc(file_);
        return c == EOF ? -1 : c;
    }
    void skip(int64_t count) { seek(at_ + count); }
    int64_t position() const { return at_ < size_ ? at_ : size_; }

private:
    FILE *file_;
    int64_t size_;
    int64_t at_ = 0;
};

// TGA (h: the 18-byte header). The library keeps the colour map in a table of
// 256 entries however long the header says it is, and writes each run-length
// packet whole into its row, however far past the row's end it runs.
const char *tga_refusal(const unsigned char *h, PictureBytes &in)
{
    unsigned map_kind = h[1], image_kind = h[2] & 7, map_length = le16(h + 5), map_bits = h[7];
    unsigned width = le16(h + 12), height = le16(h + 14), depth = h[16];
    if (map_kind == 1 && map_length > 256)
        return "its colour map holds more than 256 colours";
    // Only the kinds the library reads pixels of: it refuses every other one itself.
    bool mapped = image_kind == 1 && map_kind == 1 && depth == 8;
    bool true_colour = image_kind == 2 && map_kind == 0 && (depth == 15 || depth == 16 || depth == 24 || depth == 32);
    bool grey = image_kind == 3 && map_kind == 0 && depth == 8;
    if ((h[2] & 8) == 0 || !(mapped || true_colour || grey))
        return nullptr;
    // The library reads map entries of 16, 24 and 32 bits and skips no others.
    int64_t map_bytes = map_kind == 1 ? map_length * (map_bits == 16 ? 2 : map_bits == 24 ? 3 : map_bits == 32 ? 4 : 0) : 0;
    int pixel_bytes = true_colour ? (depth + 7) / 8 : 1;
    in.seek(18 + h[0] + map_bytes);
    for (unsigned row = 0; row < height; row++) {
        unsigned filled = 0;
        do {
            int packet = in.byte();
            if (packet < 0)
                return "its run-length data ends before its last row";
            unsigned count = (packet & 0x7F) + 1u;
            in.skip((packet & 0x80) ? pixel_bytes : static_cast<int64_t>(count) * pixel_bytes);
            filled += count;
        } while (filled < width);
        if (filled > width)
            return "a run-length packet runs past the end of its row";
    }
    return nullptr;
}

// What the checks found: why a picture is refused, and for a run-length BMP
// how wide its stored rows are and where its data ends.
struct PictureCheck {
    const char *why = nullptr;
    int32_t width = 0;
    int32_t stored_width = 0;  // a run-length BMP's row in pixels, padding included
    int64_t data_end = 0;
};

// BMP (h: the first 34 bytes). The library's run-length readers write every run
// and every move where the data says, within the picture or not. Common
// writers encode each row's padding too, so a row may run on to the stored
// row's width (the width rounded up to whole 4-byte words), no further.
void check_bmp(const unsigned char *h, PictureBytes &in, PictureCheck &check)
{
    uint32_t info_size = le32(h + 14), offset = le32(h + 10);
    if (info_size != 40 && info_size != 12)
        return;  // the library reads no other header
    uint32_t compression = info_size == 40 ? le32(h + 30) : 0;
    // The library reads its way byte by byte from the header to the pixels'
    // offset (past a file's end too), except for pictures with colour masks.
    int64_t header_end = 14 + info_size;
    int64_t start = offset > header_end ? offset : header_end;
    if (compression != 3 && start > in.size()) {
        check.why = "its pixels would begin past the end of the file";
        return;
    }
    int32_t width = static_cast<int32_t>(le32(h + 18)), height = static_cast<int32_t>(le32(h + 22));
    bool rle8 = compression == 1, rle4 = compression == 2;
    if (!(rle8 || rle4) || width <= 0 || height <= 0)
        return;  // rows stored top-down are refused by the library on this platform
    int64_t stored = rle8 ? (static_cast<int64_t>(width) + 3) / 4 * 4 : (static_cast<int64_t>(width) * 4 + 31) / 32 * 8;
    in.seek(start);
    for (int64_t line = height - 1; line >= 0 && !check.why; line--) {
        int64_t x = 0;
        while (!check.why) {
            int count = in.byte(), value = in.byte();
            if (value < 0) {
                check.why = "its run-length data ends before its last row";
            } else if (count > 0) {
                x += count;
            } else if (value == 0) {
                break;  // end of the row
            } else if (value == 1) {
                line = -1;  // end of the picture
                break;
            } else if (value == 2) {
                int right = in.byte(), up = in.byte();
                x += right;
                line -= up;
                if (up < 0)
                    check.why = "its run-length data ends before its last row";
                else if (line < 0)
                    check.why = "a run-length move leaves the picture";
            } else {
                x += value;
                in.skip(rle8 ? value + (value & 1) : (value + 3) / 4 * 2);
            }
            if (x > stored && !check.why)
                check.why = "a run-length run goes past the end of its row";
        }
    }
    check.width = width;
    check.stored_width = static_cast<int32_t>(stored);
    check.data_end = in.position();
}

// A run-length BMP whose rows run into their padding: the library reads it as
// a picture as wide as the stored rows, which is then cut to its own width.
BITMAP *load_padded_bmp(const std::string &host, const PictureCheck &check, RGB *palette)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(check.data_end));
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return nullptr;
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    if (got != bytes.size())
        return nullptr;
    for (int i = 0; i < 4; i++)
        bytes[18 + i] = static_cast<unsigned char>(static_cast<uint32_t>(check.stored_width) >> (8 * i));
    MemoryBytes memory{&bytes, 0};
    PACKFILE *packed = open_memory_packfile(memory);
    BITMAP *wide = packed ? load_bmp_pf(packed, palette) : nullptr;
    if (packed)
        pack_fclose(packed);
    if (!wide)
        return nullptr;
    BITMAP *picture = create_bitmap_ex(bitmap_color_depth(wide), check.width, wide->h);
    if (picture)
        blit(wide, picture, 0, 0, 0, 0, check.width, wide->h);
    destroy_bitmap(wide);
    return picture;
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

namespace {

PictureCheck check_picture(const std::string &host)
{
    PictureCheck check;
    if (!is_regular_file(host)) {
        check.why = "not a regular file";
        return check;
    }
    std::string type = extension_of(host);
    bool tga = is_tga_type(type);
    if (type != "png" && type != "bmp" && type != "pcx" && !tga)
        return check;
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return check;
    unsigned char header[64] = {};
    size_t got = std::fread(header, 1, sizeof header, file);
    std::fseek(file, 0, SEEK_END);
    PictureBytes bytes(file, std::ftell(file));
    long long w = 0, h = 0;
    if (declared_size(type, header, got, w, h) && !picture_size_allowed(w, h))
        check.why = "its header declares a size outside the engine's limits";
    else if (tga && got < 18)
        check.why = "the file is shorter than its header";  // the library would read sizes from past its end
    else if (tga)
        check.why = tga_refusal(header, bytes);
    else if (type == "bmp" && got >= 34 && header[0] == 'B' && header[1] == 'M')
        check_bmp(header, bytes, check);
    std::fclose(file);
    return check;
}

}  // namespace

const char *picture_refusal(const std::string &host) { return check_picture(host).why; }

BITMAP *load_bitmap32(const char *path)
{
    if (!path || !path[0])
        return nullptr;
    std::string host = host_path(path);
    if (path_missing(path))
        return nullptr;
    PictureCheck check = check_picture(host);
    if (check.why) {
        tracef("Picture %s refused: %s\n", path, check.why);
        return nullptr;
    }
    PALETTE palette;
    BITMAP *picture = check.stored_width > check.width ? load_padded_bmp(host, check, palette)
                                                       : load_bitmap(host.c_str(), palette);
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
