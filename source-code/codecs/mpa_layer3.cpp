// Layer III frames (ISO/IEC 11172-3, and ISO/IEC 13818-3 for the low rates with
// the MPEG-2.5 extension): side information, the main-data reservoir, scale
// factors, Huffman decoding, requantisation, stereo, alias reduction, the hybrid
// filter bank and the hand-over to synthesis.
#include "codecs/mpa_bits.h"
#include "codecs/mpa_layer3_tables.h"
#include "codecs/mpa_tables.h"

#include <algorithm>
#include <cstring>

namespace {

const int32_t sample_rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Transform modes beyond the output modes: a one-channel frame in a two-channel
// layout, and in a layout that keeps the right channel.
enum { mono_into_both = 5, mono_into_right = 6 };

struct FrameFlags {
    int32_t mid_side;
    int32_t intensity;
};

// ---- side information --------------------------------------------------------

bool read_channel_side(MpaLayer3State *L, MpaBitReader *bits, MpaLayer3Channel *c, int32_t gain_adjust)
{
    c->part2_3_length = static_cast<int32_t>(mpa_bits_read(bits, 12));
    c->big_values = static_cast<int32_t>(mpa_bits_read(bits, 9));
    if (c->big_values > 288)
        return false;
    c->global_gain = static_cast<int32_t>(mpa_bits_read(bits, 8)) + gain_adjust;
    c->scalefac_compress = static_cast<int32_t>(mpa_bits_read(bits, L->lsf ? 9 : 4));
    c->window_switching = static_cast<int32_t>(mpa_bits_read(bits, 1));
    int32_t region0, region1;
    if (c->window_switching) {
        c->block_type = static_cast<int32_t>(mpa_bits_read(bits, 2));
        c->mixed_block = static_cast<int32_t>(mpa_bits_read(bits, 1));
        c->table_select[0] = static_cast<int32_t>(mpa_bits_read(bits, 5));
        c->table_select[1] = static_cast<int32_t>(mpa_bits_read(bits, 5));
        c->table_select[2] = 0;
        for (int w = 0; w < 3; w++)
            c->subblock_gain[w] = static_cast<int32_t>(mpa_bits_read(bits, 3));
        if (L->lsf && c->block_type == 2)
            region0 = 5, region1 = 15;
        else
            region0 = 7, region1 = 13;
    } else {
        c->block_type = 0;
        c->mixed_block = 0;
        for (int r = 0; r < 3; r++)
            c->table_select[r] = static_cast<int32_t>(mpa_bits_read(bits, 5));
        c->subblock_gain[0] = c->subblock_gain[1] = c->subblock_gain[2] = 0;
        region0 = static_cast<int32_t>(mpa_bits_read(bits, 4));
        region1 = static_cast<int32_t>(mpa_bits_read(bits, 3));
    }
    c->region1_start = L->long_bands[std::min(region0 + 1, 22)];
    c->region2_start = L->long_bands[std::min(region0 + region1 + 2, 22)];
    c->preflag = L->lsf ? 0 : static_cast<int32_t>(mpa_bits_read(bits, 1));
    c->scalefac_scale = static_cast<int32_t>(mpa_bits_read(bits, 1));
    c->count1_table = static_cast<int32_t>(mpa_bits_read(bits, 1));
    return true;
}

// ---- scale factors -----------------------------------------------------------

void read_scalefactors_mpeg1(MpaLayer3State *L, MpaBitReader *bits, int gr, int ch)
{
    const MpaLayer3Channel &c = L->side[gr][ch];
    int slen1 = mpa_l3_slen[c.scalefac_compress][0], slen2 = mpa_l3_slen[c.scalefac_compress][1];
    uint8_t *sl = L->scalefac_long[ch];
    uint8_t(*ss)[3] = L->scalefac_short[ch];
    if (c.block_type == 2) {
        int first_short = 0;
        if (c.mixed_block) {
            for (int sfb = 0; sfb < 8; sfb++)
                sl[sfb] = static_cast<uint8_t>(mpa_bits_read(bits, slen1));
            first_short = 3;
        }
        for (int sfb = first_short; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++)
                ss[sfb][w] = static_cast<uint8_t>(mpa_bits_read(bits, sfb < 6 ? slen1 : slen2));
        ss[12][0] = ss[12][1] = ss[12][2] = 0;
        return;
    }
    static const int group_start[5] = {0, 6, 11, 16, 21};
    for (int g = 0; g < 4; g++) {
        // Granule 1 keeps granule 0's factors where its selection bit is set.
        if (gr == 1 && (L->scfsi[ch] >> (3 - g)) & 1)
            continue;
        for (int sfb = group_start[g]; sfb < group_start[g + 1]; sfb++)
            sl[sfb] = static_cast<uint8_t>(mpa_bits_read(bits, sfb < 11 ? slen1 : slen2));
    }
    sl[21] = 0;
}

void read_scalefactors_mpeg2(MpaLayer3State *L, MpaBitReader *bits, int ch, bool intensity_channel)
{
    MpaLayer3Channel &c = L->side[0][ch];
    const MpaLsfScalefacSplit &split =
        intensity_channel ? mpa_l3_lsf_split_intensity[c.scalefac_compress] : mpa_l3_lsf_split_normal[c.scalefac_compress];
    int kind = c.block_type == 2 ? (c.mixed_block ? 2 : 1) : 0;
    const uint8_t *counts = mpa_l3_nr_of_sfb[split.table][kind];
    uint8_t *sl = L->scalefac_long[ch];
    uint8_t(*ss)[3] = L->scalefac_short[ch];
    std::memset(sl, 0, 22);
    std::memset(ss, 0, 13 * 3);
    if (intensity_channel) {
        L->intensity_scale = split.intensity_scale;
        std::memset(L->illegal_long, 0, sizeof L->illegal_long);
        std::memset(L->illegal_short, 0, sizeof L->illegal_short);
    }
    int long_sfb = 0, short_sfb = kind == 2 ? 3 : 0;
    for (int part = 0; part < 4; part++) {
        int slen = split.slen[part];
        uint8_t illegal = static_cast<uint8_t>((1 << slen) - 1);
        bool long_part = kind == 0 || (kind == 2 && part == 0);
        if (long_part) {
            for (int n = 0; n < counts[part] && long_sfb < 22; n++, long_sfb++) {
                sl[long_sfb] = static_cast<uint8_t>(mpa_bits_read(bits, slen));
                if (intensity_channel)
                    L->illegal_long[long_sfb] = illegal;
            }
        } else {
            for (int n = 0; n < counts[part] / 3 && short_sfb < 13; n++, short_sfb++) {
                for (int w = 0; w < 3; w++)
                    ss[short_sfb][w] = static_cast<uint8_t>(mpa_bits_read(bits, slen));
                if (intensity_channel)
                    L->illegal_short[short_sfb] = illegal;
            }
        }
    }
    if (intensity_channel) {
        // The last band has no factor of its own and takes its neighbour's rule.
        for (int sfb = long_sfb; sfb < 22; sfb++)
            L->illegal_long[sfb] = long_sfb ? L->illegal_long[long_sfb - 1] : 0;
        for (int sfb = short_sfb; sfb < 13; sfb++)
            L->illegal_short[sfb] = short_sfb ? L->illegal_short[short_sfb - 1] : 0;
    }
    c.preflag = split.preflag;
}

// ---- Huffman decoding ------------------------------------------------------

// v with the sign of the flag's lowest bit.
inline float with_sign(float v, uint32_t negative)
{
    uint32_t b;
    std::memcpy(&b, &v, 4);
    b ^= negative << 31;
    std::memcpy(&v, &b, 4);
    return v;
}

// Fills q with the decoded values already raised to the power 4/3 (with their
// signs) and returns the number of decoded lines, or -1 when the data ran past
// the granule's end. The reader's bits lie in the reservoir.
int32_t read_huffman(const MpaLayer3State *L, MpaBitReader *reader, const MpaLayer3Channel &c, int32_t end, float *q)
{
    const MpaLayer3Tables &t = mpa_layer3_tables();
    const float *power = t.power43;
    // The reservoir is followed by zero bytes, so loads a few bytes past a
    // granule's end stay inside it.
    MpaBitWindow bits(L->reservoir, reader->position);
    int32_t big_end = std::min(2 * c.big_values, L->line_limit);
    int32_t bounds[3] = {std::min(c.region1_start, big_end), std::min(c.region2_start, big_end), big_end};
    int32_t i = 0;
    bool stopped = false;
    for (int region = 0; region < 3 && !stopped; region++) {
        int32_t region_end = bounds[region];
        if (region_end <= i)
            continue;
        int n = c.table_select[region];
        const MpaHuffmanTable &table = mpa_huffman_tables[n];
        if (table.size == 0) {
            // Table 0 codes silence; 4 and 14 do not exist and decode as zeros.
            for (; i < region_end; i++)
                q[i] = 0.0f;
            continue;
        }
        const uint32_t *lookup = t.huffman + t.huffman_start[n];
        const int first = t.huffman_first_bits[n];
        const int linbits = table.linbits;
        for (; i < region_end; i += 2) {
            if (bits.position >= end) {
                stopped = true;
                break;
            }
            bits.refill();
            uint32_t w = bits.top();
            uint32_t e = lookup[w >> (32 - first)];
            int32_t used = 0;
            if (e & 0x80000000u) {
                int sub_bits = static_cast<int>((e >> 24) & 31);
                used = first;
                e = t.huffman[(e & 0xFFFFFFu) + ((w << first) >> (32 - sub_bits))];
            }
            used += static_cast<int32_t>((e >> 8) & 63);
            uint32_t x = (e >> 4) & 15, y = e & 15;
            if (linbits && (x == 15 || y == 15)) {
                // Escapes: each value with its sign may take 14 more bits.
                bits.skip(used);
                uint32_t v[2] = {x, y};
                for (int k = 0; k < 2; k++) {
                    bits.refill();
                    if (v[k] == 15)
                        v[k] += bits.take(linbits);
                    q[i + k] = v[k] ? with_sign(power[v[k]], bits.take(1)) : 0.0f;
                }
                continue;
            }
            // The two sign bits follow the code inside the window (codes are at most 19 bits).
            uint32_t rest = w << used;
            uint32_t has_x = x != 0, has_y = y != 0;
            uint32_t sign_x = (rest >> 31) & has_x;
            uint32_t sign_y = ((rest << has_x) >> 31) & has_y;
            q[i] = with_sign(power[x], sign_x);
            q[i + 1] = with_sign(power[y], sign_y);
            bits.skip(used + static_cast<int32_t>(has_x + has_y));
        }
    }
    if (bits.position > end) {
        reader->position = bits.position;
        return -1;
    }
    if (!stopped) {
        static const float unit[4] = {0.0f, 1.0f, 0.0f, -1.0f};
        const uint16_t *quads = t.count1[c.count1_table];
        while (i < L->line_limit && bits.position < end) {
            bits.refill();
            uint32_t e = quads[bits.top() >> 22];
            int32_t used = static_cast<int32_t>(e & 15);
            if (bits.position + used > end) {
                // A quadruple that runs past the end is not part of the granule.
                bits.skip(used);
                break;
            }
            bits.skip(used);
            q[i] = unit[(e >> 4) & 3];
            q[i + 1] = unit[(e >> 6) & 3];
            q[i + 2] = unit[(e >> 8) & 3];
            q[i + 3] = unit[(e >> 10) & 3];
            i += 4;
        }
    }
    reader->position = bits.position;
    return std::min(i, L->line_limit);
}

// ---- requantisation ---------------------------------------------------------

// The values arrive raised to the power 4/3; each band is scaled by its gain.
inline void scale_lines(float *x, int32_t from, int32_t to, float factor)
{
    for (int32_t i = from; i < to; i++)
        x[i] *= factor;
}

void requantise_channel(MpaLayer3State *L, int ch, const MpaLayer3Channel &c, int32_t nonzero)
{
    const MpaLayer3Tables &t = mpa_layer3_tables();
    float *x = L->spectrum[ch];
    int32_t gain_index = std::max(0, std::min(261, c.global_gain + 6));
    float gain = t.gain[gain_index];
    const uint8_t *sl = L->scalefac_long[ch];
    const uint8_t(*ss)[3] = L->scalefac_short[ch];
    int scale = c.scalefac_scale;
    int32_t i = 0;
    if (c.block_type != 2 || c.mixed_block) {
        int32_t long_end = c.block_type == 2 ? 36 : 576;
        for (int sfb = 0; sfb < 22 && i < nonzero; sfb++) {
            int32_t hi = std::min<int32_t>(std::min<int32_t>(L->long_bands[sfb + 1], long_end), nonzero);
            int pre = c.preflag ? mpa_l3_pretab[sfb] : 0;
            scale_lines(x, i, hi, gain * t.scalefac[scale][pre][sl[sfb]]);
            i = hi;
            if (hi >= long_end)
                break;
        }
    }
    if (c.block_type == 2) {
        int first = c.mixed_block ? 3 : 0;
        int32_t start = 3 * L->short_bands[first];
        for (; i < start && i < nonzero; i++)
            x[i] = 0.0f;  // only at 8 kHz do mixed blocks leave lines between the parts
        for (int sfb = first; sfb < 13 && i < nonzero; sfb++) {
            int32_t width = L->short_bands[sfb + 1] - L->short_bands[sfb];
            for (int w = 0; w < 3 && i < nonzero; w++) {
                int32_t hi = std::min(i + width, nonzero);
                scale_lines(x, i, hi, gain * t.subblock[c.subblock_gain[w]] * t.scalefac[scale][0][ss[sfb][w]]);
                i = hi;
            }
        }
    }
    for (i = nonzero; i < 576; i++)
        x[i] = 0.0f;
}

// ---- stereo -----------------------------------------------------------------

inline void mid_side(float *l, float *r, int32_t lo, int32_t hi)
{
    for (int32_t i = lo; i < hi; i++) {
        float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
    }
}

inline void intensity_band(float *l, float *r, int32_t lo, int32_t hi, const float *ratio)
{
    for (int32_t i = lo; i < hi; i++) {
        float v = l[i];
        l[i] = v * ratio[0];
        r[i] = v * ratio[1];
    }
}

struct IntensityRatios {
    const MpaLayer3State *L;
    bool ms;
    const float *ratio(int32_t position, int32_t illegal) const
    {
        const MpaLayer3Tables &t = mpa_layer3_tables();
        if (!L->lsf)
            return t.intensity1[ms][position >= 7 ? 7 : position];
        if (position >= illegal)
            return t.intensity1[ms][7];
        return t.intensity2[L->intensity_scale][ms][position & 63];
    }
};

bool any_nonzero(const float *q, int32_t lo, int32_t hi)
{
    for (int32_t i = lo; i < hi; i++)
        if (q[i])
            return true;
    return false;
}

void intensity_long(MpaLayer3State *L, const IntensityRatios &ratios, int32_t line_end, int first_band,
                    int32_t lines_from)
{
    // Bands of the long part (up to line_end) from the first one above the right
    // channel's last non-zero line.
    float *l = L->spectrum[0], *r = L->spectrum[1];
    const float *qr = L->spectrum[1];
    int32_t last = -1;
    for (int32_t i = std::min(line_end, 576) - 1; i >= lines_from; i--)
        if (qr[i]) {
            last = i;
            break;
        }
    for (int sfb = first_band; sfb < 22; sfb++) {
        int32_t lo = L->long_bands[sfb], hi = std::min<int32_t>(L->long_bands[sfb + 1], line_end);
        if (lo >= line_end)
            break;
        if (lo <= last) {
            if (ratios.ms)
                mid_side(l, r, lo, hi);
            continue;
        }
        int band = sfb < 21 ? sfb : 20;
        const float *k = ratios.ratio(L->scalefac_long[1][band], L->illegal_long[band]);
        intensity_band(l, r, lo, hi, k);
    }
}

void intensity_short(MpaLayer3State *L, const IntensityRatios &ratios, int first_band)
{
    float *l = L->spectrum[0], *r = L->spectrum[1];
    const float *qr = L->spectrum[1];
    for (int w = 0; w < 3; w++) {
        int last_band = first_band - 1;
        for (int sfb = 12; sfb >= first_band; sfb--) {
            int32_t width = L->short_bands[sfb + 1] - L->short_bands[sfb];
            int32_t lo = 3 * L->short_bands[sfb] + w * width;
            if (any_nonzero(qr, lo, std::min<int32_t>(lo + width, 576))) {
                last_band = sfb;
                break;
            }
        }
        for (int sfb = first_band; sfb < 13; sfb++) {
            int32_t width = L->short_bands[sfb + 1] - L->short_bands[sfb];
            int32_t lo = 3 * L->short_bands[sfb] + w * width, hi = lo + width;
            if (lo >= L->short_limit)
                break;
            hi = std::min(hi, L->short_limit);
            if (sfb <= last_band) {
                if (ratios.ms)
                    mid_side(l, r, lo, hi);
                continue;
            }
            int band = sfb < 12 ? sfb : 11;
            const float *k = ratios.ratio(L->scalefac_short[1][band][w], L->illegal_short[band]);
            intensity_band(l, r, lo, hi, k);
        }
    }
}

void stereo(MpaLayer3State *L, int gr, const FrameFlags &flags)
{
    int32_t extent = std::max(L->nonzero[0], L->nonzero[1]);
    if (!flags.intensity) {
        if (flags.mid_side)
            mid_side(L->spectrum[0], L->spectrum[1], 0, extent);
    } else {
        IntensityRatios ratios{L, flags.mid_side != 0};
        const MpaLayer3Channel &right = L->side[gr][1];
        if (right.block_type != 2) {
            intensity_long(L, ratios, L->long_limit, 0, 0);
        } else if (!right.mixed_block) {
            intensity_short(L, ratios, 0);
        } else if (any_nonzero(L->spectrum[1], 36, 576)) {
            if (ratios.ms)
                mid_side(L->spectrum[0], L->spectrum[1], 0, 36);
            intensity_short(L, ratios, 3);
        } else {
            intensity_long(L, ratios, 36, 0, 0);
            intensity_short(L, ratios, 3);
        }
    }
    L->nonzero[0] = L->nonzero[1] = extent;
}

}  // namespace

