/*
 * Makes test input by appending binary fields to strings: pictures, datafiles, fonts, animations
 * and sounds. Counts and sizes often come straight from the caller and are not checked against the
 * body, which is how a file can declare more than it holds. Nested formats are built from the
 * inside out, so that an enclosing size can be taken from finished contents. The builders return
 * bytes for the caller to write, while copy_demo_data, prepend and write_packed_file work on disk.
 */
#include "support/demo_copy.h"

#include "support/support.h"

#include <allegro.h>

#include <cstdlib>

namespace vektest {

namespace {

// Keeps only the low 16 bits: 0x12345 is written as 45 23.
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
// Copies exactly four bytes without a terminator, so the argument must hold at least four
// characters.
void id(std::string &out, const char *four) { out.append(four, 4); }

// An FLI (0xAF11) or FLC (0xAF12) animation of 320 x 200: the header, then the frames.
std::string animation(uint32_t magic, uint32_t frame_count, const std::string &frames)
{
    std::string out;
    le32(out, static_cast<uint32_t>(128 + frames.size()));
    le16(out, magic);
    le16(out, frame_count);
    le16(out, 320);
    le16(out, 200);
    le16(out, 8);
    le16(out, 0);
    le16(out, 5);
    // The fields above take 18 bytes, so 110 zeros complete the 128-byte header counted in the
    // size field.
    out += std::string(128 - out.size(), '\0');
    return out + frames;
}

}  // namespace

void copy_demo_data(const std::string &folder)
{
    // The quotes allow spaces in the paths but not a single quote. folder/data must not exist yet,
    // or cp puts the copy inside it.
    std::string copy = "cp -r '" + source_dir() + "/data' '" + folder + "/data'";
    if (std::system(copy.c_str()) != 0)
        std::abort();
}

// The old text is read in full before write_file is entered, so reading and writing the same path
// does not clash.
void prepend(const std::string &path, const std::string &lines) { write_file(path, lines + read_file(path)); }

std::string png_header(uint32_t width, uint32_t height)
{
    std::string out("\x89PNG\r\n\x1A\n", 8);
    be32(out, 13);
    id(out, "IHDR");
    be32(out, width);
    be32(out, height);
    // The length is given because the literal holds zero bytes and would otherwise end after two
    // characters. With width and height these five bytes make up the declared 13; the checksum
    // after them is simply zero.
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

// Negative sizes keep their bit pattern, so -1 is stored as FF FF FF FF. Of the 64 closing zeros,
// 24 complete the 54 header bytes and 40 follow as pixel data.
std::string bmp_header(int32_t width, int32_t height, uint32_t pixel_offset)
{
    std::string out("BM");
    le32(out, 0);
    le32(out, 0);
    le32(out, pixel_offset);
    le32(out, 40);
    le32(out, static_cast<uint32_t>(width));
    le32(out, static_cast<uint32_t>(height));
    le16(out, 1);
    le16(out, 24);
    return out + std::string(64, '\0');
}

// The file holds both minima before both maxima, unlike the parameter order. Limits are inclusive:
// 0 and 319 declare a width of 320.
std::string pcx_header(uint16_t x_min, uint16_t x_max, uint16_t y_min, uint16_t y_max)
{
    std::string out("\x0A\x05\x01\x08", 4);
    le16(out, x_min);
    le16(out, y_min);
    le16(out, x_max);
    le16(out, y_max);
    return out + std::string(128, '\0');
}

std::string tga_with_colour_map(uint16_t colours)
{
    std::string out("\x00\x01\x01", 3);
    le16(out, 0);
    le16(out, colours);
    out += '\x18';
    out += std::string(4, '\0');
    le16(out, 4);
    le16(out, 4);
    out += "\x08\x20";
    // Three bytes a colour plus 16 pixel indices: 256 colours give 784 bytes. Each index is 0x40,
    // so a map of 64 or fewer colours has no entry for it.
    return out + std::string(colours * 3u + 16u, '\x40');
}

std::string run_length_tga(uint16_t width, uint16_t height, uint8_t packet, int packets)
{
    std::string out("\x00\x00\x0A", 3);
    out += std::string(9, '\0');
    le16(out, width);
    le16(out, height);
    out += "\x20\x08";
    // The packet count is independent of width x height, so the runs may fall short of the picture
    // or pass its end. A packet byte of 0xFF stands for 128 pixels.
    for (int i = 0; i < packets; i++)
        out += std::string(1, static_cast<char>(packet)) + "\x10\x20\x30\xFF";
    return out;
}

std::string run_length_bmp(int32_t width, int32_t height, const std::string &codes)
{
    std::string out("BM");
    le32(out, 0);
    le32(out, 0);
    // Pixels begin after 54 header bytes and a palette of 256 four-byte entries, which the loop
    // below fills with greys.
    le32(out, 54 + 1024);
    le32(out, 40);
    le32(out, static_cast<uint32_t>(width));
    le32(out, static_cast<uint32_t>(height));
    le16(out, 1);
    le16(out, 8);
    le32(out, 1);  // 8-bit run lengths
    le32(out, static_cast<uint32_t>(codes.size()));
    out += std::string(16, '\0');
    for (int i = 0; i < 256; i++)
        out += std::string(3, static_cast<char>(i)) + '\0';
    return out + codes;
}

std::string datafile(const std::vector<DatafileObject> &objects)
{
    std::string out;
    id(out, "slh.");  // not packed
    id(out, "ALL.");
    be32(out, static_cast<uint32_t>(objects.size()));
    for (const DatafileObject &object : objects) {
        id(out, object.type);
        // The stored and the unpacked size are equal because the object's bytes are not packed.
        be32(out, static_cast<uint32_t>(object.data.size()));
        be32(out, static_cast<uint32_t>(object.data.size()));
        out += object.data;
    }
    return out;
}

std::string font_object(int16_t range_count, const std::vector<FontRange> &ranges)
{
    std::string font;
    be16(font, 0);  // the font format of ranges
    // Written as given, not taken from ranges.size(), so the font can claim more ranges than
    // follow, or a negative number.
    be16(font, static_cast<uint16_t>(range_count));
    for (const FontRange &range : ranges) {
        font += static_cast<char>(range.depth);
        be32(font, static_cast<uint32_t>(range.first));
        be32(font, static_cast<uint32_t>(range.last));
        size_t pixel_bytes = range.depth == 1 ? 0 : range.depth <= 8 ? 1 : range.depth <= 16 ? 2 : 3;
        // Worked out in 64 bits, since the span of two 32-bit limits can overflow 32. A last below
        // first gives zero or less and writes no glyphs.
        int64_t glyphs = static_cast<int64_t>(range.last) - range.first + 1;
        // A range of more than 256 characters gets its header but no glyphs at all. Otherwise an 8
        // x 8 glyph takes 8 bytes at depth 1, 64 at depth 8 and 128 at depth 16.
        for (int64_t g = 0; g < glyphs && glyphs <= 256; g++) {
            be16(font, 8);
            be16(font, 8);
            font += std::string(pixel_bytes ? 64 * pixel_bytes : 8, static_cast<char>(g & 0xFF));
        }
    }
    return font;
}

std::string font_datafile(int16_t range_count, const std::vector<FontRange> &ranges)
{
    return datafile({{"FONT", font_object(range_count, ranges)}});
}

void write_packed_file(const std::string &path, const std::string &contents)
{
    // The library writes the packed form itself, magic included; the unpacked
    // magic of the contents is dropped.
    PACKFILE *file = pack_fopen(path.c_str(), F_WRITE_PACKED);
    if (!file)
        std::abort();
    // contents must be at least four bytes long, because the subtraction is unsigned and would
    // wrap.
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
        // A declared size of 22 is enough for a chunk, yet the frame then holds 24 bytes: 16 of
        // header and 8 of chunk.
        bool chunk = size >= 16 + 6;
        le16(frame, chunk ? 1 : 0);
        frame += std::string(8, '\0');
        if (chunk) {
            // A colour chunk that changes no colours.
            le32(frame, f == 0 && first_chunk_size ? first_chunk_size : 6 + 2);
            le16(frame, 11);
            le16(frame, 0);
        }
        // Sizes of 0x100000 and above are declared but not filled, which keeps the test file
        // small. A size of 100 gets 76 zeros after its 24 bytes.
        if (size < 0x100000 && frame.size() < size)
            frame += std::string(size - frame.size(), '\0');
        frames += frame;
    }
    return animation(0xAF11, static_cast<uint32_t>(frame_sizes.size()), frames);
}

// With two skip words the delta is 8 bytes, the chunk 14 and the frame 30. One word already skips
// far past the 200 lines of the picture.
std::string flc_delta_animation(uint32_t skip_words)
{
    std::string delta;
    le16(delta, 1);  // one line
    for (uint32_t i = 0; i < skip_words; i++)
        le16(delta, 0xC000);  // skip 16,384 lines
    le16(delta, 0);  // no packets
    std::string chunk;
    le32(chunk, static_cast<uint32_t>(6 + delta.size()));
    le16(chunk, 7);
    chunk += delta;
    std::string frame;
    le32(frame, static_cast<uint32_t>(16 + chunk.size()));
    le16(frame, 0xF1FA);
    le16(frame, 1);
    frame += std::string(8, '\0') + chunk;
    return animation(0xAF12, 1, frame);
}

std::string wave_file(uint32_t data_length)
{
    std::string format;
    le16(format, 1);  // PCM
    le16(format, 1);  // mono
    le32(format, 22050);
    le32(format, 44100);
    le16(format, 2);
    le16(format, 16);
    std::string body("WAVE");
    body += "fmt ";
    le32(body, static_cast<uint32_t>(format.size()));
    body += format + "data";
    // Only this size comes from the caller; the RIFF size below is that of the real body, 44
    // bytes.
    le32(body, data_length);
    body += std::string(8, '\0');
    std::string out("RIFF");
    le32(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

}  // namespace vektest
