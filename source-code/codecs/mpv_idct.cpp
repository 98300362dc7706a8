// The inverse DCT: the separable Loeffler-Ligtenberg-Moschytz factorisation with
// 13-bit fixed-point constants, rows first (one extra bit kept), then columns;
// and the sparse form for blocks with a single coefficient.
#include "codecs/mpv_internal.h"

int16_t mpeg_sparse_idct_table[64][64];

namespace {

// The constants, scaled by 2^13.
constexpr int32_t c_0_298631336 = 2446;
constexpr int32_t c_0_390180644 = 3196;
constexpr int32_t c_0_541196100 = 4433;
constexpr int32_t c_0_765366865 = 6270;
constexpr int32_t c_0_899976223 = 7373;
constexpr int32_t c_1_175875602 = 9633;
constexpr int32_t c_1_501321110 = 12299;
constexpr int32_t c_1_847759065 = 15137;
constexpr int32_t c_1_961570560 = 16069;
constexpr int32_t c_2_053119869 = 16819;
constexpr int32_t c_2_562915447 = 20995;
constexpr int32_t c_3_072711026 = 25172;

// One 8-point pass for eight lanes side by side (the rows, or the columns):
// input k of lane l is in[k * index_step + l * lane_step], and finish(l, i, sum)
// takes output i of lane l as the sum scaled by 2^13, before the pass's rounding
// shift. The general form is evaluated everywhere (a lane of zeros, or of its
// first input alone, gives what the shortcuts would), so that the compiler can
// run the lanes as vector steps.
template <typename T, int index_step, int lane_step, typename In, typename Finish>
inline void idct_lanes(const In *__restrict in, Finish finish)
{
    for (int l = 0; l < 8; l++) {
        const In *p = in + l * lane_step;
        const T i0 = p[0], i1 = p[index_step], i2 = p[2 * index_step], i3 = p[3 * index_step];
        const T i4 = p[4 * index_step], i5 = p[5 * index_step], i6 = p[6 * index_step], i7 = p[7 * index_step];
        // Even part.
        T z1 = (i2 + i6) * c_0_541196100;
        T even2 = z1 - i6 * c_1_847759065;
        T even3 = z1 + i2 * c_0_765366865;
        T even0 = (i0 + i4) * 8192, even1 = (i0 - i4) * 8192;
        T t10 = even0 + even3, t13 = even0 - even3;
        T t11 = even1 + even2, t12 = even1 - even2;
        // Odd part.
        T za = i7 + i1, zb = i5 + i3, zc = i7 + i3, zd = i5 + i1;
        T z5 = (zc + zd) * c_1_175875602;
        T o0 = i7 * c_0_298631336, o1 = i5 * c_2_053119869, o2 = i3 * c_3_072711026, o3 = i1 * c_1_501321110;
        za *= -c_0_899976223;
        zb *= -c_2_562915447;
        zc = zc * -c_1_961570560 + z5;
        zd = zd * -c_0_390180644 + z5;
        o0 += za + zc;
        o1 += zb + zd;
        o2 += zb + zc;
        o3 += za + zd;
        finish(l, 0, t10 + o3);
        finish(l, 7, t10 - o3);
        finish(l, 1, t11 + o2);
        finish(l, 6, t11 - o2);
        finish(l, 2, t12 + o1);
        finish(l, 5, t12 - o1);
        finish(l, 3, t13 + o0);
        finish(l, 4, t13 - o0);
    }
}

}  // namespace

void mpeg_idct(int16_t *block)
{
    // Rows, keeping one extra bit.
    int32_t work[64];
    idct_lanes<int32_t, 1, 8>(block, [&](int row, int i, int32_t sum) { work[row * 8 + i] = (sum + 2048) >> 12; });
    // 32 bits hold every column sum while the row results stay within 16383; only
    // broken blocks have larger ones, and take 64 bits.
    int32_t largest = 0;
    for (int32_t v : work) largest |= v < 0 ? -v : v;
    if (largest <= 16383)
        idct_lanes<int32_t, 8, 1>(work, [&](int column, int i, int32_t sum) {
            block[i * 8 + column] = static_cast<int16_t>((sum + 65536) >> 17);
        });
    else
        idct_lanes<int64_t, 8, 1>(work, [&](int column, int i, int64_t sum) {
            block[i * 8 + column] = static_cast<int16_t>((sum + 65536) >> 17);
        });
}

void mpeg_init_sparse_idct()
{
    for (int p = 0; p < 64; p++) {
        int16_t block[64] = {};
        block[p] = 2048;
        mpeg_idct(block);
        std::memcpy(mpeg_sparse_idct_table[p], block, sizeof block);
    }
}

void mpeg_idct_sparse(int16_t *block, int32_t position)
{
    int32_t coefficient = block[position];
    if (position == 0) {
        int16_t v = static_cast<int16_t>(coefficient >= 0 ? (coefficient + 4) >> 3 : (coefficient - 3) >> 3);
        for (int i = 0; i < 64; i++) block[i] = v;
        return;
    }
    const int16_t *pattern = mpeg_sparse_idct_table[position];
    for (int i = 0; i < 64; i++) block[i] = static_cast<int16_t>((coefficient * pattern[i]) >> 11);
}
