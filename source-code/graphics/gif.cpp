// GIF87a and GIF89a pictures. Every number in a GIF steers the decoder (sizes,
// positions, code sizes, codes), so each is checked against what it indexes:
// a broken or hostile file gives what was decoded up to the fault, never a
// read or write outside the file, the code table or the picture.
#include "graphics/image_loaders.h"

#include "core/host_path.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

const size_t max_gif_file = size_t(256) << 20;
const int max_lzw_codes = 4096;

struct ByteReader {
    const std::vector<unsigned char> &data;
    size_t position = 0;

    explicit ByteReader(const std::vector<unsigned char> &bytes) : data(bytes) {}
    bool at_end() const { return position >= data.size(); }
    int byte() { return at_end() ? -1 : data[position++]; }
    int u16()
    {
        int low = byte(), high = byte();
        return low < 0 || high < 0 ? -1 : low | high << 8;
    }
    void skip(size_t count) { position = count > data.size() - position ? data.size() : position + count; }
};

// Skips data sub-blocks up to and including the empty block that ends them.
void skip_sub_blocks(ByteReader &in)
{
    int size;
    while ((size = in.byte()) > 0)
        in.skip(static_cast<size_t>(size));
}

// The library's palettes hold 6-bit components.
void read_colour_table(ByteReader &in, int entries, RGB *colours)
{
    for (int i = 0; i < entries; i++) {
        int r = in.byte(), g = in.byte(), b = in.byte();
        if (b < 0)
            return;
        colours[i].r = static_cast<unsigned char>(r / 4);
        colours[i].g = static_cast<unsigned char>(g / 4);
        colours[i].b = static_cast<unsigned char>(b / 4);
    }
}

// The bytes of the sub-blocks of one image's compressed data, in order.
struct SubBlockReader {
    ByteReader &in;
    int remaining = 0;
    bool ended = false;  // the terminating empty block (or the file's end) was met

    explicit SubBlockReader(ByteReader &reader) : in(reader) {}
    int byte()
    {
        while (remaining == 0) {
            if (ended)
                return -1;
            int size = in.byte();
            if (size <= 0) {
                ended = true;
                return -1;
            }
            remaining = size;
        }
        remaining--;
        int value = in.byte();
        if (value < 0)
            ended = true;
        return value;
    }
    void finish()
    {
        if (ended)
            return;
        in.skip(static_cast<size_t>(remaining));
        skip_sub_blocks(in);
        ended = true;
    }
};

// Codes are packed least significant bit first across the sub-blocks.
struct CodeReader {
    SubBlockReader &bytes;
    uint32_t bits = 0;
    int count = 0;

    explicit CodeReader(SubBlockReader &reader) : bytes(reader) {}
    int read(int size)
    {
        while (count < size) {
            int b = bytes.byte();
            if (b < 0)
                return -1;
            bits |= static_cast<uint32_t>(b) << count;
            count += 8;
        }
        int code = static_cast<int>(bits & ((1u << size) - 1));
        bits >>= size;
        count -= size;
        return code;
    }
};

// Places decoded pixels row by row inside the image's frame, in the
// interlaced order when asked; pixels outside the picture are dropped.
struct PixelWriter {
    BITMAP *picture;
    int left, top, width, height;
    bool interlaced;
    int x = 0, row = 0, pass = 0;
    bool done = false;

    PixelWriter(BITMAP *target, int l, int t, int w, int h, bool interlace)
        : picture(target), left(l), top(t), width(w), height(h), interlaced(interlace)
    {
        done = width <= 0 || height <= 0;
    }

    void put(int index)
    {
        if (done)
            return;
        int px = left + x, py = top + row;
        if (px >= 0 && px < picture->w && py >= 0 && py < picture->h)
            picture->line[py][px] = static_cast<unsigned char>(index);
        if (++x < width)
            return;
        x = 0;
        if (!interlaced) {
            done = ++row >= height;
            return;
        }
        static const int pass_start[4] = {0, 4, 2, 1};
        static const int pass_step[4] = {8, 8, 4, 2};
        row += pass_step[pass];
        while (row >= height) {
            if (++pass > 3) {
                done = true;
                return;
            }
            row = pass_start[pass];
        }
    }
};