namespace {

// ---- reorder, alias reduction, hybrid filter bank ---------------------------

// Short windows arrive by band, window, line; the transform wants them by
// sub-band, window, line (six lines of each window per sub-band).
void reorder_short(MpaLayer3State *L, int ch, const MpaLayer3Channel &c, float *scratch)
{
    float *x = L->spectrum[ch];
    int first = c.mixed_block ? 3 : 0;
    int32_t start = 3 * L->short_bands[first];
    int32_t nonzero = L->nonzero[ch];
    if (nonzero <= start)
        return;
    int32_t end_line = start;
    // Bands do not end on sub-band edges: the last sub-band filled may take lines of
    // a band that is all zero and not visited, so the scratch starts zeroed.
    int32_t from = 18 * (L->short_bands[first] / 6);
    std::memset(scratch + from, 0, sizeof(float) * (576 - from));
    for (int sfb = first; sfb < 13; sfb++) {
        int32_t lo = L->short_bands[sfb], width = L->short_bands[sfb + 1] - lo;
        if (3 * lo >= nonzero)
            break;
        for (int w = 0; w < 3; w++) {
            const float *src = x + 3 * lo + w * width;
            for (int32_t k = 0; k < width; k++) {
                int32_t j = lo + k;
                scratch[18 * (j / 6) + 6 * w + j % 6] = src[k];
            }
        }
        end_line = 18 * ((lo + width - 1) / 6 + 1);
    }
    // The destination covers whole sub-bands from the short part's start.
    std::memcpy(x + from, scratch + from, sizeof(float) * (end_line - from));
    L->nonzero[ch] = std::min<int32_t>(std::max(end_line, nonzero), 576);
}

void alias_reduce(MpaLayer3State *L, int ch, const MpaLayer3Channel &c)
{
    if (c.block_type == 2 && !c.mixed_block)
        return;
    const MpaLayer3Tables &t = mpa_layer3_tables();
    float *x = L->spectrum[ch];
    int32_t boundaries = c.block_type == 2 ? 1 : std::min((L->nonzero[ch] + 7) / 18, 31);
    for (int32_t b = 1; b <= boundaries; b++) {
        float *lo = x + 18 * b - 1, *hi = x + 18 * b;
        for (int i = 0; i < 8; i++) {
            float a = lo[-i], d = hi[i];
            lo[-i] = a * t.alias_cs[i] - d * t.alias_ca[i];
            hi[i] = d * t.alias_cs[i] + a * t.alias_ca[i];
        }
    }
    L->nonzero[ch] = std::min<int32_t>(576, std::max<int32_t>(L->nonzero[ch], 18 * boundaries + 8));
}

// The transforms below work on four sub-bands at once, one in each lane.

// DCT-II of 9 values: out[j] = sum a[k] cos(pi (2k + 1) j / 18), from the sums and
// differences of the values k and 8 - k (the cosines of the two are equal for even
// j and opposite for odd j; the middle value counts only for even j).
inline void dct9(const MpaV4 *a, MpaV4 *out, const float (*c)[4])
{
    MpaV4 p[4], q[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        p[k] = a[k] + a[8 - k];
        q[k] = a[k] - a[8 - k];
    }
    out[0] = p[0] + p[1] + p[2] + p[3] + a[4];
#pragma GCC unroll 4
    for (int j = 2; j < 9; j += 2)
        out[j] = p[0] * c[j][0] + p[1] * c[j][1] + p[2] * c[j][2] + p[3] * c[j][3] + (j % 4 ? -a[4] : a[4]);
#pragma GCC unroll 4
    for (int j = 1; j < 9; j += 2)
        out[j] = q[0] * c[j][0] + q[1] * c[j][1] + q[2] * c[j][2] + q[3] * c[j][3];
}

// y[n] = sum in[k] cos(pi / 18 (n + 1/2) (k + 1/2)), the 18-point DCT-IV: scaled
// values through an 18-point DCT-II V, then y[n] = V[n] + V[n + 1]. The DCT-II
// takes its even outputs from the 9-point transform of the folded sums and its odd
// ones from that of the scaled differences, each plus its successor.
inline void dct18(const MpaV4 *in, MpaV4 *y, const MpaLayer3Tables &t)
{
    MpaV4 v[18], sum[9], difference[9], even[9], odd[9];
#pragma GCC unroll 18
    for (int k = 0; k < 18; k++)
        v[k] = in[k] * t.dct18_scale[k];
#pragma GCC unroll 9
    for (int k = 0; k < 9; k++) {
        sum[k] = v[k] + v[17 - k];
        difference[k] = (v[k] - v[17 - k]) * t.dct18_odd[k];
    }
    dct9(sum, even, t.dct9);
    dct9(difference, odd, t.dct9);
    MpaV4 V[18];
#pragma GCC unroll 9
    for (int j = 0; j < 9; j++) {
        V[2 * j] = even[j];
        V[2 * j + 1] = j < 8 ? odd[j] + odd[j + 1] : odd[8];
    }
#pragma GCC unroll 17
    for (int n = 0; n < 17; n++)
        y[n] = V[n] + V[n + 1];
    y[17] = V[17];
}

// The 36-point IMDCT of four long blocks with their windows: the first half plus
// the pending overlap goes out, the second half is the new overlap.
inline void imdct36(const MpaV4 *in, MpaV4 *overlap, MpaV4 *out, const MpaV4 *window, const MpaLayer3Tables &t)
{
    MpaV4 y[18];
    dct18(in, y, t);
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++) {
        out[i] = overlap[i] + window[i] * y[9 + i];
        out[9 + i] = overlap[9 + i] - window[9 + i] * y[17 - i];
    }
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++) {
        overlap[i] = -window[18 + i] * y[8 - i];
        overlap[9 + i] = -window[27 + i] * y[i];
    }
}

