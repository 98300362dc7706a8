// The colour-map output kinds: ordered, hybrid, error-diffused and double-size
// dithers of a decoded picture into 8-bit colour-map indices. An index is
// (luminance level x Cb levels + Cb level) x Cr levels + Cr level; each plane's
// tables hold its part of that sum.
#include "codecs/mpv_internal.h"

#include <cstdlib>
#include <vector>

namespace {

// The ordered dither matrix; a pixel's position is (row % 4, column % 4).
const uint8_t dither_matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// A view of one plane's level table; the values belong to the caller. With 8 luminance, 4 Cb and 4
// Cr levels the weights are 16, 4 and 1, so levels 5, 2 and 3 give index 80 + 8 + 3 = 91. The
// parts are stored in bytes, which holds as long as the product of the three counts is at most
// 256.
struct PlaneLevels {
    const int32_t *values = nullptr;
    int32_t count = 1;
    int32_t weight = 1;  // the plane's multiplier in the index
};

// Set by mpeg_init_map_dither before it calls a build function. Only the build functions read it;
// the conversions work from the finished tables alone.
PlaneLevels planes[3];  // luminance, Cb, Cr

// Ordered parts, by matrix position and value.
uint8_t ordered_part[3][16][256];
// Kinds 5, 12 and 13 write pixel values taken when the stream opened.
uint8_t baked_pixel[256];
// Hybrid: the four choices of a 2 x 2 block per chroma value (top-left, top-right,
// bottom-left, bottom-right).
uint8_t hybrid_part[2][256][4];
// Hybrid with diffusion, per chroma plane: value << 8 | four carried error codes.
struct DiffusedEntry {
    uint8_t part[4];
    uint8_t errors_out;  // bits 0-1 right of top-right, 2-3 right of bottom-right, 4-5 below bottom-left, 6-7 below bottom-right
};
// Allocated by build_diffused for that one kind and freed by mpeg_release_map_dither; null
// otherwise. Indexed by value << 8 | codes.
DiffusedEntry *diffused[2] = {nullptr, nullptr};
// Error diffusion per plane and value: the level part and the error.
struct DiffusionEntry {
    uint8_t part;
    // Value minus level value. It can reach 255 either way, so a signed byte would be too small.
    int16_t error;
};
DiffusionEntry diffusion[3][256];
// Double size, per plane and value: the parts of the 2 x 2 output block.
uint8_t double_part[3][256][4];

// These buffers stay allocated between pictures so that a conversion only resizes or refills them;
// mpeg_release_map_dither gives the memory back.
std::vector<uint8_t> part_planes[3];    // error diffusion results
std::vector<int16_t> error_rows[3];     // two rows of carried errors per plane
std::vector<uint8_t> diffused_codes[2]; // hybrid with diffusion: codes carried down

// On a tie the lower index wins, because only a strictly smaller distance replaces the best. The
// value may lie outside 0..255, as build_hybrid's targets can.
int32_t nearest(const PlaneLevels &p, int32_t v)
{
    int32_t best = 0;
    for (int32_t i = 1; i < p.count; i++)
        if (std::abs(p.values[i] - v) < std::abs(p.values[best] - v)) best = i;
    return best;
}

// Expects ascending level values and k in 0..15. The two early returns leave only values between
// the first and last level, so the search below stops before i + 1 passes the end of the table; a
// single level is settled by them too.
int32_t ordered_level(const PlaneLevels &p, int32_t v, int32_t k)
{
    if (v < p.values[0]) return 0;
    if (v >= p.values[p.count - 1]) return p.count - 1;
    int32_t i = 0;
    while (v >= p.values[i + 1]) i++;
    int32_t lo = p.values[i], hi = p.values[i + 1];
    // The threshold climbs from lo in sixteenths of the gap. With lo 32, hi 64 and v 40, k = 3
    // gives threshold 38 and the upper level, while k = 4 gives 40 and the lower one. A value
    // equal to lo stays at lo for every k.
    return v > lo + k * (hi - lo) / 16 ? i + 1 : i;
}

// Errors limited to -16..15 travel as 2-bit codes: -16..-5, -4..3 (no error),
// 4..11 and 12..15, read back as -8, 0, 8 and 14.
constexpr uint8_t no_error_codes = 0x55;
// Errors outside the coded range need no clamp beforehand: the open-ended first and last cases
// saturate them to codes 0 and 3.
inline int32_t error_code(int32_t e)
{
    return e < -4 ? 0 : e < 4 ? 1 : e < 12 ? 2 : 3;
}
inline int32_t error_of_code(int32_t code)
{
    static const int32_t values[4] = {-8, 0, 8, 14};
    return values[code];
}

void build_ordered()
{
    for (int plane = 0; plane < 3; plane++)
        for (int k = 0; k < 16; k++)
            for (int v = 0; v < 256; v++)
                ordered_part[plane][k][v] =
                    static_cast<uint8_t>(ordered_level(planes[plane], v, k) * planes[plane].weight);
}

// Each pixel of the block receives half the error of the one before it, and the last error is
// dropped, so a block depends on nothing but its chroma value. With levels 64 and 192 and value
// 100, the targets run 100, 118, 127, 131: three pixels take 64 and the last takes 192, averaging
// 96.
void build_hybrid()
{
    for (int c = 0; c < 2; c++) {
        const PlaneLevels &p = planes[c + 1];
        for (int v = 0; v < 256; v++) {
            int32_t carried = 0;
            for (int i = 0; i < 4; i++) {
                int32_t target = v + carried;
                int32_t level = nearest(p, target);
                hybrid_part[c][v][i] = static_cast<uint8_t>(level * p.weight);
                carried = (target - p.values[level]) / 2;
            }
        }
    }
}

// Returns false when memory runs out; a table already made stays in diffused for
// mpeg_release_map_dither to free. The pointers are overwritten without being freed, so a release
// must come between two calls.
bool build_diffused()
{
    for (int c = 0; c < 2; c++) {
        diffused[c] = static_cast<DiffusedEntry *>(std::calloc(65536, sizeof(DiffusedEntry)));
        if (!diffused[c]) return false;
        const PlaneLevels &p = planes[c + 1];
        // Every level lies within 0..255, so a target outside takes the end level.
        int32_t nearest_of[256];
        // Looked up four times for each of the 65536 entries per plane, so the level search is
        // done once per value here.
        for (int t = 0; t < 256; t++) nearest_of[t] = nearest(p, t);
        for (int v = 0; v < 256; v++)
            for (int codes = 0; codes < 256; codes++) {
                // Carried in: from the left block (top, bottom) and from above (left, right).
                int32_t left_top = error_of_code(codes & 3), left_bottom = error_of_code((codes >> 2) & 3);
                int32_t above_left = error_of_code((codes >> 4) & 3), above_right = error_of_code((codes >> 6) & 3);
                // The code layout matches errors_out: its low four bits are what the block to the
                // right takes from its left, its high four what the block below takes from above.
                // The conversion can therefore join two neighbours' codes by masking alone.
                DiffusedEntry &e = diffused[c][v << 8 | codes];
                int32_t err[4];
                // Only the top-left input is known in advance. The other three depend on errors
                // made inside the block, so the loop fills each one just before its pixel is
                // handled. Every input is the mean of two neighbours' errors, half from each.
                int32_t in[4] = {(left_top + above_left) / 2, 0, 0, 0};
                for (int i = 0; i < 4; i++) {
                    if (i == 1) in[1] = (err[0] + above_right) / 2;
                    if (i == 2) in[2] = (left_bottom + err[0]) / 2;
                    if (i == 3) in[3] = (err[2] + err[1]) / 2;
                    int32_t target = v + in[i];
                    int32_t level = nearest_of[target < 0 ? 0 : target > 255 ? 255 : target];
                    e.part[i] = static_cast<uint8_t>(level * p.weight);
                    // Taken from the unclamped target, so the part of a target that lies beyond
                    // 0..255 is still passed on.
                    err[i] = target - p.values[level];
                }
                // The bottom-right error goes out twice, to the right and below. The top-left
                // error has no field, as it was already split between its two neighbours in the
                // block.
                e.errors_out = static_cast<uint8_t>(error_code(err[1]) | error_code(err[3]) << 2 |
                                                    error_code(err[2]) << 4 | error_code(err[3]) << 6);
            }
    }
    return true;
}

// With by_shift the level comes from the top bits instead of a search: 200 gives luminance level 6
// and chroma level 3, capped at the last level. The error is still measured against the real level
// value, so an inexact choice is made up for in the neighbouring pixels.
void build_diffusion(bool by_shift)
{
    for (int plane = 0; plane < 3; plane++) {
        const PlaneLevels &p = planes[plane];
        for (int v = 0; v < 256; v++) {
            int32_t level;
            if (by_shift) {
                level = plane == 0 ? v >> 5 : v >> 6;
                if (level >= p.count) level = p.count - 1;
            } else {
                level = nearest(p, v);
            }
            diffusion[plane][v] = DiffusionEntry{static_cast<uint8_t>(level * p.weight),
                                                 static_cast<int16_t>(v - p.values[level])};
        }
    }
}

// Between two neighbouring levels a block can show three mixtures, and each value takes the
// closest point. With levels 0 and 64 the points are 0, 16, 32, 48 and 64; value 40 is equally far
// from 32 and 48 and keeps the earlier one, so t = 2 and the top-left and bottom-right pixels show
// 64.
void build_double()
{
    // A 2 x 2 block shows t of its four pixels at the upper level, in this order
    // of positions: top-left, bottom-right, top-right, bottom-left.
    static const int32_t order[4] = {0, 2, 3, 1};
    for (int plane = 0; plane < 3; plane++) {
        const PlaneLevels &p = planes[plane];
        // Four points for each gap plus the last level itself: 4 levels give 13. The last level
        // thus occurs only with t = 0.
        int32_t steps = 4 * p.count - 3;
        for (int v = 0; v < 256; v++) {
            int32_t best = 0, best_distance = 1 << 30;
            for (int32_t j = 0; j < steps; j++) {
                int32_t q = j / 4, t = j % 4;
                // At the last level there is no next value to read, so the point is the level
                // itself.
                int32_t point = q + 1 < p.count ? p.values[q] + t * (p.values[q + 1] - p.values[q]) / 4 : p.values[q];
                int32_t d = std::abs(point - v);
                if (d < best_distance) best = j, best_distance = d;
            }
            int32_t q = best / 4, t = best % 4;
            for (int pos = 0; pos < 4; pos++) {
                int32_t level = order[pos] < t ? q + 1 : q;
                if (level >= p.count) level = p.count - 1;
                double_part[plane][v][pos] = static_cast<uint8_t>(level * p.weight);
            }
        }
    }
}

// Diffuses one plane into its parts: ahead, below-ahead, below and below-behind
// weights in sixteenths (two-way kinds: half ahead, the rest below); rows
// alternate direction; the carried errors are limited to a signed byte.
void diffuse_plane(int plane, const uint8_t *in, int32_t rows, int32_t columns, bool four_way)
{
    std::vector<uint8_t> &out = part_planes[plane];
    out.resize(static_cast<size_t>(rows) * columns);
    std::vector<int16_t> &e = error_rows[plane];
    // Each row has a spare slot at both ends, so writes to c - 1 and c + 1 at the edges stay
    // inside the buffer; what lands there is never read. Zeroing here keeps one picture's errors
    // out of the next.
    e.assign(static_cast<size_t>(columns + 2) * 2, 0);
    // The first row fills slots 0 to columns + 1, so the second row's spare slot is columns + 2
    // and its pixel 0 is at columns + 3.
    int16_t *this_row = e.data() + 1, *next_row = e.data() + columns + 3;
    for (int32_t r = 0; r < rows; r++) {
        bool leftward = r & 1;
        int32_t step = leftward ? -1 : 1;
        for (int32_t i = 0; i < columns; i++) {
            int32_t c = leftward ? columns - 1 - i : i;
            int32_t v = in[static_cast<size_t>(r) * columns + c] + this_row[c];
            // Keeps the value a valid index into the diffusion table; whatever is cut off here is
            // not carried further.
            v = v < 0 ? 0 : v > 255 ? 255 : v;
            const DiffusionEntry &d = diffusion[plane][v];
            out[static_cast<size_t>(r) * columns + c] = d.part;
            int32_t error = d.error;
            auto add = [](int16_t &slot, int32_t amount) {
                int32_t s = slot + amount;
                slot = static_cast<int16_t>(s < -128 ? -128 : s > 127 ? 127 : s);
            };
            if (four_way) {
                int32_t ahead = error * 7 / 16, below_ahead = error / 16, below = error * 5 / 16;
                add(this_row[c + step], ahead);
                add(next_row[c + step], below_ahead);
                add(next_row[c], below);
                // The last share is the remainder, so rounding loses nothing: an error of 20
                // splits into 8, 1, 6 and 5.
                add(next_row[c - step], error - ahead - below_ahead - below);
            } else {
                int32_t ahead = error / 2;
                add(this_row[c + step], ahead);
                // An odd error puts its extra unit below: 5 becomes 2 ahead and 3 below.
                add(next_row[c], error - ahead);
            }
        }
        // The row just filled becomes the current one, and the used row is cleared, spare slots
        // included, because add accumulates onto whatever a slot holds.
        int16_t *t = this_row;
        this_row = next_row;
        next_row = t;
        for (int32_t i = -1; i <= columns; i++) next_row[i] = 0;
    }
}

// The three planes are diffused independently, chroma at its own half resolution, and only then
// summed into an index. Each chroma part therefore serves a 2 x 2 group of pixels.
void convert_diffusion(MpegVideoStream *s, MpegPicture *picture, bool four_way)
{
    const int32_t rows = static_cast<int32_t>(s->mb_rows) * 16, columns = static_cast<int32_t>(s->mb_columns) * 16;
    diffuse_plane(0, picture->luminance, rows, columns, four_way);
    diffuse_plane(1, picture->cb, rows / 2, columns / 2, four_way);
    diffuse_plane(2, picture->cr, rows / 2, columns / 2, four_way);
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0; c < columns; c++) {
            size_t chroma = static_cast<size_t>(r / 2) * (columns / 2) + c / 2;
            int32_t index = part_planes[0][static_cast<size_t>(r) * columns + c] + part_planes[1][chroma] +
                            part_planes[2][chroma];
            picture->display_image[static_cast<size_t>(r) * columns + c] = mpeg_pixel_values[index];
        }
}

