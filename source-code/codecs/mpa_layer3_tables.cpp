// Layer III tables: requantisation, stereo ratios, windows, transform matrices and
// the Huffman lookup, built once per process before any decoding.
#include "codecs/mpa_layer3_tables.h"
#include "codecs/mpa_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Entry of the Huffman lookup: a leaf (x << 4 | y, bits consumed at this level in
// bits 8-13) or, with bit 31 set, a second-level table (bits in 24-28, index in 0-23).
uint32_t leaf(int x, int y, int length) { return static_cast<uint32_t>((length << 8) | (x << 4) | y); }

// All tables share the one pool t.huffman: cursor hands out consecutive ranges, a first level and
// then its second levels. A table of size 0 takes no space and keeps start 0 and 0 first bits.
void build_huffman(MpaLayer3Tables &t)
{
    int32_t cursor = 0;
    for (int n = 0; n < 32; n++) {
        const MpaHuffmanTable &table = mpa_huffman_tables[n];
        t.huffman_start[n] = 0;
        t.huffman_first_bits[n] = 0;
        if (table.size == 0)
            continue;
        // Tables 17 to 23 reuse the codes of 16, and 25 to 31 those of 24, so only the start and
        // width are copied. This relies on the ascending loop having built 16 and 24 already.
        if (n > 16 && n < 24) {
            t.huffman_start[n] = t.huffman_start[16];
            t.huffman_first_bits[n] = t.huffman_first_bits[16];
            continue;
        }
        if (n > 24) {
            t.huffman_start[n] = t.huffman_start[24];
            t.huffman_first_bits[n] = t.huffman_first_bits[24];
            continue;
        }
        int count = table.size * table.size;
        int longest = 0;
        for (int i = 0; i < count; i++)
            longest = table.codes[i].length > longest ? table.codes[i].length : longest;
        // The cap of 8 bits also bounds every prefix below 256, the size of deepest and sub_start.
        int first = longest < 8 ? longest : 8;
        int32_t start = cursor;
        cursor += 1 << first;
        // Patterns that are no code consume one bit and decode as zeros.
        for (int i = 0; i < (1 << first); i++)
            t.huffman[start + i] = leaf(0, 0, 1);
        for (int i = 0; i < count; i++) {
            const MpaHuffmanCode &c = table.codes[i];
            int x = i / table.size, y = i % table.size;
            if (c.length <= first) {
                // A short code is left-aligned and repeated for every value of the bits after it.
                // With first = 8, the 3-bit code 101 gives base 160 and fills entries 160 to 191.
                uint32_t base = c.bits << (first - c.length);
                for (uint32_t k = 0; k < (1u << (first - c.length)); k++)
                    t.huffman[start + base + k] = leaf(x, y, c.length);
            }
        }
        // Second level: one table per prefix, as wide as its longest code needs.
        int deepest[256] = {};
        // The widths need a pass of their own, because a second-level table can be allocated only
        // once the longest code under its prefix is known.
        for (int i = 0; i < count; i++) {
            const MpaHuffmanCode &c = table.codes[i];
            if (c.length > first) {
                uint32_t prefix = c.bits >> (c.length - first);
                deepest[prefix] = std::max(deepest[prefix], c.length - first);
            }
        }
        // Left unset for prefixes without long codes. The last pass reads it only for codes longer
        // than first, whose prefixes all got a start here.
        int32_t sub_start[256];
        for (uint32_t prefix = 0; prefix < (1u << first); prefix++) {
            if (!deepest[prefix])
                continue;
            int32_t sub = cursor;
            sub_start[prefix] = sub;
            cursor += 1 << deepest[prefix];
            // This replaces the filler leaf of the prefix. The stored index counts from the
            // beginning of t.huffman, not from this table's start.
            t.huffman[start + prefix] =
                0x80000000u | (static_cast<uint32_t>(deepest[prefix]) << 24) | static_cast<uint32_t>(sub);
            for (int k = 0; k < (1 << deepest[prefix]); k++)
                t.huffman[sub + k] = leaf(0, 0, 1);
        }
        for (int i = 0; i < count; i++) {
            const MpaHuffmanCode &c = table.codes[i];
            if (c.length <= first)
                continue;
            uint32_t prefix = c.bits >> (c.length - first);
            int rest = c.length - first;
            uint32_t suffix = c.bits & ((1u << rest) - 1);
            // Same left-alignment within the second level: an 11-bit code has rest = 3, and if its
            // prefix is 5 deep it fills 4 entries. The leaf records only rest, so the first-level
            // bits must be consumed separately.
            uint32_t base = suffix << (deepest[prefix] - rest);
            for (uint32_t k = 0; k < (1u << (deepest[prefix] - rest)); k++)
                t.huffman[sub_start[prefix] + base + k] = leaf(i / table.size, i % table.size, rest);
        }
        t.huffman_start[n] = start;
        t.huffman_first_bits[n] = first;
    }
    // Each entry is indexed by the next 10 bits and resolves four values with their signs at once.
    // Bits 0-3 hold the bits consumed; from bit 4 come four 2-bit two's complement fields, 1 for
    // +1 and 3 for -1.
    for (int table = 0; table < 2; table++) {
        for (uint32_t index = 0; index < 1024; index++) {
            // Patterns that are no code consume one bit and decode as zeros.
            uint16_t entry = 1;
            for (int v = 0; v < 16; v++) {
                const MpaHuffmanCode &c = mpa_count1_codes[table][v];
                if ((index >> (10 - c.length)) != c.bits)
                    continue;
                int used = c.length;
                uint16_t values = 0;
                for (int k = 0; k < 4; k++) {
                    if (!((v >> (3 - k)) & 1))
                        continue;
                    // Sign bits follow the code, one per nonzero value, so used moves on only for
                    // those. For v = 5 with a 4-bit code and signs 0 then 1, the fields add 64 and
                    // 3072, used ends at 6 and the entry is 3142.
                    bool negative = (index >> (9 - used)) & 1;
                    values |= static_cast<uint16_t>((negative ? 3 : 1) << (4 + 2 * k));
                    used++;
                }
                entry = static_cast<uint16_t>(values | used);
                break;
            }
            t.count1[table][index] = entry;
        }
    }
}

