// The GIF and lif readers: real GIFs made by ImageMagick as references, GIFs
// of our own encoder for what ImageMagick does not write (local colour tables,
// a table kept full without a clear code), lif fixtures made here, and
// truncated and corrupted files of both (run under the sanitizers too). Then
// the library's run-length BMP and TGA readers behind the engine's checks:
// ImageMagick's files as it reads them.
#include "graphics/image_loaders.h"

#include "core/file_cache.h"
#include "core/text.h"
#include "graphics/draw2d.h"
#include "support/demo_copy.h"
#include "support/display.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// Components are 0 to 255, as put_table writes each one as a single byte. Expected values go
// through six_bit before they are compared with a picture.
struct Colour {
    int r, g, b;
};

// Gives the first of the two paths that exists, or an empty string, which REQUIRE_CONVERT turns
// into a skipped test.
std::string convert_program()
{
    for (const char *path : {"/usr/bin/convert", "/usr/local/bin/convert"})
        if (vektest::file_exists(path))
            return path;
    return "";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and the string
// convert must be declared in the test's own scope. Use it once, at the top level of a test body.
#define REQUIRE_CONVERT()                                                                 \
    std::string convert = convert_program();                                              \
    if (convert.empty())                                                                  \
        GTEST_SKIP() << "ImageMagick's convert is not installed (apt-get install imagemagick)";

// The ASSERT returns from this helper only, so a test whose conversion failed goes on and may then
// report a missing or unreadable picture as well.
void run_convert(const std::string &convert, const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv = {convert};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    vektest::ChildResult result = vektest::run_child(argv);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// The colours a reference decoder gives: raw RGB bytes, rows from the top.
std::string reference_rgb(const std::string &convert, const std::string &gif, const vektest::TempDir &dir)
{
    // The name is the same on each call, which is fine because the bytes are returned by value.
    // The [0] picks the first frame, and the rgb: prefix writes three bytes a pixel with no
    // header.
    std::string out = dir / "reference.rgb";
    run_convert(convert, {gif + "[0]", "-depth", "8", "rgb:" + out});
    return vektest::read_file(out);
}

// What our reader makes of an 8-bit component: the library's palettes hold 6 bits.
int six_bit(int component) { return _rgb_scale_6[component / 4]; }

// The reference holds full 8-bit components, so with palette left true each one is passed through
// six_bit before it is compared. The first five wrong pixels are named and the rest only counted,
// so that a broken reader does not flood the output.
void expect_matches_rgb(BITMAP *picture, const std::string &rgb, const char *what, bool palette = true)
{
    ASSERT_NE(picture, nullptr) << what;
    // This must hold before the loop, since it is what keeps p inside rgb. It also catches a
    // reference that covers a different area from the picture.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(picture->w * picture->h * 3)) << what;
    int wrong = 0;
    for (int y = 0; y < picture->h; y++)
        for (int x = 0; x < picture->w; x++) {
            // The cast to unsigned matters: as plain char, a component above 127 could come out
            // negative. In a picture 37 wide, pixel 2,1 begins at byte (37 + 2) * 3 = 117.
            const unsigned char *p = reinterpret_cast<const unsigned char *>(rgb.data()) + (y * picture->w + x) * 3;
            int c = getpixel(picture, x, y);
            auto expected = [&](int component) { return palette ? six_bit(component) : component; };
            if (getr32(c) != expected(p[0]) || getg32(c) != expected(p[1]) || getb32(c) != expected(p[2]))
                if (wrong++ < 5)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// ---- A small GIF writer of our own --------------------------------------

void put16(Bytes &out, int v)
{
    // Low byte first, as GIF stores its numbers: 300 is 0x012C and goes out as 2C 01.
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

// The entries are written without padding, while gif_file declares a power of two in the flags. A
// table must therefore hold 2, 4, 8 and so on up to 256 colours, or the decoder would take image
// bytes for colours.
void put_table(Bytes &out, const std::vector<Colour> &table)
{
    for (const Colour &c : table) {
        out += static_cast<char>(c.r);
        out += static_cast<char>(c.g);
        out += static_cast<char>(c.b);
    }
}

// The smallest number of bits that can index the table: 4 entries give 2, 256 give 8. It starts at
// 1 because a GIF table has at least two entries, and the flags store the result less one.
int table_bits(size_t entries)
{
    int bits = 1;
    while ((size_t(1) << bits) < entries)
        bits++;
    return bits;
}

// Packs codes of changing width into bytes, lowest bits first. At most 7 bits are left over
// between calls, so even a 13-bit code fits easily into the 32 bits of the buffer.
struct BitWriter {
    Bytes bytes;
    uint32_t bits = 0;
    int count = 0;
    void put(int code, int size)
    {
        // The new code goes above the bits still waiting. Codes 4, 0 and 1 at 3 bits each make
        // 0x44 with nine bits waiting: the byte 0x44 goes out and one zero bit stays.
        bits |= static_cast<uint32_t>(code) << count;
        count += size;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    // Writes the last partial byte, its upper bits zero. Call it only after the last code, because
    // a later put would begin on a new byte and the decoder would lose its place.
    void flush()
    {
        if (count > 0)
            bytes += static_cast<char>(bits & 0xFF);
        bits = 0;
        count = 0;
    }
};

// LZW as GIF decoders expect it. With keep_full_table the encoder goes on with
// 12-bit codes once the table holds 4,096 entries instead of sending a clear.
Bytes lzw(const std::vector<uint8_t> &pixels, int minimum_size, bool keep_full_table, int *clears = nullptr)
{
    // The codes below clear stand for single pixels, so pixel values must be smaller than it. With
    // a minimum size of 2, clear is 4, end is 5, the first free code is 6 and codes start 3 bits
    // wide.
    const int clear = 1 << minimum_size, end = clear + 1;
    BitWriter out;
    std::map<std::pair<int, int>, int> table;
    int size = minimum_size + 1, next = clear + 2;
    out.put(clear, size);
    // The count includes this opening clear code, so a table that never fills gives 1.
    if (clears)
        *clears = 1;
    // The code of the longest string matched so far, or -1 before the first pixel. It has not been
    // written yet.
    int current = -1;
    for (uint8_t pixel : pixels) {
        if (current < 0) {
            current = pixel;
            continue;
        }
        // Strings are keyed by the code of their beginning and the pixel that follows, so a string
        // of any length needs just one small entry.
        auto found = table.find({current, pixel});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.put(current, size);
        // Code 4095 is the last that fits 12 bits. After it no string is added, and the encoder
        // either goes on with the table as it is or starts again.
        if (next < 4096) {
            table[{current, pixel}] = next++;
            // The test is > and not >= because a decoder adds each entry one code later than the
            // encoder. From 3 bits, adding entry 7 makes next 8 and keeps the width; adding entry
            // 8 makes it 9 and widens to 4, just when the decoder has added entry 7.
            if (next > (1 << size) && size < 12)
                size++;
        } else if (!keep_full_table) {
            // The clear code still goes out at the full width, since the decoder changes its width
            // only after reading it. Resetting size first would put the two out of step.
            out.put(clear, size);
            if (clears)
                ++*clears;
            table.clear();
            size = minimum_size + 1;
            next = clear + 2;
        }
        // The pixel that broke the match begins the next string, after a clear as well, so no
        // pixel is lost.
        current = pixel;
    }
    // The string still being matched when the pixels run out has not been written, so it goes out
    // here, before the end code.
    if (current >= 0)
        out.put(current, size);
    out.put(end, size);
    out.flush();
    return out.bytes;
}

// A block's length has to fit one byte, hence at most 255: 600 bytes become blocks of 255, 255 and
// 90. The closing zero length lets a reader skip to the next image without decoding this one.
void put_sub_blocks(Bytes &out, const Bytes &data)
{
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = std::min<size_t>(255, data.size() - at);
        out += static_cast<char>(n);
        out += data.substr(at, n);
    }
    out += '\0';
}

// One frame for gif_file, which writes these fields as they stand and does not check that pixels
// holds width * height entries. That lets tests describe frames outside the screen and code sizes
// that decoders must refuse.
struct GifImage {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<Colour> local;     // empty: no local table
    std::vector<uint8_t> pixels;   // rows in the order they are stored
    // Goes into the file and also sets the encoder's codes. The default suits 256 colours; images
    // with a table of four set it to 2.
    int minimum_size = 8;
    bool keep_full_table = false;
};

Bytes gif_file(int width, int height, const std::vector<Colour> &global, const std::vector<GifImage> &images,
               bool trailer = true)
{
    Bytes out = "GIF89a";
    put16(out, width);
    put16(out, height);
    // The top bit says that a table follows, and the low three bits hold its size: 4 colours give
    // 0x81, 256 give 0x87. Without a global table the byte is 0 and put_table adds nothing.
    out += static_cast<char>(global.empty() ? 0 : 0x80 | (table_bits(global.size()) - 1));
    out += '\0';
    out += '\0';
    put_table(out, global);
    // A graphic control extension, as most writers put before an image.
    out += std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
    for (const GifImage &image : images) {
        out += ',';
        put16(out, image.left);
        put16(out, image.top);
        put16(out, image.width);
        put16(out, image.height);
        // The flag only announces the interlaced order. The caller must already have put the rows
        // of pixels in that order.
        int flags = image.interlaced ? 0x40 : 0;
        if (!image.local.empty())
            flags |= 0x80 | (table_bits(image.local.size()) - 1);
        out += static_cast<char>(flags);
        put_table(out, image.local);
        out += static_cast<char>(image.minimum_size);
        put_sub_blocks(out, lzw(image.pixels, image.minimum_size, image.keep_full_table));
    }
    if (trailer)
        out += ';';
    return out;
}

// Red rises while green falls, and blue jumps about, so the entries all differ and a wrong index
// or swapped components show up. Four entries give red 0, 85, 170, 255. At least two are needed,
// as the step divides by entries - 1.
std::vector<Colour> grey_ramp(int entries)
{
    std::vector<Colour> table;
    for (int i = 0; i < entries; i++)
        table.push_back({i * 255 / (entries - 1), 255 - i * 255 / (entries - 1), (i * 37) & 0xFF});
    return table;
}

std::vector<uint8_t> noise(int count, int colours, int32_t seed)
{
    // Seeding on each call makes the pixels depend on the arguments alone, not on which tests ran
    // before.
    seed_random(seed);
    std::vector<uint8_t> pixels(count);
    for (uint8_t &p : pixels)
        p = static_cast<uint8_t>(random_int(colours));
    return pixels;
}

// A new fixture, and so an empty directory, is made for each test. Files of the same name in
// different tests do not meet.
class ImageLoaders : public ::testing::Test {
protected:
    void SetUp() override { vektest::use_memory_screen(8, 8); }
    vektest::TempDir dir;

    // Writes the bytes to a file and reads them back with the lif reader if the name contains
    // .lif, otherwise with the GIF reader. The result may be null; otherwise the caller destroys
    // it.
    BITMAP *load(const Bytes &contents, const char *name = "picture.gif", RGB *palette = nullptr)
    {
        std::string path = dir / name;
        // Tests write the same name again and again with other contents. Without this a reader
        // could be given the bytes of the round before.
        cfile_invalidate(path.c_str());  // the file cache keeps small files
        vektest::write_file(path, contents);
        return std::string(name).find(".lif") != std::string::npos ? read_lif_image(path.c_str(), palette)
                                                                    : read_gif_image(path.c_str(), palette);
    }
};

}  // namespace

TEST_F(ImageLoaders, GifMatchesImageMagickInterlacedOrNot)
{
    REQUIRE_CONVERT();
    std::string plain = dir / "plain.gif", interlaced = dir / "interlaced.gif";
    run_convert(convert, {"-size", "123x77", "xc:", "+noise", "Random", "-colors", "256", "+dither", plain});
    run_convert(convert, {plain, "-interlace", "GIF", interlaced});
    // If convert had ignored the interlace option, the second file would repeat the first and the
    // test would prove nothing about row order.
    ASSERT_NE(vektest::read_file(plain), vektest::read_file(interlaced));
    // One reference serves both files, since interlacing changes the order in which rows are
    // stored and not their colours. With 77 rows the four passes hold 10, 10, 19 and 38 rows, so
    // uneven passes are covered.
    std::string rgb = reference_rgb(convert, plain, dir);
    for (const std::string &path : {plain, interlaced}) {
        PALETTE palette;
        BITMAP *picture = read_gif_image(path.c_str(), palette);
        expect_matches_rgb(picture, rgb, path.c_str());
        if (picture)
            destroy_bitmap(picture);
    }
    // Through the library's picture loading, under any case of the name.
    BITMAP *registered = load_bitmap32((dir.path() + "\\PLAIN.GIF").c_str());
    expect_matches_rgb(registered, rgb, "load_bitmap32");
    if (registered)
        destroy_bitmap(registered);
}

// load passes a null palette here, and the colours must still come from the file's own table. Each
// pixel uses a different entry, so a lost table or a shifted index shows at once.
TEST_F(ImageLoaders, GifWithoutPaletteOfTheCallerKeepsItsColours)
{
    std::vector<Colour> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {252, 252, 252}};
    GifImage image;
    image.width = 4, image.height = 1, image.minimum_size = 2, image.pixels = {0, 1, 2, 3};
    BITMAP *picture = load(gif_file(4, 1, colours, {image}));
    ASSERT_NE(picture, nullptr);
    for (int x = 0; x < 4; x++) {
        int c = getpixel(picture, x, 0);
        EXPECT_EQ(getr32(c), six_bit(colours[x].r)) << x;
        EXPECT_EQ(getg32(c), six_bit(colours[x].g)) << x;
        EXPECT_EQ(getb32(c), six_bit(colours[x].b)) << x;
    }
    destroy_bitmap(picture);
}

TEST_F(ImageLoaders, GifFullCodeTableMatchesImageMagick)
{
    REQUIRE_CONVERT();
    // Random pixels fill the 4,096-entry table many times over; one file sends
    // a clear code each time, the other keeps the full table and goes on.
    const int w = 160, h = 120;
    std::vector<uint8_t> pixels = noise(w * h, 256, 77);
    int clears = 0;
    // A trial run just to count the clear codes. More than three means that the table really
    // filled several times, without which the two files below would not differ as intended.
    lzw(pixels, 8, false, &clears);
    ASSERT_GT(clears, 3);
    for (bool keep : {false, true}) {
        GifImage image;
        image.width = w, image.height = h, image.pixels = pixels, image.keep_full_table = keep;
        std::string path = dir / (keep ? "kept.gif" : "cleared.gif");
        // Both files hold the same pixels and colours and differ only in what the encoder does
        // once code 4095 is taken.
        vektest::write_file(path, gif_file(w, h, grey_ramp(256), {image}));
        PALETTE palette;
        BITMAP *picture = read_gif_image(path.c_str(), palette);
        expect_matches_rgb(picture, reference_rgb(convert, path, dir), keep ? "full table kept" : "cleared");
        if (picture)
            destroy_bitmap(picture);
    }
}

TEST_F(ImageLoaders, GifLocalColourTablesAndFramePositions)
{
    REQUIRE_CONVERT();
    // The screen is 20 by 13 in each case. The last frame covers columns 3 to 11 and rows 5 to 8,
    // so it also checks that the frame's offset is applied.
    struct Case {
        const char *what;
        bool global;
        int left, top, width, height;
        bool interlaced;
    } cases[] = {
        {"local table only", false, 0, 0, 20, 13, false},
        {"local replaces global", true, 0, 0, 20, 13, true},
        {"frame inside the screen", true, 3, 5, 9, 4, false},
    };
    for (const Case &c : cases) {
        GifImage image;
        image.left = c.left, image.top = c.top, image.width = c.width, image.height = c.height;
        image.interlaced = c.interlaced;
        // None of these equals the grey_ramp entry of the same index, so a reader that kept the
        // global table would fail: index 0 is 10,200,30 here and 0,255,0 there.
        image.local = {{10, 200, 30}, {250, 250, 0}, {0, 0, 120}, {90, 60, 30}};
        image.minimum_size = 2;
        // Always in order from the top. The comparison below uses this copy, whatever order the
        // file stores.
        std::vector<uint8_t> rows = noise(c.width * c.height, 4, 5);
        if (c.interlaced) {
            // Stored in pass order: rows 0, 8, ... then 4, 12, ... then 2, 6, ... then 1, 3, ...
            image.pixels.clear();
            // With 13 rows the passes give 0, 8, then 4, 12, then 2, 6, 10, then the odd rows 1 to
            // 11, which makes each row appear once.
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++)
                for (int y = start[pass]; y < c.height; y += step[pass])
                    image.pixels.insert(image.pixels.end(), rows.begin() + y * c.width, rows.begin() + (y + 1) * c.width);
        } else {
            image.pixels = rows;
        }
        std::string path = dir / "local.gif";
        vektest::write_file(path, gif_file(20, 13, c.global ? grey_ramp(4) : std::vector<Colour>{}, {image}));
        PALETTE palette;
        BITMAP *picture = read_gif_image(path.c_str(), palette);
        ASSERT_NE(picture, nullptr) << c.what;
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++) {
                const Colour &want = image.local[rows[y * c.width + x]];
                int got = getpixel(picture, c.left + x, c.top + y);
                // Red and green are enough to tell the four local colours apart.
                ASSERT_EQ(getr32(got), six_bit(want.r)) << c.what << " " << x << "," << y;
                ASSERT_EQ(getg32(got), six_bit(want.g)) << c.what << " " << x << "," << y;
            }
        // ImageMagick reads the same frame.
        if (c.left == 0) {
            // Only frames that fill the screen come here, because expect_matches_rgb compares the
            // whole picture and wants a reference of exactly that size.
            std::string rgb = reference_rgb(convert, path, dir);
            expect_matches_rgb(picture, rgb, c.what);
        }
        destroy_bitmap(picture);
    }
}

TEST_F(ImageLoaders, GifWithoutTrailerGivesWhatWasDecoded)
{
    GifImage image;
    image.width = 6, image.height = 5, image.minimum_size = 2, image.pixels = noise(30, 4, 9);
    std::vector<Colour> colours = grey_ramp(4);
    BITMAP *whole = load(gif_file(6, 5, colours, {image}), "whole.gif");
    // The two files differ only in the final semicolon. They get different names so that neither
    // replaces the other.
    BITMAP *open = load(gif_file(6, 5, colours, {image}, false), "open.gif");
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(open, nullptr);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(getpixel(open, x, y), getpixel(whole, x, y));
    destroy_bitmap(whole);
    destroy_bitmap(open);
}

TEST_F(ImageLoaders, GifRefusesWhatCannotBeAPicture)
{
    std::vector<Colour> colours = grey_ramp(4);
    GifImage image;
    image.width = 4, image.height = 4, image.minimum_size = 2, image.pixels = noise(16, 4, 3);
    Bytes good = gif_file(4, 4, colours, {image});
    Bytes no_width = good;
    // Bytes 6 and 7 hold the screen's width and 8 and 9 its height, right after the six letters of
    // the signature.
    no_width[6] = no_width[7] = 0;
    Bytes huge = good;
    huge[6] = huge[7] = huge[8] = huge[9] = '\xFF';  // 65535 x 65535
    struct Case {
        const char *what;
        Bytes contents;
    } cases[] = {{"not a GIF", "PNG89a" + good.substr(6)}, {"empty", ""}, {"header only", "GIF8"},
                 {"zero width", no_width}, {"oversized screen", huge}};
    for (const Case &c : cases)
        EXPECT_EQ(load(c.contents), nullptr) << c.what;
    EXPECT_EQ(read_gif_image((dir / "absent.gif").c_str(), nullptr), nullptr);
}

TEST_F(ImageLoaders, GifHostileFramesAndCodeSizesStayInside)
{
    std::vector<Colour> colours = grey_ramp(4);
    struct Case {
        const char *what;
        int left, top, width, height, minimum_size;
        // Pixel 7,7 decides this: it has colour 3 if the frame was drawn and must not have it if
        // the frame was refused or lies outside.
        bool decoded;  // whether any pixel of the frame lands
    } cases[] = {
        {"frame larger than the screen", 0, 0, 300, 200, 2, true},
        {"frame past the right and bottom", 6, 5, 40, 40, 2, true},
        {"frame wholly outside", 9000, 9000, 10, 10, 2, false},
        {"code size 12 is refused", 0, 0, 8, 8, 12, false},
        {"code size 0 is refused", 0, 0, 8, 8, 0, false},
    };
    for (const Case &c : cases) {
        GifImage image;
        image.left = c.left, image.top = c.top, image.width = c.width, image.height = c.height;
        image.minimum_size = c.minimum_size;
        // One colour throughout, so it does not matter which part of an oversized frame ends up at
        // 7,7.
        image.pixels = std::vector<uint8_t>(static_cast<size_t>(c.width) * c.height, 3);
        // The second image after a refused one is still read.
        GifImage second;
        // Drawn at 0,0 in colour 2, which the first image does not use. It can only appear if the
        // reader found its way past the first image's blocks.
        second.width = 1, second.height = 1, second.minimum_size = 2, second.pixels = {2};
        BITMAP *picture = load(gif_file(8, 8, colours, {image, second}));
        ASSERT_NE(picture, nullptr) << c.what;
        int last = getpixel(picture, 7, 7);
        EXPECT_EQ(getr32(last) == six_bit(colours[3].r) && getb32(last) == six_bit(colours[3].b), c.decoded) << c.what;
        EXPECT_EQ(getg32(getpixel(picture, 0, 0)), six_bit(colours[2].g)) << c.what << ": second image";
        destroy_bitmap(picture);
    }
}

TEST_F(ImageLoaders, GifTruncatedOrCorruptedNeverOverruns)
{
    GifImage image;
    image.width = 40, image.height = 30, image.pixels = noise(1200, 256, 11);
    image.interlaced = true;
    Bytes good = gif_file(40, 30, grey_ramp(256), {image});
    int loaded = 0;
    // Tries each length short of the whole file. Null and a partial picture are both accepted;
    // what counts is that the reader returns without touching memory outside its buffers.
    for (size_t length = 0; length < good.size(); length++) {
        BITMAP *picture = load(good.substr(0, length));
        if (picture) {
            loaded++;
            destroy_bitmap(picture);
        }
    }
    EXPECT_GT(loaded, 0) << "a file cut inside its image gives what was decoded";
    // The noise above left the generator seeded with its own number. Seeding again fixes the
    // damage, so a failing round can be repeated.
    seed_random(4242);
    for (int round = 0; round < 400; round++) {
        Bytes bad = good;
        for (int flips = 1 + random_int(6); flips > 0; flips--)
            bad[static_cast<size_t>(random_int(static_cast<int>(bad.size())))] = static_cast<char>(random_int(256));
        BITMAP *picture = load(bad);
        if (picture)
            destroy_bitmap(picture);
    }
}

namespace {

void put32(Bytes &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The header is 48 bytes: the 8-byte name, then ten 32-bit words from offset 8. Width is at 16,
// height at 20, the pixel offset at 32 and the palette offset at 36;
// LifRefusesBadHeadersBeforeAllocating patches these by number.
Bytes lif_file(int width, int height, bool with_palette, char eighth = ' ', uint32_t version = 0x104)
{
    Bytes out = "Willy 7";
    out += eighth;
    put32(out, version);
    put32(out, 0);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height));
    put32(out, 0);
    put32(out, 0);
    // The palette comes straight after the header and takes 256 * 4 = 1024 bytes, so the pixels
    // start at 1072 with it and at 48 without. A palette offset of 0 means there is none.
    put32(out, with_palette ? 48 + 1024 : 48);  // pixels
    put32(out, with_palette ? 48 : 0);          // palette
    put32(out, 0);
    put32(out, 0);
    if (with_palette)
        for (int i = 0; i < 256; i++) {
            out += static_cast<char>(i);
            out += static_cast<char>(255 - i);
            out += static_cast<char>(i / 2);
            out += static_cast<char>(i % 7 * 30);
        }
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // As 13 is odd, the first 256 pixels all get different values, which makes a pixel
            // read from the wrong place visible.
            int i = (y * width + x) * 13 % 256;
            if (with_palette) {
                out += static_cast<char>(i);
            } else {
                out += static_cast<char>(i);
                out += static_cast<char>(x * 20);
                out += static_cast<char>(y * 20);
                out += static_cast<char>(255 - i);
            }
        }
    return out;
}