// Three 12-point IMDCTs of each of four short blocks (six lines of each window
// per sub-band), windowed, overlapped with one another and with the pending overlap.
inline void imdct12x3(const MpaV4 *in, MpaV4 *overlap, MpaV4 *out, const MpaLayer3Tables &t)
{
    const float *window = t.window[2];
    MpaV4 z[36];
    for (MpaV4 &v : z)
        v = mpa_splat4(0.0f);
    for (int w = 0; w < 3; w++) {
        const MpaV4 *x = in + 6 * w;
        MpaV4 y[6];
#pragma GCC unroll 6
        for (int n = 0; n < 6; n++)
            y[n] = x[0] * t.dct6[0][n] + x[1] * t.dct6[1][n] + x[2] * t.dct6[2][n] + x[3] * t.dct6[3][n] +
                   x[4] * t.dct6[4][n] + x[5] * t.dct6[5][n];
        MpaV4 *dst = z + 6 + 6 * w;
        for (int i = 0; i < 3; i++)
            dst[i] += y[3 + i] * window[i];
        for (int i = 3; i < 9; i++)
            dst[i] -= y[8 - i] * window[i];
        for (int i = 9; i < 12; i++)
            dst[i] -= y[i - 9] * window[i];
    }
    for (int i = 0; i < 18; i++) {
        out[i] = overlap[i] + z[i];
        overlap[i] = z[18 + i];
    }
}

