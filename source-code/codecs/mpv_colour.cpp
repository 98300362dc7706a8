// Colour conversion of decoded pictures into the delivered image: full colour
// (32-bit red, green, blue, 0), grey and the 1-bit kinds, and the level tables
// and colour maps that the 8-bit kinds share.
#include "codecs/mpv_internal.h"

#include <algorithm>
#include <cstdlib>

// Turns the decoded luminance and chrominance planes of a picture into the display image for the
// kind held in mpeg_dither_kind. mpeg_init_dither has to run before the first picture: it drops
// the tables of the previous kind, then builds those of the current one. mpeg_convert_picture
// reads the same global for each picture and hands kinds without a routine here to
// mpeg_map_dither. The tables are process-wide, so all streams share one kind and one set of
// levels.
int32_t mpeg_red_from_cr[256], mpeg_green_from_cr[256], mpeg_green_from_cb[256], mpeg_blue_from_cb[256];
int32_t *mpeg_luminance_level_values = nullptr, *mpeg_cb_level_values = nullptr, *mpeg_cr_level_values = nullptr;

namespace {

// Owned here. The caller's MpegImageInfo gets this same pointer, so it is valid only until the
// next mpeg_init_dither or mpeg_release_dither.
MpegColourEntry *colour_map = nullptr;

// The pixel whose bytes at increasing addresses are red, green, blue, 0.
inline uint32_t pack_pixel(uint32_t r, uint32_t g, uint32_t b)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return (r << 24) | (g << 16) | (b << 8);
#else
    return r | (g << 8) | (b << 16);
#endif
}

void grey(const uint8_t *luminance, uint8_t *display, int32_t rows, int32_t columns)
{
    size_t count = static_cast<size_t>(rows) * columns;
    for (size_t i = 0; i < count; i++) display[i] = mpeg_pixel_values[luminance[i]];
}

// One bit per pixel, leftmost pixel in the top bit: set where Y > 128.
void mono_threshold(const uint8_t *luminance, uint8_t *display, int32_t rows, int32_t columns)
{
    for (int32_t r = 0; r < rows; r++) {
        const uint8_t *in = luminance + static_cast<size_t>(r) * columns;
        uint8_t *out = display + static_cast<size_t>(r) * (columns / 8);
        // Reads eight pixels per step, so columns must be a multiple of 8; mpeg_convert_picture
        // passes multiples of 16.
        for (int32_t c = 0; c < columns; c += 8) {
            uint8_t byte = 0;
            for (int i = 0; i < 8; i++) byte = static_cast<uint8_t>((byte << 1) | (in[c + i] > 128 ? 1 : 0));
            out[c / 8] = byte;
        }
    }
}

