// Datafiles are walked with the library's own packfile reader (so a packed
// datafile reads as well) before the library loads them: its loaders trust
// what the objects say of themselves. A font's range count and glyph ranges,
// a picture's colour depth, an RLE sprite's runs against its size, a sample's
// length against its data: any of these, hostile, would undo the library.
#include "graphics/draw2d.h"
#include "graphics/image_loaders.h"

#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"

#include <allegro.h>

#include <cstdint>
#include <string>

namespace {

// More objects or glyphs than any datafile of the engine's holds.
const int32_t max_datafile_objects = 65536;
const int64_t max_range_glyphs = 0x110000;  // every Unicode character
const int max_datafile_depth = 8;

struct Walk {
    PACKFILE *file;
    const char *why = nullptr;  // the first fault found

    bool fail(const char *reason)
    {
        if (!why)
            why = reason;
        return false;
    }
    bool byte(int &out)
    {
        out = pack_getc(file);
        return out != EOF || fail("the file ends inside an object");
    }
    bool be16(int32_t &out)
    {
        int a, b;
        if (!byte(a) || !byte(b))
            return false;
        out = a << 8 | b;
        return true;
    }
    bool be32(int32_t &out)
    {
        int32_t high, low;
        if (!be16(high) || !be16(low))
            return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low));
        return true;
    }
    bool le16(int32_t &out)
    {
        int a, b;
        if (!byte(a) || !byte(b))
            return false;
        out = b << 8 | a;
        return true;
    }
    bool le32(int32_t &out)
    {
        int32_t low, high;
        if (!le16(low) || !le16(high))
            return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(high) << 16 | static_cast<uint32_t>(low));
        return true;
    }
    bool skip(int64_t count)
    {
        char scratch[4096];
        while (count > 0) {
            long part = count > static_cast<int64_t>(sizeof scratch) ? static_cast<long>(sizeof scratch)
                                                                     : static_cast<long>(count);
            if (pack_fread(scratch, part, file) != part)
                return fail("the file ends inside an object");
            count -= part;
        }
        return true;
    }
};

int32_t signed16(int32_t value) { return value >= 0x8000 ? value - 0x10000 : value; }

// One glyph: its width and height, then its pixels.
bool check_glyph(Walk &walk, int bytes_per_pixel, bool mono)
{
    int32_t w, h;
    if (!walk.be16(w) || !walk.be16(h))
        return false;
    if (w * static_cast<int64_t>(h) > max_picture_pixels)
        return walk.fail("a glyph is larger than any picture");
    int64_t bytes = mono ? (w + 7) / 8 * static_cast<int64_t>(h) : static_cast<int64_t>(w) * h * bytes_per_pixel;
    return walk.skip(bytes);
}

bool check_font(Walk &walk)
{
    int32_t kind;
    if (!walk.be16(kind))
        return false;
    kind = signed16(kind);
    if (kind == 8 || kind == 16)
        return walk.skip(95 * kind);  // the old fixed 8x8 and 8x16 fonts
    if (kind == -1) {
        for (int i = 0; i < 95; i++)
            if (!check_glyph(walk, 1, false))
                return false;
        return true;
    }
    if (kind != 0)
        return walk.fail("the font is of no known kind");
    int32_t ranges;
    if (!walk.be16(ranges))
        return false;
    ranges = signed16(ranges);
    if (ranges <= 0)
        return walk.fail("the font's range count is not positive");
    for (int32_t r = 0; r < ranges; r++) {
        int depth;
        int32_t first, last;
        if (!walk.byte(depth) || !walk.be32(first) || !walk.be32(last))
            return false;
        int64_t glyphs = static_cast<int64_t>(last) - first + 1;
        if (glyphs <= 0 || glyphs > max_range_glyphs)
            return walk.fail("a glyph range of the font is empty or too wide");
        // Colour glyphs are pictures of the range's depth (0, as older writers
        // put it, is 8); the library stores 24 and 32-bit ones as three bytes.
        bool mono = depth == 1 || depth == 255;
        int bytes = depth == 0 || depth == 8 ? 1 : depth == 15 || depth == 16 ? 2 : depth == 24 || depth == 32 ? 3 : 0;
        if (!mono && bytes == 0)
            return walk.fail("a glyph range of the font has no known colour depth");
        for (int64_t g = 0; g < glyphs; g++)
            if (!check_glyph(walk, bytes, mono))
                return false;
    }
    return true;
}