void convert_ordered(MpegVideoStream *s, MpegPicture *picture, bool baked, bool changed_only)
{
    const int32_t rows = static_cast<int32_t>(s->mb_rows) * 16, columns = static_cast<int32_t>(s->mb_columns) * 16;
    // The baked copy is fixed when the tables are built. The live table is read during conversion,
    // so a change to it shows from the next converted picture on.
    const uint8_t *values = baked ? baked_pixel : mpeg_pixel_values;
    for (int32_t r = 0; r < rows; r++) {
        const uint8_t *y = picture->luminance + static_cast<size_t>(r) * columns;
        const uint8_t *u = picture->cb + static_cast<size_t>(r / 2) * (columns / 2);
        const uint8_t *v = picture->cr + static_cast<size_t>(r / 2) * (columns / 2);
        uint8_t *out = picture->display_image + static_cast<size_t>(r) * columns;
        const uint8_t *row_changed = changed_only ? s->changed + static_cast<size_t>(r / 16) * s->mb_columns : nullptr;
        for (int32_t c = 0; c < columns; c++) {
            // Skipped pixels keep what display_image already holds, so a macroblock flagged 0 must
            // have had its output put there beforehand.
            if (row_changed && !row_changed[c / 16]) continue;
            // All three planes share one matrix position, so the four pixels over a single chroma
            // sample can still take different chroma levels.
            int32_t k = dither_matrix[r & 3][c & 3];
            out[c] = values[ordered_part[0][k][y[c]] + ordered_part[1][k][u[c / 2]] + ordered_part[2][k][v[c / 2]]];
        }
    }
}