void decode_lzw(CodeReader &codes, int minimum_size, PixelWriter &out)
{
    static thread_local uint16_t prefix[max_lzw_codes];
    static thread_local unsigned char suffix[max_lzw_codes];
    static thread_local unsigned char stack[max_lzw_codes + 1];

    const int clear = 1 << minimum_size, end = clear + 1;
    int size = minimum_size + 1, next = clear + 2, previous = -1;
    unsigned char first = 0;
    for (int i = 0; i < clear; i++) {
        prefix[i] = 0;
        suffix[i] = static_cast<unsigned char>(i);
    }
    while (!out.done) {
        int code = codes.read(size);
        if (code < 0 || code == end)
            return;
        if (code == clear) {
            size = minimum_size + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code > clear)
                return;  // only a root code may follow a clear code
            first = static_cast<unsigned char>(code);
            out.put(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= max_lzw_codes))
            return;  // a code the table does not hold yet
        int sp = 0, current = code;
        if (code == next) {
            stack[sp++] = first;
            current = previous;
        }
        while (current > end) {
            if (sp >= max_lzw_codes)
                return;
            stack[sp++] = suffix[current];
            current = prefix[current];
        }
        if (current >= clear)
            return;
        first = static_cast<unsigned char>(current);
        stack[sp++] = first;
        while (sp > 0)
            out.put(stack[--sp]);
        // A full table takes no more entries until the next clear code.
        if (next < max_lzw_codes) {
            prefix[next] = static_cast<uint16_t>(previous);
            suffix[next] = first;
            next++;
            if (next == (1 << size) && size < 12)
                size++;
        }
        previous = code;
    }
}

void decode_image(ByteReader &in, BITMAP *picture, RGB *colours)
{
    int left = in.u16(), top = in.u16(), width = in.u16(), height = in.u16();
    int flags = in.byte();
    if (flags < 0)
        return;
    if (flags & 0x80)
        read_colour_table(in, 2 << (flags & 7), colours);
    int minimum_size = in.byte();
    if (minimum_size < 0)
        return;
    SubBlockReader blocks(in);
    // Codes are at most 12 bits wide, and the first code is one bit wider
    // than the minimum size.
    if (minimum_size >= 1 && minimum_size <= 11) {
        CodeReader codes(blocks);
        PixelWriter out(picture, left, top, width, height, (flags & 0x40) != 0);
        decode_lzw(codes, minimum_size, out);
    }
    blocks.finish();
}

bool read_whole_file(const char *path, std::vector<unsigned char> &data)
{
    std::string host = host_path(path);
    PACKFILE *file = pack_fopen(host.c_str(), F_READ);
    if (!file)
        return false;
    unsigned char chunk[16384];
    long got;
    while (data.size() < max_gif_file && (got = pack_fread(chunk, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    pack_fclose(file);
    return true;
}

}  // namespace

BITMAP *read_gif_image(const char *path, RGB *palette)
{
    std::vector<unsigned char> data;
    if (!read_whole_file(path, data))
        return nullptr;
    ByteReader in(data);
    if (in.byte() != 'G' || in.byte() != 'I' || in.byte() != 'F')
        return nullptr;
    in.skip(3);
    int width = in.u16(), height = in.u16(), flags = in.byte();
    if (flags < 0 || !picture_size_allowed(width, height))
        return nullptr;
    in.skip(2);

    // Without a palette of the caller's the colours still have to survive the
    // conversion below.
    PALETTE own_palette = {};
    RGB *colours = palette ? palette : own_palette;
    if (flags & 0x80)
        read_colour_table(in, 2 << (flags & 7), colours);

    BITMAP *picture = create_bitmap_ex(8, width, height);
    if (!picture)
        return nullptr;
    clear_to_color(picture, 0);

    int block;
    while ((block = in.byte()) >= 0 && block != ';') {
        if (block == '!') {
            in.byte();  // the label; the graphic control's transparency is not used
            skip_sub_blocks(in);
        } else if (block == ',') {
            decode_image(in, picture, colours);
        }
    }

    int depth = _color_load_depth(8, FALSE);
    if (depth == 8)
        return picture;
    BITMAP *converted = create_bitmap_ex(depth, width, height);
    if (converted) {
        select_palette(colours);
        blit(picture, converted, 0, 0, 0, 0, width, height);
        unselect_palette();
    }
    destroy_bitmap(picture);
    return converted;
}
