// Lookup tables for the variable-length codes of the macroblock and block
// layers: each maps a peeked bit field to the decoded value and the code's length,
// so that a code costs one peek and one consume.
#include "codecs/mpv_internal.h"
#include "codecs/mpv_tables.h"

// Turns the lists of variable-length codes into arrays indexed by the next bits of the stream. A
// code shorter than the index fills every slot that begins with it, so whatever bits follow, one
// lookup gives its value and length. Coefficient codes are split by their leading zeros over an
// 8-bit table and three smaller ones, and mpeg_coeff_entry picks among them. The arrays are shared
// globals that mpeg_build_tables has to fill before any macroblock is parsed; the clamp table is
// filled separately, when a stream is created.
MpegVlc mpeg_address_table[2048];
MpegTypeEntry mpeg_i_type_table[4];
MpegTypeEntry mpeg_p_type_table[64];
MpegTypeEntry mpeg_b_type_table[64];
MpegVlc mpeg_motion_table[2048];
MpegVlc mpeg_pattern_table[512];
MpegVlc mpeg_dc_luminance_table[128];
MpegVlc mpeg_dc_chrominance_table[256];
MpegCoeffEntry mpeg_coeff_first_table[256];
MpegCoeffEntry mpeg_coeff_next_table[256];
MpegCoeffEntry mpeg_coeff_long_10[8];
MpegCoeffEntry mpeg_coeff_long_12[16];
MpegCoeffEntry mpeg_coeff_long_16[256];
uint8_t mpeg_clamp_table_memory[1024];

namespace {

// Calls fill(index) for every index of an index_bits-wide table that starts with
// the given code, where the code follows prefix_length bits already matched.
template <typename Fill>
void for_code(uint32_t bits, int length, uint32_t prefix, int prefix_length, int index_bits, Fill fill)
{
    // Codes that end inside the prefix or run past the index are left out, so one list can feed
    // several tables, each taking only the codes that fit it.
    if (length <= prefix_length || length > prefix_length + index_bits) return;
    if ((bits >> (length - prefix_length)) != prefix) return;
    int rest = length - prefix_length;
    // The prefix bits are masked off and the rest moved to the top of the index. With an 11-bit
    // index and no prefix, the 3-bit code 011 gives base 3 << 8 = 768 and fills 768 to 1023.
    uint32_t base = (bits & ((1u << rest) - 1)) << (index_bits - rest);
    for (uint32_t i = 0; i < (1u << (index_bits - rest)); i++) fill(base + i);
}

template <size_t N>
void build_vlc(MpegVlc (&table)[N], int index_bits, const MpvCode *codes, int count)
{
    // Length 0 marks an index that no code matches; the value -1 alone cannot, as it is also a
    // valid motion code.
    for (MpegVlc &e : table) e = MpegVlc{-1, 0};
    for (int c = 0; c < count; c++)
        for_code(codes[c].bits, codes[c].length, 0, 0, index_bits,
                 [&](uint32_t i) { table[i] = MpegVlc{codes[c].value, codes[c].length}; });
}

template <size_t N>
void build_types(MpegTypeEntry (&table)[N], int index_bits, const MpvTypeCode *codes, int count)
{
    for (MpegTypeEntry &e : table) e = MpegTypeEntry{-1, -1, -1, -1, -1, 0};
    for (int c = 0; c < count; c++) {
        const MpvTypeCode &t = codes[c];
        MpegTypeEntry entry{static_cast<int8_t>(t.quant), static_cast<int8_t>(t.forward),
                            static_cast<int8_t>(t.backward), static_cast<int8_t>(t.pattern),
                            static_cast<int8_t>(t.intra), t.length};
        for_code(t.bits, t.length, 0, 0, index_bits, [&](uint32_t i) { table[i] = entry; });
    }
}

template <size_t N>
void build_coefficients(MpegCoeffEntry (&table)[N], uint32_t prefix, int prefix_length, int index_bits,
                        const MpvCoeffCode *codes, int count)
{
    for (MpegCoeffEntry &e : table) e = MpegCoeffEntry{mpeg_run_no_code, 0, 0, 0};
    for (int c = 0; c < count; c++) {
        const MpvCoeffCode &k = codes[c];
        // The stored length is that of the whole code, prefix included, so a caller consumes it in
        // one go whichever table it came from.
        for_code(k.bits, k.length, prefix, prefix_length, index_bits,
                 [&](uint32_t i) { table[i] = MpegCoeffEntry{k.run, k.level, k.length, 0}; });
    }
}

}  // namespace