// Floyd-Steinberg diffusion of Y against 127.5 (errors in sixteenths: 7 ahead,
// 3 below-behind, 5 below, 1 below-ahead), alternate rows in opposite directions.
void mono_diffused(const uint8_t *luminance, uint8_t *display, int32_t rows, int32_t columns)
{
    // Values and errors in sixteenths of a level; two rows of errors.
    int32_t *errors = static_cast<int32_t *>(std::calloc(static_cast<size_t>(columns + 2) * 2, sizeof(int32_t)));
    // Without the error rows nothing is written, and the display keeps its earlier contents.
    if (!errors) return;
    // Each row has columns + 2 entries, so indices -1 and columns are valid and errors pushed past
    // either edge land in padding without a bounds test.
    int32_t *this_row = errors + 1, *next_row = errors + columns + 3;
    for (int32_t r = 0; r < rows; r++) {
        const uint8_t *in = luminance + static_cast<size_t>(r) * columns;
        uint8_t *out = display + static_cast<size_t>(r) * (columns / 8);
        std::memset(out, 0, static_cast<size_t>(columns / 8));
        bool leftward = r & 1;
        int32_t step = leftward ? -1 : 1;
        for (int32_t i = 0; i < columns; i++) {
            int32_t c = leftward ? columns - 1 - i : i;
            int32_t value = in[c] * 16 + this_row[c];
            // Doubling both sides keeps the 127.5 threshold in integers. Y = 128 with no carried
            // error gives 2048, and 4096 > 4080 turns the pixel on; its error is 2048 - 4080 =
            // -2032, which darkens the neighbours.
            bool on = value * 2 > 255 * 16;
            if (on) out[c / 8] = static_cast<uint8_t>(out[c / 8] | (0x80 >> (c & 7)));
            int32_t error = value - (on ? 255 * 16 : 0);
            int32_t ahead = error * 7 / 16, behind = error * 3 / 16, below = error * 5 / 16;
            this_row[c + step] += ahead;
            next_row[c - step] += behind;
            next_row[c] += below;
            // The last share is the remainder, so the four add up to the error exactly although
            // the divisions truncate. An error of 100 gives 43, 18 and 31, leaving 8 here, where
            // 100 / 16 would give 6 and lose 2.
            next_row[c + step] += error - ahead - behind - below;
        }
        int32_t *t = this_row;
        this_row = next_row;
        next_row = t;
        // The swapped-in row still holds the errors just used. It is cleared with both padding
        // entries, or they would be added again one row later.
        for (int32_t i = -1; i <= columns; i++) next_row[i] = 0;
    }
    // The rows trade places during the loop, so the block is freed by its original address.
    std::free(errors);
}

inline uint32_t full_colour_pixel(int32_t y, int16_t red, int16_t green, int16_t blue)
{
    // Sums lie within -227..482: 16 bits hold them.
    int16_t rv = static_cast<int16_t>(y + red), gv = static_cast<int16_t>(y + green), bv = static_cast<int16_t>(y + blue);
    rv = std::min<int16_t>(std::max<int16_t>(rv, 0), 255);
    gv = std::min<int16_t>(std::max<int16_t>(gv, 0), 255);
    bv = std::min<int16_t>(std::max<int16_t>(bv, 0), 255);
    return pack_pixel(static_cast<uint16_t>(rv), static_cast<uint16_t>(gv), static_cast<uint16_t>(bv));
}

// One row of full colour from the per-pixel chrominance terms; the fixed inner
// count of 16 lets the compiler use vector steps (decoded rows are whole
// macroblocks wide).
void full_colour_row(const uint8_t *__restrict y, const int16_t *__restrict red, const int16_t *__restrict green,
                     const int16_t *__restrict blue, uint32_t *__restrict out, int32_t columns)
{
    const int32_t whole = columns & ~15;
    for (int32_t c0 = 0; c0 < whole; c0 += 16)
        for (int32_t c = c0; c < c0 + 16; c++) out[c] = full_colour_pixel(y[c], red[c], green[c], blue[c]);
    for (int32_t c = whole; c < columns; c++) out[c] = full_colour_pixel(y[c], red[c], green[c], blue[c]);
}

}  // namespace

void mpeg_init_full_colour()
{
    // The factors are those of mpeg_colour_of times 256, for example 1.402 * 256 = 359 rounded.
    // For v = 0 red gets -128 * 359 = -45952, and the shift gives -180, not -179.
    for (int32_t v = 0; v < 256; v++) {
        int32_t d = v - 128;
        // Arithmetic shifts: the tables round toward minus infinity.
        mpeg_red_from_cr[v] = (d * 359) >> 8;
        mpeg_green_from_cr[v] = (d * -183) >> 8;
        mpeg_green_from_cb[v] = (d * -88) >> 8;
        mpeg_blue_from_cb[v] = (d * 454) >> 8;
    }
}