// Luminance is dithered per pixel with the ordered matrix, while chroma takes one ready-made
// choice per 2 x 2 block. In the diffusing form blocks must be visited left to right and top to
// bottom, since each one needs the codes of its left and upper neighbours.
void convert_hybrid(MpegVideoStream *s, MpegPicture *picture, bool diffuse)
{
    const int32_t rows = static_cast<int32_t>(s->mb_rows) * 16, columns = static_cast<int32_t>(s->mb_columns) * 16;
    const int32_t half = columns / 2;
    if (diffuse)
        for (auto &codes : diffused_codes) codes.assign(static_cast<size_t>(half), no_error_codes & 0xF0);
    for (int32_t r = 0; r < rows; r += 2) {
        const uint8_t *chroma[2] = {picture->cb + static_cast<size_t>(r / 2) * half,
                                    picture->cr + static_cast<size_t>(r / 2) * half};
        // Every row of blocks starts with no error from the left; the codes from above persist in
        // diffused_codes across rows.
        uint8_t left_codes[2] = {no_error_codes & 15, no_error_codes & 15};
        for (int32_t c = 0; c < half; c++) {
            uint8_t parts[4];
            for (int i = 0; i < 4; i++) parts[i] = 0;
            for (int p = 0; p < 2; p++) {
                const uint8_t *choice;
                if (diffuse) {
                    uint8_t above = diffused_codes[p][c];
                    int codes = (left_codes[p] & 15) | (above & 0xF0);
                    const DiffusedEntry &e = diffused[p][chroma[p][c] << 8 | codes];
                    choice = e.part;
                    left_codes[p] = e.errors_out & 15;
                    // One entry per column is enough: the code from above was read a few lines
                    // earlier, and the new one is next needed in the following row of blocks.
                    diffused_codes[p][c] = e.errors_out & 0xF0;
                } else {
                    choice = hybrid_part[p][chroma[p][c]];
                }
                for (int i = 0; i < 4; i++) parts[i] = static_cast<uint8_t>(parts[i] + choice[i]);
            }
            for (int i = 0; i < 4; i++) {
                // i counts top-left, top-right, bottom-left, bottom-right, the order in which the
                // choices were stored.
                int32_t row = r + (i >> 1), column = 2 * c + (i & 1);
                int32_t k = dither_matrix[row & 3][column & 3];
                uint8_t y = picture->luminance[static_cast<size_t>(row) * columns + column];
                picture->display_image[static_cast<size_t>(row) * columns + column] =
                    mpeg_pixel_values[ordered_part[0][k][y] + parts[i]];
            }
        }
    }
}