// The 18 lines of sub-bands sb .. sb + 3 as lanes; sub-bands from `limit` on read as 0.
inline void gather_lines(const float *x, int32_t sb, int32_t limit, MpaV4 *lines)
{
    const float *r[4];
    static const float zeros[20] = {};
    for (int l = 0; l < 4; l++)
        r[l] = sb + l < limit ? x + 18 * (sb + l) : zeros;
    for (int k = 0; k < 16; k += 4) {
        MpaV4 a = mpa_load4(r[0] + k), b = mpa_load4(r[1] + k), c = mpa_load4(r[2] + k), d = mpa_load4(r[3] + k);
        mpa_transpose4(a, b, c, d);
        lines[k] = a, lines[k + 1] = b, lines[k + 2] = c, lines[k + 3] = d;
    }
    for (int k = 16; k < 18; k++)
        lines[k] = MpaV4{r[0][k], r[1][k], r[2][k], r[3][k]};
}

// Transforms one channel's spectrum into 18 rows of 32 sub-band samples, four
// sub-bands at a time. Sub-bands past the decoded lines transform zeros: they put
// out what the previous granule left pending and leave nothing pending.
void hybrid(MpaLayer3State *L, int overlap_channel, const float *x, const MpaLayer3Channel &c, int32_t nonzero,
            float *rows)
{
    const MpaLayer3Tables &t = mpa_layer3_tables();
    const int32_t transformed = L->sub_bands_transformed;
    int32_t long_end, all_end;
    if (c.block_type != 2) {
        long_end = all_end = std::min((nonzero + 17) / 18, transformed);
    } else {
        long_end = std::min(c.mixed_block ? 2 : 0, transformed);
        all_end = std::min(std::max(long_end, (nonzero + 17) / 18), transformed);
    }
    float(*overlap)[32] = L->overlap[overlap_channel];
    const int32_t active = std::min(std::max(all_end, L->previous_sub_bands[overlap_channel]), transformed);
    L->previous_sub_bands[overlap_channel] = all_end;
    // With the mixed flag the two lowest sub-bands take the normal window whatever
    // the block type; the others take their block type's (short for type 2).
    const MpaV4 *window = t.window_lanes[c.mixed_block ? 1 : 0][c.block_type == 2 ? 0 : c.block_type];
    const MpaV4 *rest_window = t.window_lanes[0][c.block_type == 2 ? 0 : c.block_type];
    const MpaV4 inversion = {1.0f, -1.0f, 1.0f, -1.0f};  // odd sub-bands negate odd time samples
    int32_t sb = 0;
    for (; sb < active; sb += 4) {
        MpaV4 lines[18], ov[18], out[18];
        gather_lines(x, sb, transformed, lines);
        for (int i = 0; i < 18; i++)
            ov[i] = mpa_load4(overlap[i] + sb);
        if (c.block_type != 2) {
            imdct36(lines, ov, out, sb == 0 ? window : rest_window, t);
        } else if (sb >= long_end) {
            imdct12x3(lines, ov, out, t);
        } else {
            // A mixed block's first four sub-bands: two long, two short.
            MpaV4 short_ov[18], short_out[18];
            for (int i = 0; i < 18; i++)
                short_ov[i] = ov[i];
            imdct12x3(lines, short_ov, short_out, t);
            imdct36(lines, ov, out, window, t);
            for (int i = 0; i < 18; i++) {
                ov[i] = MpaV4{ov[i][0], ov[i][1], short_ov[i][2], short_ov[i][3]};
                out[i] = MpaV4{out[i][0], out[i][1], short_out[i][2], short_out[i][3]};
            }
        }
        for (int i = 0; i < 18; i++) {
            mpa_store4(overlap[i] + sb, ov[i]);
            mpa_store4(rows + 32 * i + sb, i & 1 ? out[i] * inversion : out[i]);
        }
    }
    // Sub-bands past those have nothing pending and put out silence.
    for (; sb < 32; sb += 4)
        for (int i = 0; i < 18; i++)
            mpa_store4(rows + 32 * i + sb, mpa_splat4(0.0f));
}