// Repeats the formulas of lif_file, so change both together. The products x * 20 and y * 20 are
// not cut to a byte here, so pictures without a palette must stay within 13 pixels each way.
int lif_expected(int x, int y, int width, bool with_palette)
{
    int i = (y * width + x) * 13 % 256;
    return with_palette ? makeacol32(i, 255 - i, i / 2, i % 7 * 30) : makeacol32(i, x * 20, y * 20, 255 - i);
}

}  // namespace

TEST_F(ImageLoaders, LifWithAndWithoutPalette)
{
    for (bool with_palette : {true, false}) {
        // The eighth character of the name may be anything: a space, a letter and a zero byte must
        // all load alike.
        for (char eighth : {' ', 'x', '\0'}) {
            BITMAP *picture = load(lif_file(5, 3, with_palette, eighth), "texture.lif");
            ASSERT_NE(picture, nullptr) << with_palette << " " << int(eighth);
            EXPECT_EQ(bitmap_color_depth(picture), 32);
            EXPECT_EQ(picture->w, 5);
            EXPECT_EQ(picture->h, 3);
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 5; x++)
                    EXPECT_EQ(getpixel(picture, x, y), lif_expected(x, y, 5, with_palette)) << x << "," << y;
            destroy_bitmap(picture);
        }
    }
    // Reads the file that the last round left behind, by its upper-case name and with a backslash.
    BITMAP *registered = load_bitmap32((dir.path() + "\\TEXTURE.LIF").c_str());
    ASSERT_NE(registered, nullptr) << "registered under lif";
    destroy_bitmap(registered);
}