// Every source pixel becomes a 2 x 2 block, so display_image must hold four bytes per luminance
// sample. The source pixel at row 1, column 2 fills output rows 2 and 3, columns 4 and 5.
void convert_double(MpegVideoStream *s, MpegPicture *picture)
{
    const int32_t rows = static_cast<int32_t>(s->mb_rows) * 16, columns = static_cast<int32_t>(s->mb_columns) * 16;
    const size_t out_columns = static_cast<size_t>(columns) * 2;
    for (int32_t r = 0; r < rows; r++) {
        const uint8_t *y = picture->luminance + static_cast<size_t>(r) * columns;
        const uint8_t *u = picture->cb + static_cast<size_t>(r / 2) * (columns / 2);
        const uint8_t *v = picture->cr + static_cast<size_t>(r / 2) * (columns / 2);
        uint8_t *out = picture->display_image + static_cast<size_t>(2 * r) * out_columns;
        for (int32_t c = 0; c < columns; c++)
            for (int pos = 0; pos < 4; pos++)
                out[(pos >> 1) * out_columns + 2 * c + (pos & 1)] =
                    baked_pixel[double_part[0][y[c]][pos] + double_part[1][u[c / 2]][pos] + double_part[2][v[c / 2]][pos]];
    }
}

}  // namespace