// Channel 1's pending overlap joins channel 0's.
void merge_overlaps(MpaLayer3State *L)
{
    for (int i = 0; i < 18; i++)
        for (int32_t sb = 0; sb < L->previous_sub_bands[1]; sb++) {
            L->overlap[0][i][sb] += L->overlap[1][i][sb];
            L->overlap[1][i][sb] = 0.0f;
        }
    L->previous_sub_bands[0] = std::max(L->previous_sub_bands[0], L->previous_sub_bands[1]);
    L->previous_sub_bands[1] = 0;
}

void transform_and_output(MpaDecoder *state, int gr, uint8_t *out)
{
    MpaLayer3State *L = &state->layer3;
    const MpaLayer3Channel *side = L->side[gr];
    float *rows = L->rows;
    switch (L->frame_mode) {
    case mono_into_both:
        // One coded channel heard in both outputs, each with its own pending overlap.
        hybrid(L, 0, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 0);
        hybrid(L, 1, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 1);
        break;
    case mono_into_right:
        hybrid(L, 1, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 0);
        break;
    case 0:
        // After mixed-down frames: what channel 1 left pending is heard with channel 0.
        if (L->previous_sub_bands[1] > 0)
            merge_overlaps(L);
        hybrid(L, 0, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 0);
        break;
    case 3:
        hybrid(L, 0, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 0);
        break;
    case 4:
        hybrid(L, 1, L->spectrum[1], side[1], L->nonzero[1], rows);
        state->granule_output(state, rows, out, 0);
        break;
    case 1:
        hybrid(L, 0, L->spectrum[0], side[0], L->nonzero[0], rows);
        state->granule_output(state, rows, out, 0);
        hybrid(L, 1, L->spectrum[1], side[1], L->nonzero[1], rows);
        state->granule_output(state, rows, out, 1);
        break;
    default: {
        int32_t extent = std::min(std::max(L->nonzero[0], L->nonzero[1]), L->line_limit);
        if (side[0].block_type == side[1].block_type && !side[0].mixed_block && !side[1].mixed_block) {
            // One transform of the summed spectra; channel 1's pending overlap joins channel 0's.
            float *a = L->spectrum[0];
            const float *b = L->spectrum[1];
            for (int32_t i = 0; i < extent; i++)
                a[i] += b[i];
            merge_overlaps(L);
            hybrid(L, 0, a, side[0], extent, rows);
        } else {
            float *first = state->sample;
            hybrid(L, 0, L->spectrum[0], side[0], L->nonzero[0], first);
            hybrid(L, 1, L->spectrum[1], side[1], L->nonzero[1], rows);
            for (int i = 0; i < 18 * 32; i++)
                rows[i] += first[i];
        }
        state->granule_output(state, rows, out, 0);
        break;
    }
    }
}