void mpeg_fill_clamp_table()
{
    // Index 384 stands for 0, so sums from -384 to 639 can be looked up without a range check: -5
    // is at 379 and gives 0, 300 is at 684 and gives 255.
    for (int i = -384; i < 640; i++) mpeg_clamp_table_memory[i + 384] = static_cast<uint8_t>(i <= 0 ? 0 : i >= 255 ? 255 : i);
}

void mpeg_init_address_table() { build_vlc(mpeg_address_table, 11, mpv_address_increment_codes, 35); }

void mpeg_init_p_type_table() { build_types(mpeg_p_type_table, 6, mpv_p_type_codes, 7); }

void mpeg_init_b_type_table() { build_types(mpeg_b_type_table, 6, mpv_b_type_codes, 11); }

void mpeg_init_motion_table() { build_vlc(mpeg_motion_table, 11, mpv_motion_codes, 33); }

void mpeg_build_tables()
{
    mpeg_init_address_table();
    mpeg_init_p_type_table();
    mpeg_init_b_type_table();
    mpeg_init_motion_table();
    // '1x' keeps the quantiser, '01' changes it; '00' is no code: intra without a
    // quantiser change, nothing consumed.
    build_types(mpeg_i_type_table, 2, mpv_i_type_codes, 2);
    // Has to come after build_types, which resets every entry first.
    mpeg_i_type_table[0] = MpegTypeEntry{-1, 0, 0, 0, 1, 0};
    build_vlc(mpeg_pattern_table, 9, mpv_pattern_codes, 63);
    build_vlc(mpeg_dc_luminance_table, 7, mpv_dc_size_luminance_codes, 9);
    build_vlc(mpeg_dc_chrominance_table, 8, mpv_dc_size_chrominance_codes, 9);
    build_coefficients(mpeg_coeff_next_table, 0, 0, 8, mpv_coeff_next_codes, 113);
    // The first coefficient of a non-intra block reads '1s' as run 0 level 1.
    std::memcpy(mpeg_coeff_first_table, mpeg_coeff_next_table, sizeof mpeg_coeff_first_table);
    // Half of the index range begins with a 1 bit. The length of 1 leaves the sign bit unread.
    for (int i = 0x80; i < 0x100; i++) mpeg_coeff_first_table[i] = MpegCoeffEntry{0, 1, 1, 0};
    build_coefficients(mpeg_coeff_long_10, 1, 7, 3, mpv_coeff_next_codes, 113);
    build_coefficients(mpeg_coeff_long_12, 1, 8, 4, mpv_coeff_next_codes, 113);
    build_coefficients(mpeg_coeff_long_16, 0, 8, 8, mpv_coeff_next_codes, 113);
    mpeg_init_sparse_idct();
}

// Takes the next 32 bits, first bit on top, and tests the ranges from large to small. For example,
// 0x03400000 has six leading zeros and falls in the second range; shifted by 22 it is 13, and & 7
// gives entry 5 of the 10-bit table.
const MpegCoeffEntry &mpeg_coeff_entry(uint32_t peek32, bool first)
{
    if (peek32 >= 0x04000000u) return first ? mpeg_coeff_first_table[peek32 >> 24] : mpeg_coeff_next_table[peek32 >> 24];
    if (peek32 >= 0x02000000u) return mpeg_coeff_long_10[(peek32 >> 22) & 7];
    if (peek32 >= 0x01000000u) return mpeg_coeff_long_12[(peek32 >> 20) & 15];
    return mpeg_coeff_long_16[(peek32 >> 16) & 255];
}