void mpeg_full_colour(const uint8_t *luminance, const uint8_t *cb, const uint8_t *cr, uint8_t *display,
                      int32_t rows, int32_t columns)
{
    // The chrominance terms of a row pair are spread to one per pixel first, so
    // that the per-pixel loop is plain arithmetic the compiler can run in parallel;
    // it gives the same pixels as a lookup per pixel.
    const int32_t half = columns / 2;
    // Room for three terms per pixel up to 1024 columns; wider pictures take the heap, and the
    // pointer comparison at the end decides whether there is anything to delete.
    int16_t stack_terms[3 * 1024];
    int16_t *terms = columns <= 1024 ? stack_terms : new int16_t[3 * static_cast<size_t>(columns)];
    int16_t *red = terms, *green = terms + columns, *blue = terms + 2 * columns;
    // One chrominance row serves two luminance rows, and one sample two columns, so rows and
    // columns must be even: an odd last row would not be written.
    for (int32_t r = 0; r + 1 < rows; r += 2) {
        const uint8_t *u = cb + static_cast<size_t>(r / 2) * half, *v = cr + static_cast<size_t>(r / 2) * half;
        for (int32_t c = 0; c < half; c++) {
            int16_t rt = static_cast<int16_t>(mpeg_red_from_cr[v[c]]);
            int16_t gt = static_cast<int16_t>(mpeg_green_from_cb[u[c]] + mpeg_green_from_cr[v[c]]);
            int16_t bt = static_cast<int16_t>(mpeg_blue_from_cb[u[c]]);
            red[2 * c] = red[2 * c + 1] = rt;
            green[2 * c] = green[2 * c + 1] = gt;
            blue[2 * c] = blue[2 * c + 1] = bt;
        }
        for (int32_t k = 0; k < 2; k++)
            full_colour_row(luminance + static_cast<size_t>(r + k) * columns, red, green, blue,
                            reinterpret_cast<uint32_t *>(display) + static_cast<size_t>(r + k) * columns, columns);
    }
    if (terms != stack_terms) delete[] terms;
}

void mpeg_init_levels()
{
    struct {
        int32_t *values, count;
    } planes[3] = {{mpeg_luminance_level_values, mpeg_luminance_levels},
                   {mpeg_cb_level_values, mpeg_cb_levels},
                   {mpeg_cr_level_values, mpeg_cr_levels}};
    // Each level stands for the middle of its interval: level 3 of 8 gives 96 + 16 = 112. A single
    // chrominance level gives 128, which is neutral, so the map is then grey.
    for (auto &p : planes)
        for (int32_t i = 0; i < p.count; i++) p.values[i] = i * 256 / p.count + 256 / (2 * p.count);
}

