#include "support/demo_copy.h"

#include "support/support.h"

#include <allegro.h>

#include <cstdlib>

namespace vektest {

namespace {

void le16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string &out, uint32_t v)
{
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}
void be16(std::string &out, uint32_t v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}
void be32(std::string &out, uint32_t v)
{
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}
void id(std::string &out, const char *four) { out.append(four, 4); }

}  // namespace

void copy_demo_data(const std::string &folder)
{
    std::string copy = "cp -r '" + source_dir() + "/data' '" + folder + "/data'";
    if (std::system(copy.c_str()) != 0)
        std::abort();
}

void prepend(const std::string &path, const std::string &lines) { write_file(path, lines + read_file(path)); }

std::string png_header(uint32_t width, uint32_t height)
{
    std::string out("\x89PNG\r\n\x1A\n", 8);
    be32(out, 13);
    id(out, "IHDR");
    be32(out, width);
    be32(out, height);
    out += std::string("\x08\x06\x00\x00\x00", 5);
    be32(out, 0);
    return out + std::string(64, '\0');
}

std::string tga_header(uint16_t width, uint16_t height)
{
    std::string out("\x00\x00\x02", 3);
    out += std::string(9, '\0');
    le16(out, width);
    le16(out, height);
    out += "\x20\x08";
    return out + std::string(64, '\0');
}

std::string bmp_header(int32_t width, int32_t height)
{
    std::string out("BM");
    le32(out, 0);
    le32(out, 0);
    le32(out, 54);
    le32(out, 40);
    le32(out, static_cast<uint32_t>(width));
    le32(out, static_cast<uint32_t>(height));
    le16(out, 1);
    le16(out, 24);
    return out + std::string(64, '\0');
}

std::string pcx_header(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max)
{
    std::string out("\x0A\x05\x01\x08", 4);
    le16(out, x_min);
    le16(out, y_min);
    le16(out, x_max);
    le16(out, y_max);
    return out + std::string(128, '\0');
}

std::string font_datafile(int16_t range_count, const std::vector<FontRange> &ranges)
{
    std::string font;
    be16(font, 0);  // the font format of ranges
    be16(font, static_cast<uint16_t>(range_count));
    for (const FontRange &range : ranges) {
        font += '\x01';  // monochrome
        be32(font, static_cast<uint32_t>(range.first));
        be32(font, static_cast<uint32_t>(range.last));
        int64_t glyphs = static_cast<int64_t>(range.last) - range.first + 1;
        for (int64_t g = 0; g < glyphs && glyphs <= 256; g++) {
            be16(font, 8);
            be16(font, 8);
            font += std::string(8, static_cast<char>(g & 0xFF));
        }
    }
    std::string out;
    id(out, "slh.");  // not packed
    id(out, "ALL.");
    be32(out, 1);
    id(out, "FONT");
    be32(out, static_cast<uint32_t>(font.size()));
    be32(out, static_cast<uint32_t>(font.size()));
    return out + font;
}

void write_packed_file(const std::string &path, const std::string &contents)
{
    // The library writes the packed form itself, magic included; the unpacked
    // magic of the contents is dropped.
    PACKFILE *file = pack_fopen(path.c_str(), F_WRITE_PACKED);
    if (!file)
        std::abort();
    pack_fwrite(contents.data() + 4, static_cast<long>(contents.size() - 4), file);
    pack_fclose(file);
}

std::string fli_animation(const std::vector<uint32_t> &frame_sizes, uint32_t first_chunk_size)
{
    std::string frames;
    for (size_t f = 0; f < frame_sizes.size(); f++) {
        uint32_t size = frame_sizes[f];
        std::string frame;
        le32(frame, size);
        le16(frame, 0xF1FA);
        bool chunk = size >= 16 + 6;
        le16(frame, chunk ? 1 : 0);
        frame += std::string(8, '\0');
        if (chunk) {
            // A colour chunk that changes no colours.
            le32(frame, f == 0 && first_chunk_size ? first_chunk_size : 6 + 2);
            le16(frame, 11);
            le16(frame, 0);
        }
        if (size < 0x100000 && frame.size() < size)
            frame += std::string(size - frame.size(), '\0');
        frames += frame;
    }
    std::string out;
    le32(out, static_cast<uint32_t>(128 + frames.size()));
    le16(out, 0xAF11);
    le16(out, static_cast<uint32_t>(frame_sizes.size()));
    le16(out, 320);
    le16(out, 200);
    le16(out, 8);
    le16(out, 0);
    le16(out, 5);
    out += std::string(128 - out.size(), '\0');
    return out + frames;
}

}  // namespace vektest