// ---- frames -----------------------------------------------------------------

void decode_granule(MpaDecoder *state, int gr, const FrameFlags &flags, int32_t *bit_position, uint8_t *out)
{
    MpaLayer3State *L = &state->layer3;
    int channels = L->channels_coded;
    MpaBitReader bits;
    mpa_bits_start(&bits, L->reservoir, L->held + 32);
    const int32_t held_bits = L->held * 8;
    for (int ch = 0; ch < channels; ch++) {
        MpaLayer3Channel &c = L->side[gr][ch];
        int32_t first = *bit_position;
        int32_t end = first + c.part2_3_length;
        *bit_position = end;
        // Main data never reaches past what the reservoir really holds.
        first = std::min(first, held_bits);
        end = std::min(end, held_bits);
        bits.position = first;
        if (L->lsf)
            read_scalefactors_mpeg2(L, &bits, ch, ch == 1 && flags.intensity);
        else
            read_scalefactors_mpeg1(L, &bits, gr, ch);
        float *q = L->spectrum[ch];
        int32_t decoded = read_huffman(L, &bits, c, end, q);
        if (decoded < 0)
            decoded = 0;  // past the granule's end: the granule is silent
        int32_t block_limit = c.block_type == 2 ? L->short_limit : L->long_limit;
        if (decoded > block_limit)
            decoded = block_limit;
        L->nonzero[ch] = decoded;
        requantise_channel(L, ch, c, decoded);
    }
    if (channels == 2)
        stereo(L, gr, flags);
    float *scratch = state->sample;
    for (int ch = 0; ch < channels; ch++) {
        const MpaLayer3Channel &c = L->side[gr][ch];
        if (c.block_type == 2)
            reorder_short(L, ch, c, scratch);
        alias_reduce(L, ch, c);
    }
    transform_and_output(state, gr, out);
}