MpegColourEntry mpeg_colour_of(int32_t luminance, int32_t cb, int32_t cr)
{
    double l = mpeg_luminance_level_values[luminance];
    double b = mpeg_cb_level_values[cb] - 128.0, r = mpeg_cr_level_values[cr] - 128.0;
    // Clamps to 0..255 and drops the fraction, so 254.9 becomes 254.
    auto limit = [](double v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    return MpegColourEntry{limit(l + 1.402 * r), limit(l - 0.71414 * r - 0.34414 * b), limit(l + 1.772 * b)};
}

size_t mpeg_display_bytes(uint32_t mb_rows, uint32_t mb_columns)
{
    // A macroblock covers 16 x 16 = 256 luminance samples. The 1-bit kinds get one byte per sample
    // too, though they fill only an eighth of that.
    size_t samples = static_cast<size_t>(mb_rows) * mb_columns * 256;
    if (mpeg_dither_kind == mpeg_dither_full_colour || mpeg_dither_kind == mpeg_dither_double_size) return samples * 4;
    return samples;
}

bool mpeg_init_dither(MpegImageInfo *info)
{
    // Comes first because the pointers below are overwritten; it also frees what an earlier failed
    // call left behind.
    mpeg_release_dither();
    for (int i = 0; i < 256; i++) mpeg_pixel_values[i] = static_cast<uint8_t>(i);
    const int32_t kind = mpeg_dither_kind;
    info->colour_map = nullptr;
    switch (kind) {
    case mpeg_dither_full_colour:
        mpeg_init_full_colour();
        info->colour_map_size = -1;
        return true;
    case mpeg_dither_none:
    case mpeg_dither_mono:
    case mpeg_dither_mono_threshold:
        info->colour_map_size = 0;
        return true;
    case mpeg_dither_grey:
        colour_map = static_cast<MpegColourEntry *>(std::calloc(256, sizeof(MpegColourEntry)));
        if (!colour_map) return false;
        for (int i = 0; i < 256; i++) colour_map[i] = MpegColourEntry{uint16_t(i), uint16_t(i), uint16_t(i)};
        info->colour_map_size = 256;
        info->colour_map = colour_map;
        return true;
    default:
        break;
    }
    // The colour-map kinds: every index must fit the byte written for it.
    int32_t l = mpeg_luminance_levels, b = mpeg_cb_levels, r = mpeg_cr_levels;
    // Limiting each count to 256 first keeps the product within 2^24, so it cannot overflow. 8 x 4
    // x 4 = 128 passes, 8 x 8 x 8 = 512 is refused.
    if (l < 1 || b < 1 || r < 1 || l > 256 || b > 256 || r > 256 || l * b * r > 256) {
        std::fprintf(stderr, "MPEG colour map of %d x %d x %d levels does not fit 256 entries\n", l, b, r);
        return false;
    }
    mpeg_luminance_level_values = static_cast<int32_t *>(std::calloc(static_cast<size_t>(l), sizeof(int32_t)));
    mpeg_cb_level_values = static_cast<int32_t *>(std::calloc(static_cast<size_t>(b), sizeof(int32_t)));
    mpeg_cr_level_values = static_cast<int32_t *>(std::calloc(static_cast<size_t>(r), sizeof(int32_t)));
    colour_map = static_cast<MpegColourEntry *>(std::calloc(static_cast<size_t>(l * b * r), sizeof(MpegColourEntry)));
    // Blocks that were obtained stay in the globals until the next release.
    if (!mpeg_luminance_level_values || !mpeg_cb_level_values || !mpeg_cr_level_values || !colour_map) return false;
    // Must precede the loop below, since mpeg_colour_of reads these level values.
    mpeg_init_levels();
    // Cr varies fastest and luminance slowest: with 8 x 4 x 4 levels, (3, 2, 1) is entry (3 * 4 +
    // 2) * 4 + 1 = 57. Code that writes pixel indices has to use the same order.
    for (int32_t i = 0; i < l; i++)
        for (int32_t j = 0; j < b; j++)
            for (int32_t k = 0; k < r; k++) colour_map[(i * b + j) * r + k] = mpeg_colour_of(i, j, k);
    info->colour_map_size = l * b * r;
    info->colour_map = colour_map;
    return mpeg_init_map_dither(kind);
}

void mpeg_release_dither()
{
    mpeg_release_map_dither();
    std::free(colour_map);
    std::free(mpeg_luminance_level_values);
    std::free(mpeg_cb_level_values);
    std::free(mpeg_cr_level_values);
    // Cleared pointers make a repeated release harmless, as free accepts null.
    colour_map = nullptr;
    mpeg_luminance_level_values = mpeg_cb_level_values = mpeg_cr_level_values = nullptr;
}

void mpeg_convert_picture(MpegVideoStream *s, MpegPicture *picture)
{
    // Whole macroblocks make both sizes multiples of 16, which the bit packing and the row pairs
    // above rely on.
    const int32_t rows = static_cast<int32_t>(s->mb_rows) * 16, columns = static_cast<int32_t>(s->mb_columns) * 16;
    switch (mpeg_dither_kind) {
    case mpeg_dither_full_colour:
        mpeg_full_colour(picture->luminance, picture->cb, picture->cr, picture->display_image, rows, columns);
        break;
    case mpeg_dither_none:
        break;
    case mpeg_dither_grey:
        grey(picture->luminance, picture->display_image, rows, columns);
        break;
    case mpeg_dither_mono:
        mono_diffused(picture->luminance, picture->display_image, rows, columns);
        break;
    case mpeg_dither_mono_threshold:
        mono_threshold(picture->luminance, picture->display_image, rows, columns);
        break;
    default:
        mpeg_map_dither(s, picture);
        break;
    }
}