TEST_F(ImageLoaders, LifRefusesBadHeadersBeforeAllocating)
{
    Bytes good = lif_file(4, 4, true);
    // Patches one 32-bit header word in a copy of the good file, low byte first, so each case
    // differs from a loadable file in a single respect.
    auto with_word = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        for (int i = 0; i < 4; i++)
            b[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return b;
    };
    // The good file has 48 + 1024 + 16 = 1088 bytes. A palette 100 bytes before the end cannot fit
    // its 1024, and 0xFFFFFFF0 plus the 16 pixel bytes wraps to 0 in 32 bits, so a sum of that
    // width would seem to lie inside the file.
    struct Case {
        const char *what;
        Bytes contents;
    } cases[] = {
        {"version 259", lif_file(4, 4, true, ' ', 259)},
        {"wrong magic", "Billy 7" + good.substr(7)},
        {"pixel offset 0", with_word(32, 0)},
        {"zero width", with_word(16, 0)},
        {"negative height", with_word(20, 0x80000000u)},
        {"huge size", with_word(16, 0x7FFFFFFF)},
        {"pixels past the end", with_word(32, static_cast<uint32_t>(good.size()))},
        {"palette past the end", with_word(36, static_cast<uint32_t>(good.size() - 100))},
        {"offsets near 4 GB", with_word(32, 0xFFFFFFF0u)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(load(c.contents, "bad.lif"), nullptr) << c.what;

    // Every cut of a good file is refused whole, never half read.
    for (Bytes file : {good, lif_file(3, 2, false)})
        for (size_t length = 0; length < file.size(); length++)
            EXPECT_EQ(load(file.substr(0, length), "cut.lif"), nullptr) << length;
    EXPECT_EQ(read_lif_image((dir / "absent.lif").c_str(), nullptr), nullptr);
}

// ImageMagick writes palette BMPs with run lengths and encodes each row's
// padding too; at widths that are no multiple of four those runs pass the
// row's end. They read as ImageMagick reads them.
TEST_F(ImageLoaders, RunLengthBmpsMatchImageMagick)
{
    REQUIRE_CONVERT();
    for (const char *size : {"37x24", "7x5", "64x3"}) {
        std::string path = dir / "picture.bmp";
        run_convert(convert, {"-size", size, "xc:", "+noise", "Random", "-colors", "200", "+dither", "-compress", "RLE",
                              "BMP3:" + path});
        // Byte 30 is the low byte of the compression field, where 1 means 8-bit run lengths.
        // Without this check an uncompressed file would pass and test nothing.
        ASSERT_EQ(vektest::read_file(path)[30], '\x01') << size << ": not written with run lengths";
        BITMAP *picture = load_bitmap32(path.c_str());
        expect_matches_rgb(picture, reference_rgb(convert, path, dir), size);
        if (picture)
            destroy_bitmap(picture);
    }
}

// Its run-length TGAs keep each packet to its row: they read as the same
// pictures written without run lengths.
TEST_F(ImageLoaders, RunLengthTgasReadAsTheirUncompressedTwins)
{
    REQUIRE_CONVERT();
    // Both variants are made from this one file, since the noise would differ between two separate
    // runs.
    std::string source = dir / "source.png";
    run_convert(convert, {"-size", "37x23", "xc:", "+noise", "Random", source});
    std::vector<std::string> true_colour = {}, mapped = {"-colors", "100", "+dither", "-type", "palette"};
    for (const std::vector<std::string> &kind : {true_colour, mapped}) {
        BITMAP *pictures[2] = {};
        for (int compressed = 0; compressed < 2; compressed++) {
            std::string path = dir / (compressed ? "packed.tga" : "plain.tga");
            std::vector<std::string> arguments = {source};
            arguments.insert(arguments.end(), kind.begin(), kind.end());
            arguments.insert(arguments.end(), {"-compress", compressed ? "RLE" : "None", path});
            run_convert(convert, arguments);
            // Byte 2 is the image type, and its bit 8 marks run lengths: types 1 and 2 become 9
            // and 10. This proves that the pair really differs in packing.
            ASSERT_EQ((vektest::read_file(path)[2] & 8) != 0, compressed == 1) << path;
            pictures[compressed] = load_bitmap32(path.c_str());
            ASSERT_NE(pictures[compressed], nullptr) << path;
        }
        int wrong = 0;
        for (int y = 0; y < pictures[0]->h; y++)
            for (int x = 0; x < pictures[0]->w; x++)
                wrong += getpixel(pictures[0], x, y) != getpixel(pictures[1], x, y);
        EXPECT_EQ(wrong, 0) << (kind.empty() ? "true colour" : "colour-mapped");
        for (BITMAP *picture : pictures)
            destroy_bitmap(picture);
    }
}

// What the library's readers would take outside their tables or the picture.
TEST_F(ImageLoaders, PicturesTheLibraryWouldOverrunAreRefused)
{
    // The length is passed separately because the codes contain zero bytes, at which a string made
    // from the bare literal would end.
    auto bmp_codes = [](const char *codes, size_t length) { return vektest::run_length_bmp(4, 4, std::string(codes, length)); };
    // The pictures are 4 by 4. Packet byte 0x84 repeats a pixel (0x84 & 0x7F) + 1 = 5 times, one
    // more than a row holds. In the BMP codes, 05 07 is a run of five, 00 05 copies five pixels,
    // and 00 02 00 04 moves up four rows, past the last.
    struct Case {
        const char *what, *name;
        Bytes contents;
    } cases[] = {
        {"a colour map of 257 colours", "map.tga", vektest::tga_with_colour_map(257)},
        {"a header cut short", "cut.tga", vektest::tga_with_colour_map(16).substr(0, 17)},
        {"a packet past its row", "row.tga", vektest::run_length_tga(4, 4, 0x84, 4)},
        {"packets ending before the last row", "short.tga", vektest::run_length_tga(4, 4, 0x83, 3)},
        {"a run past the stored row", "run.bmp", bmp_codes("\x05\x07\x00\x01", 4)},
        {"pixels copied past the stored row", "copy.bmp", bmp_codes("\x00\x05\x01\x02\x03\x04\x05\x00\x00\x01", 10)},
        {"a move above the picture", "up.bmp", bmp_codes("\x00\x02\x00\x04\x04\x07\x00\x01", 8)},
        {"codes ending before the last row", "short.bmp", bmp_codes("\x04\x07\x00\x00", 4)},
        {"pixels beginning past the end", "far.bmp", vektest::bmp_header(4, 4, 0x7FFFFFF0)},
    };
    for (const Case &c : cases) {
        std::string path = dir / c.name;
        vektest::write_file(path, c.contents);
        // Checks the refusal on its own first, then that load_bitmap32 acts on it.
        EXPECT_NE(picture_refusal(path), nullptr) << c.what;
        BITMAP *picture = load_bitmap32(path.c_str());
        EXPECT_EQ(picture, nullptr) << c.what;
        if (picture)
            destroy_bitmap(picture);
    }
    // The same files within bounds load.
    struct Good {
        const char *what, *name;
        Bytes contents;
    } good[] = {
        {"a colour map of 256 colours", "map.tga", vektest::tga_with_colour_map(256)},
        {"a packet a row", "row.tga", vektest::run_length_tga(4, 4, 0x83, 4)},
        {"runs to the row's end and a move within", "rows.bmp",
         bmp_codes("\x04\x07\x00\x00\x00\x02\x01\x01\x03\x07\x00\x00\x02\x07\x00\x01", 16)},
    };
    for (const Good &g : good) {
        std::string path = dir / g.name;
        vektest::write_file(path, g.contents);
        BITMAP *picture = load_bitmap32(path.c_str());
        EXPECT_NE(picture, nullptr) << g.what;
        if (picture)
            destroy_bitmap(picture);
    }
}