MpaDecodeResult decode_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    MpaLayer3State *L = &state->layer3;
    MpaBitReader *bits = &state->bits;
    // Each frame carries its own size (variable rates are followed); a header that
    // is not the stream's is a sync word inside data.
    int32_t frame_bytes = mpa_stream_frame_bytes(&state->stream, state->frame_bytes, bytes, length);
    if (frame_bytes <= 0)
        return {0, 0};
    mpa_bits_start(bits, bytes, length);
    mpa_bits_skip(bits, 15);
    int32_t protection = static_cast<int32_t>(mpa_bits_read(bits, 1));
    mpa_bits_skip(bits, 6);
    int32_t padding = static_cast<int32_t>(mpa_bits_read(bits, 1));
    mpa_bits_skip(bits, 1);
    int32_t mode = static_cast<int32_t>(mpa_bits_read(bits, 2));
    int32_t mode_extension = static_cast<int32_t>(mpa_bits_read(bits, 2));
    mpa_bits_skip(bits, 4);
    // The output layout is the first frame's; a frame of the other channel count
    // is decoded into it.
    int32_t channels = mode == 3 ? 1 : 2;
    L->channels_coded = channels;
    L->frame_mode = channels == 2 ? (L->channels_out == 2 ? 1 : state->channels_coded == 1 ? 2 : L->output_mode)
                    : L->channels_out == 2 ? mono_into_both
                    : L->output_mode == 4  ? mono_into_right
                                           : 0;
    if (mode != 1)
        mode_extension = 0;
    FrameFlags flags{(mode_extension & 2) != 0, (mode_extension & 1) != 0};
    int32_t frame_size = frame_bytes + padding;
    L->crc_bytes = protection ? 0 : 2;
    if (!protection)
        mpa_bits_skip(bits, 16);

    int granules = L->lsf ? 1 : 2;
    L->main_data_begin = static_cast<int32_t>(mpa_bits_read(bits, L->lsf ? 8 : 9));
    if (L->lsf)
        mpa_bits_skip(bits, channels == 1 ? 1 : 2);
    else
        mpa_bits_skip(bits, channels == 1 ? 5 : 3);
    if (!L->lsf)
        for (int ch = 0; ch < channels; ch++)
            L->scfsi[ch] = static_cast<int32_t>(mpa_bits_read(bits, 4));
    // Two channels mixed down to one are each taken at half their gain.
    int32_t gain_adjust = (L->frame_mode == 2 ? -4 : 0) - (flags.mid_side ? 2 : 0);
    for (int gr = 0; gr < granules; gr++)
        for (int ch = 0; ch < channels; ch++)
            if (!read_channel_side(L, bits, &L->side[gr][ch], gain_adjust))
                return {0, 0};

    int32_t side_bytes = L->lsf ? (channels == 1 ? 9 : 17) : (channels == 1 ? 17 : 32);
    int32_t header_bytes = 4 + L->crc_bytes + side_bytes;
    int32_t main_bytes = frame_size - header_bytes;
    if (L->held > 6692) {
        int32_t keep = std::min(L->main_data_begin, L->held);
        std::memmove(L->reservoir, L->reservoir + L->held - keep, keep);
        L->held = keep;
    }
    if (main_bytes < 0 || main_bytes > 8192 || L->held + main_bytes > 8192)
        return {0, 0};
    int32_t start = L->held - L->main_data_begin;
    int32_t available = std::max(0, std::min(main_bytes, length - header_bytes));
    std::memcpy(L->reservoir + L->held, bytes + header_bytes, available);
    std::memset(L->reservoir + L->held + available, 0, main_bytes - available + 64);
    L->held += main_bytes;

    uint8_t *out = static_cast<uint8_t *>(output);
    if (start < 0) {
        // The reservoir does not reach back that far (the first frames after a seek).
        std::memset(out, L->fill_byte, state->output_bytes);
        return {frame_size, state->output_bytes};
    }
    int32_t bit_position = start * 8;
    for (int gr = 0; gr < granules; gr++)
        decode_granule(state, gr, flags, &bit_position, out + gr * L->half_output_bytes);
    return {frame_size, state->output_bytes};
}