// The level counts and level values must be final before this call, since every table is derived
// from them here. Returns false only when the diffused hybrid tables cannot be allocated.
bool mpeg_init_map_dither(int32_t kind)
{
    planes[0] = PlaneLevels{mpeg_luminance_level_values, mpeg_luminance_levels, mpeg_cb_levels * mpeg_cr_levels};
    planes[1] = PlaneLevels{mpeg_cb_level_values, mpeg_cb_levels, mpeg_cr_levels};
    planes[2] = PlaneLevels{mpeg_cr_level_values, mpeg_cr_levels, 1};
    std::memcpy(baked_pixel, mpeg_pixel_values, sizeof baked_pixel);
    switch (kind) {
    case mpeg_dither_hybrid:
        // The hybrid conversion reads only the luminance part of these tables.
        build_ordered();
        build_hybrid();
        return true;
    case mpeg_dither_hybrid_diffused:
        build_ordered();
        return build_diffused();
    case mpeg_dither_floyd_steinberg_4:
    case mpeg_dither_floyd_steinberg_2:
        build_diffusion(false);
        return true;
    case mpeg_dither_floyd_steinberg_2_fast:
        build_diffusion(true);
        return true;
    case mpeg_dither_double_size:
        build_double();
        return true;
    default:  // ordered kinds
        build_ordered();
        return true;
    }
}