// The depths the library's picture reader has pixels for (negative: with alpha).
bool known_picture_depth(int32_t bits)
{
    int32_t depth = bits < 0 ? -bits : bits;
    return depth == 4 || depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// An RLE sprite: depth, width, height and the size of its runs in memory. The
// library copies 8-bit runs as they are but rebuilds deeper ones token by
// token until each row's end mark, writing wherever that takes it.
bool check_rle_sprite(Walk &walk)
{
    int32_t bits, w, h, size;
    if (!walk.be16(bits) || !walk.be16(w) || !walk.be16(h) || !walk.be32(size))
        return false;
    bits = signed16(bits);
    int32_t depth = bits < 0 ? -bits : bits;
    if (depth == 8)
        return true;
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return walk.fail("an RLE sprite of the datafile has no known colour depth");
    bool wide = depth > 16;
    int unit = wide ? 4 : 2, pixel_bytes = wide ? (bits < 0 ? 4 : 3) : 2;
    int64_t written = 0;
    for (int32_t y = 0; y < h; y++) {
        while (true) {
            int32_t token;
            if (!(wide ? walk.le32(token) : walk.le16(token)))
                return false;
            if (wide ? static_cast<uint32_t>(token) == 0x00FF00FFu : token == 0xF81F)
                break;
            if (!wide)
                token = signed16(token);
            written += unit;
            if (token > 0) {
                written += static_cast<int64_t>(token) * unit;
                if (written > size)
                    break;
                if (!walk.skip(static_cast<int64_t>(token) * pixel_bytes))
                    return false;
            }
        }
        written += unit;  // the row's end mark
        if (written > size)
            return walk.fail("an RLE sprite of the datafile holds more than its size");
    }
    return true;
}

// A sample: its length must be there, as many frames as it says.
bool check_sample(Walk &walk)
{
    int32_t bits, frequency, length;
    if (!walk.be16(bits) || !walk.be16(frequency) || !walk.be32(length))
        return false;
    bits = signed16(bits);
    int64_t channels = bits < 0 ? 2 : 1, frames = static_cast<uint32_t>(length);
    bool eight = bits == 8 || bits == -8;
    return walk.skip(frames * channels * (eight ? 1 : 2));
}

bool check_objects(Walk &walk, int depth);

// Bitmaps and sprites: depth, width and height, checked as a picture's header.
bool check_picture_object(Walk &walk)
{
    int32_t bits, w, h;
    if (!walk.be16(bits) || !walk.be16(w) || !walk.be16(h))
        return false;
    if (!known_picture_depth(signed16(bits)))
        return walk.fail("a picture of the datafile has no known colour depth");
    return picture_size_allowed(w, h) || walk.fail("a picture of the datafile is larger than any picture");
}

bool check_object(Walk &walk, int32_t type, int depth)
{
    if (type == DAT_FONT)
        return check_font(walk);
    if (type == DAT_FILE)
        return check_objects(walk, depth + 1);
    if (type == DAT_BITMAP || type == DAT_C_SPRITE || type == DAT_XC_SPRITE)
        return check_picture_object(walk);
    if (type == DAT_RLE_SPRITE)
        return check_rle_sprite(walk);
    if (type == DAT_SAMPLE)
        return check_sample(walk);
    return true;  // the chunk's close passes over the rest
}

// An object count and the objects: each with its properties, its type and its
// data in a chunk of its own.
bool check_objects(Walk &walk, int depth)
{
    if (depth > max_datafile_depth)
        return walk.fail("the datafile nests too deeply");
    int32_t count;
    if (!walk.be32(count))
        return false;
    if (count < 0 || count > max_datafile_objects)
        return walk.fail("the object count is out of range");
    for (int32_t i = 0; i < count; i++) {
        int32_t type;
        if (!walk.be32(type))
            return false;
        while (type == DAT_PROPERTY) {
            int32_t property, size;
            if (!walk.be32(property) || !walk.be32(size))
                return false;
            if (size < 0)
                return walk.fail("a property has a negative size");
            if (!walk.skip(size) || !walk.be32(type))
                return false;
        }
        PACKFILE *chunk = pack_fopen_chunk(walk.file, FALSE);
        if (!chunk)
            return walk.fail("an object's data cannot be read");
        Walk inner{chunk};
        bool ok = check_object(inner, type, depth);
        walk.file = pack_fclose_chunk(chunk);
        if (!ok)
            return walk.fail(inner.why);
        if (!walk.file)
            return walk.fail("an object's data cannot be read");
    }
    return true;
}

// Why the library must not load the datafile (a host path), or null.
const char *datafile_refusal(const std::string &host)
{
    if (!is_regular_file(host))
        return "not a regular file";
    PACKFILE *file = pack_fopen(host.c_str(), F_READ_PACKED);
    if (!file)
        return "it cannot be opened as a datafile";
    Walk walk{file};
    int32_t magic;
    if (walk.be32(magic) && magic != DAT_MAGIC)
        walk.fail("it is not a datafile");
    else if (!walk.why)
        check_objects(walk, 0);
    if (walk.file)
        pack_fclose(walk.file);
    return walk.why;
}

}  // namespace

DATAFILE *load_checked_datafile(const char *host, const char *what)
{
    if (const char *why = datafile_refusal(host)) {
        tracef("%s %s refused: %s\n", what, host, why);
        return nullptr;
    }
    return load_datafile(host);
}

DATAFILE *load_font_datafile(const char *path)
{
    if (!path || !path[0] || path_missing(path))
        return nullptr;
    return load_checked_datafile(host_path(path).c_str(), "Font datafile");
}