MpaLayer3Tables *build()
{
    // Static storage keeps the returned pointer valid after the function ends.
    static MpaLayer3Tables t;
    // Index 156 is unity gain and every 4 steps double it, so an index must carry that bias and
    // stay within 0 to 261.
    for (int i = 0; i < 262; i++)
        t.gain[i] = static_cast<float>(std::pow(2.0, (i - 156) / 4.0));
    // The pre value is added to sf before scaling: scale 1, sf 3 and pre 2 give 2^-5.
    for (int scale = 0; scale < 2; scale++)
        for (int pre = 0; pre < 4; pre++)
            for (int sf = 0; sf < 32; sf++)
                t.scalefac[scale][pre][sf] = static_cast<float>(std::pow(2.0, -0.5 * (1 + scale) * (sf + pre)));
    for (int g = 0; g < 8; g++)
        t.subblock[g] = static_cast<float>(std::pow(2.0, -2.0 * g));
    // Indexed by magnitude, so the sign has to be applied separately; entry 8 is 16.
    for (int i = 0; i < 8207; i++)
        t.power43[i] = static_cast<float>(std::pow(static_cast<double>(i), 4.0 / 3.0));
    for (int i = 0; i < 8; i++) {
        double c = mpa_l3_alias_c[i];
        // The squares of cs and ca sum to 1, so each pair acts as a rotation and preserves energy.
        t.alias_cs[i] = static_cast<float>(1.0 / std::sqrt(c * c + 1.0));
        t.alias_ca[i] = static_cast<float>(c / std::sqrt(c * c + 1.0));
    }
    for (int p = 0; p < 7; p++) {
        double r = std::tan(p * M_PI / 12.0);
        // The two ratios sum to 1; p = 3 gives r = 1 and one half each.
        double left = r / (1.0 + r), right = 1.0 / (1.0 + r);
        if (p == 6)
            left = 1.0, right = 0.0;  // tan(pi/2): all in the left channel
        t.intensity1[0][p][0] = static_cast<float>(left);
        t.intensity1[0][p][1] = static_cast<float>(right);
        t.intensity1[1][p][0] = static_cast<float>(left * M_SQRT2);
        t.intensity1[1][p][1] = static_cast<float>(right * M_SQRT2);
    }
    // Position 7 lies outside the tangent formula, which would give a negative ratio there, so its
    // entries are set by hand and without the M_SQRT2 factor.
    t.intensity1[0][7][0] = 1.0f, t.intensity1[0][7][1] = 0.0f;
    t.intensity1[1][7][0] = 1.0f, t.intensity1[1][7][1] = 1.0f;
    for (int scale = 0; scale < 2; scale++) {
        double io = scale ? std::pow(2.0, -0.5) : std::pow(2.0, -0.25);
        // Odd positions attenuate the left channel and even ones the right, with 0 leaving both at
        // 1. At scale 0, p = 3 gives left 2^-0.5 and p = 4 gives right the same.
        for (int p = 0; p < 64; p++) {
            double left = 1.0, right = 1.0;
            if (p & 1)
                left = std::pow(io, (p + 1) / 2);
            else if (p)
                right = std::pow(io, p / 2);
            for (int ms = 0; ms < 2; ms++) {
                double g = ms ? M_SQRT2 : 1.0;
                t.intensity2[scale][ms][p][0] = static_cast<float>(left * g);
                t.intensity2[scale][ms][p][1] = static_cast<float>(right * g);
            }
        }
    }
    for (int i = 0; i < 36; i++) {
        double long_window = std::sin(M_PI / 36.0 * (i + 0.5));
        t.window[0][i] = static_cast<float>(long_window);
        // Type 1 is a long rise, a flat part, a short fall and zeros; type 3 is its mirror image.
        // Type 2 uses only the first 12 entries.
        t.window[1][i] = static_cast<float>(i < 18 ? long_window : i < 24 ? 1.0
                                            : i < 30 ? std::sin(M_PI / 12.0 * (i - 18 + 0.5)) : 0.0);
        t.window[3][i] = static_cast<float>(i < 6 ? 0.0 : i < 12 ? std::sin(M_PI / 12.0 * (i - 6 + 0.5))
                                            : i < 18 ? 1.0 : long_window);
        t.window[2][i] = i < 12 ? static_cast<float>(std::sin(M_PI / 12.0 * (i + 0.5))) : 0.0f;
    }
    // For mixed = 1, lanes 0 and 1 take the type 0 window whatever the type, while lanes 2 and 3
    // keep their own.
    for (int mixed = 0; mixed < 2; mixed++)
        for (int type = 0; type < 4; type++)
            for (int i = 0; i < 36; i++)
                for (int lane = 0; lane < 4; lane++)
                    t.window_lanes[mixed][type][i][lane] = t.window[mixed && lane < 2 ? 0 : type][i];
    // The angle stays below pi/2 even at k = 17, so the divisor never reaches zero.
    for (int k = 0; k < 18; k++)
        t.dct18_scale[k] = static_cast<float>(0.5 / std::cos(M_PI * (2 * k + 1) / 72.0));
    for (int k = 0; k < 9; k++)
        t.dct18_odd[k] = static_cast<float>(0.5 / std::cos(M_PI * (2 * k + 1) / 36.0));
    // Four columns are enough for nine inputs: column 8 - k equals column k times (-1)^j, and
    // column 4 would hold only 0, 1 and -1.
    for (int j = 0; j < 9; j++)
        for (int k = 0; k < 4; k++)
            t.dct9[j][k] = static_cast<float>(std::cos(M_PI * (2 * k + 1) * j / 18.0));
    // The matrix is symmetric in k and n, so it can be read by rows or by columns.
    for (int k = 0; k < 6; k++)
        for (int n = 0; n < 6; n++)
            t.dct6[k][n] = static_cast<float>(std::cos(M_PI / 6.0 * (n + 0.5) * (k + 0.5)));
    build_huffman(t);
    return &t;
}

}  // namespace

const MpaLayer3Tables &mpa_layer3_tables()
{
    // The first call runs the build; the language makes concurrent first callers wait until it has
    // finished, and later calls return the same tables.
    static const MpaLayer3Tables *tables = build();
    return *tables;
}