// Swapping with an empty vector frees the storage, where clear would keep the capacity. The
// pointers are reset to null, so a repeated call does nothing more.
void mpeg_release_map_dither()
{
    for (auto &d : diffused) {
        std::free(d);
        d = nullptr;
    }
    for (auto &p : part_planes) std::vector<uint8_t>().swap(p);
    for (auto &e : error_rows) std::vector<int16_t>().swap(e);
    for (auto &c : diffused_codes) std::vector<uint8_t>().swap(c);
}

// mpeg_dither_kind must still be the kind passed to mpeg_init_map_dither, because only that kind's
// tables were built.
void mpeg_map_dither(MpegVideoStream *s, MpegPicture *picture)
{
    switch (mpeg_dither_kind) {
    case mpeg_dither_hybrid:
        convert_hybrid(s, picture, false);
        break;
    case mpeg_dither_hybrid_diffused:
        convert_hybrid(s, picture, true);
        break;
    case mpeg_dither_floyd_steinberg_4:
        convert_diffusion(s, picture, true);
        break;
    case mpeg_dither_floyd_steinberg_2:
    case mpeg_dither_floyd_steinberg_2_fast:
        convert_diffusion(s, picture, false);
        break;
    case mpeg_dither_double_size:
        convert_double(s, picture);
        break;
    case mpeg_dither_ordered:
        convert_ordered(s, picture, false, false);
        break;
    case mpeg_dither_ordered_2:
        convert_ordered(s, picture, true, false);
        break;
    case mpeg_dither_macroblock_ordered:
        // Without a flag array the whole picture is dithered.
        convert_ordered(s, picture, true, s->changed != nullptr);
        break;
    // Any other kind leaves the display image as it was.
    default:
        break;
    }
}