// A refused frame means a gap in the stream: the frames after it must not reach
// back across the gap into older main data, so the reservoir starts afresh.
inline MpaDecodeResult decode_or_forget(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    MpaDecodeResult r = decode_frame(state, bytes, length, output);
    if (r.consumed == 0)
        state->layer3.held = 0;
    return r;
}

}  // namespace

MpaDecodeResult mpa_decode_layer3_frame_mpeg1(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    return decode_or_forget(state, bytes, length, output);
}

MpaDecodeResult mpa_decode_layer3_frame_mpeg2(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    return decode_or_forget(state, bytes, length, output);
}

int mpa_configure_layer3(MpaDecoder *state, const MpaFrameHeader *header, int32_t frame_bytes, int32_t reduction,
                         int32_t transform, int32_t convert, int32_t frequency_limit)
{
    MpaLayer3State *L = &state->layer3;
    std::memset(L, 0, sizeof *L);
    if (header->layer_code != 1 || header->sample_rate_index < 0 || header->sample_rate_index > 2)
        return 0;
    (void)mpa_layer3_tables();
    reduction = reduction < 0 ? 0 : reduction > 2 ? 2 : reduction;
    if (frequency_limit < 1000)
        frequency_limit = 1000;
    state->reduction = reduction;
    state->convert = convert;
    state->frame_bytes = frame_bytes;
    L->lsf = header->version_bit ? 0 : 1;
    L->sync25 = header->sync_kind == 2 ? 1 : 0;
    L->rate_by_50 = sample_rates[header->version_bit ? 1 : 0][header->sample_rate_index] / 50;
    int32_t rate = mpa_header_sample_rate(header);
    int32_t limit = (frequency_limit * 64 + rate / 2) / rate;
    int32_t cap = 32 >> reduction;
    if (cap > 8)
        cap -= 1;
    limit = std::min(limit, cap);

    int table = header->version_bit ? header->sample_rate_index
                                    : (L->sync25 ? 6 : 3) + header->sample_rate_index;
    std::memcpy(L->long_bands, mpa_l3_long_bands[table], sizeof L->long_bands);
    std::memcpy(L->short_bands, mpa_l3_short_bands[table], sizeof L->short_bands);
    int32_t long_limit = L->lsf ? L->long_bands[21] : L->long_bands[22];
    int32_t short_limit = 3 * (L->lsf ? L->short_bands[12] : L->short_bands[13]);
    L->line_limit = std::min(long_limit + 8, limit * 18);
    L->long_limit = std::min(long_limit, L->line_limit);
    L->short_limit = std::min(short_limit, L->line_limit);
    L->sub_bands_transformed = (L->line_limit + 17) / 18;
    L->mixed_long_bands = L->lsf ? 6 : 8;

    int32_t channels = header->mode == 3 ? 1 : 2;
    L->channels_coded = channels;
    state->channels_coded = channels;
    int32_t values_per_channel = (1152 >> reduction) >> L->lsf;
    int32_t mode = channels == 1 ? 0 : (convert & 3) + 1;
    L->output_mode = mode;
    state->output_mode = mode;
    L->channels_out = mode == 1 ? 2 : 1;
    int width = (convert & mpa_convert_float) ? 2 : (convert & mpa_convert_8bit) ? 1 : 0;
    state->granule_output = mpa_granule_output_function(L->channels_out, reduction, width);
    state->values_per_channel = values_per_channel;
    state->info.channels = L->channels_out;
    state->info.values_per_frame = L->channels_out * values_per_channel;
    state->info.sample_rate = rate >> reduction;
    state->info.bits = width == 1 ? 8 : 16;
    state->info.frame_bytes = frame_bytes;
    state->info.type = 0;
    state->output_bytes = state->info.values_per_frame * mpa_bytes_per_value(convert);
    L->half_output_bytes = state->output_bytes / 2;
    L->fill_byte = width == 1 ? 128 : 0;
    std::memset(state->sample, 0, sizeof state->sample);
    mpa_synthesis_init(state);
    state->decode = L->lsf ? mpa_decode_layer3_frame_mpeg2 : mpa_decode_layer3_frame_mpeg1;
    return 1;
}
