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

// One 8-point pass giving the eight sums scaled by 2^13 (before the pass's own
// rounding shift). The general form is evaluated for every row and column that
// has any AC term. 32 bits hold every sum while the inputs stay within 16383;
// the column pass of a broken block with larger row results takes 64 bits.
template <typename T>
inline void idct_pass(const T *in, T *sum)
{
    // Even part.
    T z1 = (in[2] + in[6]) * c_0_541196100;
    T even2 = z1 - in[6] * c_1_847759065;
    T even3 = z1 + in[2] * c_0_765366865;
    T even0 = (in[0] + in[4]) * 8192;
    T even1 = (in[0] - in[4]) * 8192;
    T t10 = even0 + even3, t13 = even0 - even3;
    T t11 = even1 + even2, t12 = even1 - even2;

    // Odd part.
    T o0 = in[7], o1 = in[5], o2 = in[3], o3 = in[1];
    T za = o0 + o3, zb = o1 + o2, zc = o0 + o2, zd = o1 + o3;
    T z5 = (zc + zd) * c_1_175875602;
    o0 *= c_0_298631336;
    o1 *= c_2_053119869;
    o2 *= c_3_072711026;
    o3 *= c_1_501321110;
    za *= -c_0_899976223;
    zb *= -c_2_562915447;
    zc = zc * -c_1_961570560 + z5;
    zd = zd * -c_0_390180644 + z5;
    o0 += za + zc;
    o1 += zb + zd;
    o2 += zb + zc;
    o3 += za + zd;

    sum[0] = t10 + o3;
    sum[7] = t10 - o3;
    sum[1] = t11 + o2;
    sum[6] = t11 - o2;
    sum[2] = t12 + o1;
    sum[5] = t12 - o1;
    sum[3] = t13 + o0;
    sum[4] = t13 - o0;
}

template <typename T>
void column_passes(const int32_t *work, int16_t *block)
{
    T in[8], sum[8];
    for (int c = 0; c < 8; c++) {
        const int32_t *column = work + c;
        if ((column[8] | column[16] | column[24] | column[32] | column[40] | column[48] | column[56]) == 0) {
            // The general form reduces to this exactly.
            int16_t v = static_cast<int16_t>((static_cast<T>(column[0]) * 8192 + 65536) >> 17);
            for (int i = 0; i < 8; i++) block[i * 8 + c] = v;
            continue;
        }
        for (int i = 0; i < 8; i++) in[i] = column[i * 8];
        idct_pass(in, sum);
        for (int i = 0; i < 8; i++) block[i * 8 + c] = static_cast<int16_t>((sum[i] + 65536) >> 17);
    }
}

// The column pass with the eight columns side by side: the same sums as
// idct_pass, in a form the compiler can run as vector steps.
void column_passes_parallel(const int32_t *__restrict work, int16_t *__restrict block)
{
    for (int c = 0; c < 8; c++) {
        const int32_t i0 = work[c], i1 = work[8 + c], i2 = work[16 + c], i3 = work[24 + c];
        const int32_t i4 = work[32 + c], i5 = work[40 + c], i6 = work[48 + c], i7 = work[56 + c];
        int32_t z1 = (i2 + i6) * c_0_541196100;
        int32_t even2 = z1 - i6 * c_1_847759065;
        int32_t even3 = z1 + i2 * c_0_765366865;
        int32_t even0 = (i0 + i4) * 8192 + 65536;  // the pass's rounding, added once here
        int32_t even1 = (i0 - i4) * 8192 + 65536;
        int32_t t10 = even0 + even3, t13 = even0 - even3;
        int32_t t11 = even1 + even2, t12 = even1 - even2;
        int32_t za = i7 + i1, zb = i5 + i3, zc = i7 + i3, zd = i5 + i1;
        int32_t z5 = (zc + zd) * c_1_175875602;
        int32_t o0 = i7 * c_0_298631336, o1 = i5 * c_2_053119869, o2 = i3 * c_3_072711026, o3 = i1 * c_1_501321110;
        za *= -c_0_899976223;
        zb *= -c_2_562915447;
        zc = zc * -c_1_961570560 + z5;
        zd = zd * -c_0_390180644 + z5;
        o0 += za + zc;
        o1 += zb + zd;
        o2 += zb + zc;
        o3 += za + zd;
        block[c] = static_cast<int16_t>((t10 + o3) >> 17);
        block[56 + c] = static_cast<int16_t>((t10 - o3) >> 17);
        block[8 + c] = static_cast<int16_t>((t11 + o2) >> 17);
        block[48 + c] = static_cast<int16_t>((t11 - o2) >> 17);
        block[16 + c] = static_cast<int16_t>((t12 + o1) >> 17);
        block[40 + c] = static_cast<int16_t>((t12 - o1) >> 17);
        block[24 + c] = static_cast<int16_t>((t13 + o0) >> 17);
        block[32 + c] = static_cast<int16_t>((t13 - o0) >> 17);
    }
}

}  // namespace

void mpeg_idct(int16_t *block)
{
    int32_t work[64];
    int32_t in[8], sum[8];
    int32_t largest = 0;
    for (int r = 0; r < 8; r++) {
        const int16_t *row = block + r * 8;
        int32_t *out = work + r * 8;
        if ((row[1] | row[2] | row[3] | row[4] | row[5] | row[6] | row[7]) == 0) {
            // A row of DC alone: twice its value everywhere (the extra bit).
            int32_t dc = row[0] * 2;
            for (int i = 0; i < 8; i++) out[i] = dc;
            largest |= dc < 0 ? -dc : dc;
            continue;
        }
        for (int i = 0; i < 8; i++) in[i] = row[i];
        idct_pass(in, sum);
        for (int i = 0; i < 8; i++) {
            out[i] = (sum[i] + 2048) >> 12;
            largest |= out[i] < 0 ? -out[i] : out[i];
        }
    }
    if (largest <= 16383)
        column_passes_parallel(work, block);
    else
        column_passes<int64_t>(work, block);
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
