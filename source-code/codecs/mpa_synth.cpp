// Polyphase synthesis (ISO/IEC 11172-3 synthesis sub-band filter) and the PCM
// output variants: full, half and quarter rate; 16-bit, 8-bit and the float test
// output; the channel modes of Layers I and II and the Layer III channel writes.
//
// With M sub-bands (32, 16 or 8) and X the M-point cosine transform
// X[j] = sum S[k] cos(j (2k + 1) pi / 2M), the standard's 2M matrixing values of
// a step are V[i] = X[M/2 + i] (i < M/2), 0 (i = M/2), -X[3M/2 - i] (i < 3M/2),
// -X[i - 3M/2]. Output j of the window sums V of the steps 2i back at j and of
// the steps 2i + 1 back at M + j, so outputs j and M - j both read X[M/2 + j] of
// the even steps and X[M/2 - j] of the odd ones. Each step keeps exactly those two
// halves, and the window coefficients are stored per half with their signs.
#include "codecs/mpa_decoder.h"
#include "codecs/mpa_simd.h"
#include "codecs/mpa_tables.h"

#include <cmath>
#include <cstring>

namespace {

template <int M> struct Window {
    // By step pair i (the steps 2i and 2i + 1 back) and group of four outputs:
    // the coefficients of outputs j = 0..M/2-1 for the even and the odd step, then
    // those of outputs M - j (entry 0 unused), in the order the window step reads them.
    MpaV4 coefficient[8][M / 8][4];
    float middle[8];  // output M/2, steps 2i + 1 back

    Window()
    {
        const int step = 32 / M;  // the reduced rates read every second or fourth coefficient
        auto d = [&](int n) { return static_cast<float>(mpa_synthesis_window[n * step] / 65536.0); };
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < M / 2; j++) {
                MpaV4 *c = coefficient[i][j / 4];
                c[0][j % 4] = d(2 * M * i + j);
                c[1][j % 4] = -d(2 * M * i + M + j);
                c[2][j % 4] = j ? -d(2 * M * i + M - j) : 0.0f;
                c[3][j % 4] = j ? -d(2 * M * i + 2 * M - j) : 0.0f;
            }
            middle[i] = -d(2 * M * i + 3 * M / 2);
        }
    }
};

// 0.5 / cos((2i + 1) pi / 4N) for N = 16, 8, 4, 2, 1: the factors of the fast
// cosine transform, one group per size.
struct DctFactors {
    float f32[16], f16[8], f8[4], f4[2], f2[1];
    DctFactors()
    {
        fill(f32, 16);
        fill(f16, 8);
        fill(f8, 4);
        fill(f4, 2);
        fill(f2, 1);
    }
    static void fill(float *f, int n)
    {
        for (int i = 0; i < n; i++)
            f[i] = static_cast<float>(0.5 / std::cos((2 * i + 1) * M_PI / (4.0 * n)));
    }
};

const DctFactors &dct_factors()
{
    static const DctFactors factors;
    return factors;
}

template <int N> const float *factors_for();
template <> const float *factors_for<32>() { return dct_factors().f32; }
template <> const float *factors_for<16>() { return dct_factors().f16; }
template <> const float *factors_for<8>() { return dct_factors().f8; }
template <> const float *factors_for<4>() { return dct_factors().f4; }
template <> const float *factors_for<2>() { return dct_factors().f2; }

// out[j] = sum in[k] cos(j (2k + 1) pi / 2N): even outputs from the transform of
// the folded sums, odd ones from the transform of the scaled differences. Four
// steps are transformed at once, one in each lane.
template <int N> struct Dct {
    static inline void run(const MpaV4 *in, MpaV4 *out, const float *const *factors)
    {
        MpaV4 sum[N / 2], difference[N / 2], even[N / 2], odd[N / 2];
        const float *f = factors[0];
        for (int k = 0; k < N / 2; k++) {
            sum[k] = in[k] + in[N - 1 - k];
            difference[k] = (in[k] - in[N - 1 - k]) * f[k];
        }
        Dct<N / 2>::run(sum, even, factors + 1);
        Dct<N / 2>::run(difference, odd, factors + 1);
        for (int j = 0; j < N / 2 - 1; j++) {
            out[2 * j] = even[j];
            out[2 * j + 1] = odd[j] + odd[j + 1];
        }
        out[N - 2] = even[N / 2 - 1];
        out[N - 1] = odd[N / 2 - 1];
    }
};
template <> struct Dct<1> {
    static inline void run(const MpaV4 *in, MpaV4 *out, const float *const *) { out[0] = in[0]; }
};

template <int M> const float *const *dct_levels()
{
    static const float *const factors[5] = {factors_for<M>(), factors_for<(M > 2 ? M / 2 : 2)>(),
                                            factors_for<(M > 4 ? M / 4 : 2)>(), factors_for<(M > 8 ? M / 8 : 2)>(),
                                            factors_for<2>()};
    return factors;
}

template <int M> const Window<M> &window()
{
    static const Window<M> w;
    return w;
}

// The output forms: each writes `count` samples (a multiple of four) from the
// float sums, one after the other (stride 1) or into `slot` of interleaved pairs
// (stride 2). In pairs, slot 0 comes first and writes both halves of each pair
// (as one 32-bit word where the byte order allows).
constexpr bool little_endian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

struct StoreS16 {
    typedef int16_t T;
    static inline void put(const float *v, T *out, int count, int stride, int slot)
    {
        for (int i = 0; i < count; i += 4) {
            MpaV4i s = mpa_to_s16_range(mpa_load4(v + i));
            if (stride == 2 && !little_endian) {
                for (int l = 0; l < 4; l++)
                    out[2 * (i + l) + slot] = static_cast<int16_t>(s[l]);
            } else if (stride == 1) {
                MpaV4s narrow = __builtin_convertvector(s, MpaV4s);
                std::memcpy(out + i, &narrow, sizeof narrow);
            } else {
                T *pairs = out + 2 * i;
                MpaV4u words, bits = (MpaV4u)s & 0xFFFFu;
                if (slot == 0) {
                    words = bits;
                } else {
                    std::memcpy(&words, pairs, sizeof words);
                    words = (words & 0xFFFFu) | (bits << 16);
                }
                std::memcpy(pairs, &words, sizeof words);
            }
        }
    }
};
struct StoreU8 {
    typedef uint8_t T;
    static inline void put(const float *v, T *out, int count, int stride, int slot)
    {
        for (int i = 0; i < count; i += 4) {
            MpaV4i s = mpa_to_s16_range(mpa_load4(v + i));
            for (int l = 0; l < 4; l++)
                out[(i + l) * stride + slot] = static_cast<uint8_t>((s[l] >> 8) ^ 0x80);
        }
    }
};
struct StoreFloat {
    typedef float T;
    static inline void put(const float *v, T *out, int count, int stride, int slot)
    {
        for (int i = 0; i < count; i++)
            out[i * stride + slot] = v[i];
    }
};

// One synthesis step of one channel from its transform t (M values).
template <int M, class Store, int Stride>
inline void synthesis_step(MpaSynthesis *s, const Window<M> &w, int channel, int position, const float *t,
                           typename Store::T *out, int slot)
{
    // Each step is kept twice, 16 slots apart, so that the last 16 steps always
    // lie in consecutive slots ending at position + 16: no wrap-around while reading.
    float *first = s->ring[channel][position], *copy = s->ring[channel][position + 16];
#pragma GCC unroll 8
    for (int j = 0; j < M / 2; j += 4) {
        MpaV4 upper = mpa_load4(t + M / 2 + j), lower = mpa_reverse4(mpa_load4(t + M / 2 - j - 3));
        mpa_store4(first + j, upper);
        mpa_store4(copy + j, upper);
        mpa_store4(first + M / 2 + j, lower);
        mpa_store4(copy + M / 2 + j, lower);
    }
    s->ring_zero[channel][position] = s->ring_zero[channel][position + 16] = t[0];

    const float *newest = s->ring[channel][position + 16];
    // The sums of all outputs at once, so that the additions into them are
    // independent from one step pair to the next.
    MpaV4 low[M / 8], high[M / 8];
#pragma GCC unroll 4
    for (int g = 0; g < M / 8; g++)
        low[g] = high[g] = mpa_splat4(0.0f);
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) {
        const float *even = newest - 64 * i, *odd = newest - 32 + M / 2 - 64 * i;
#pragma GCC unroll 4
        for (int g = 0; g < M / 8; g++) {
            MpaV4 e = mpa_load4(even + 4 * g), o = mpa_load4(odd + 4 * g);
            const MpaV4 *c = w.coefficient[i][g];
            low[g] += e * c[0] + o * c[1];
            high[g] += e * c[2] + o * c[3];
        }
    }
    float middle = 0.0f;
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++)
        middle += s->ring_zero[channel][position + 15 - 2 * i] * w.middle[i];
    // Outputs in order: j from the low sums, M - j from the high ones reversed.
    float samples[M + 4];
#pragma GCC unroll 4
    for (int g = 0; g < M / 8; g++) {
        mpa_store4(samples + 4 * g, low[g]);
        mpa_store4(samples + M - 4 * g - 3, mpa_reverse4(high[g]));
    }
    samples[M / 2] = middle;
    Store::put(samples, out, M, Stride, slot);
}

// Four steps' transforms (lane l of x[k] is value k of step l) turned into one
// run of M values per step.
template <int M> inline void steps_of(const MpaV4 *x, float (*t)[M])
{
    for (int k = 0; k < M; k += 4) {
        MpaV4 a = x[k], b = x[k + 1], c = x[k + 2], d = x[k + 3];
        mpa_transpose4(a, b, c, d);
        mpa_store4(t[0] + k, a);
        mpa_store4(t[1] + k, b);
        mpa_store4(t[2] + k, c);
        mpa_store4(t[3] + k, d);
    }
}

// The sub-band values of four steps (rows row_stride floats apart; rows past
// `steps` repeat the first) for a Layers I/II channel mode, one step per lane.
// Mode 0: consecutive values; 1, 3: the even values; 4: the odd ones; 2: the
// average of each pair. Half rate takes sub-band 15 as 0.
template <int M, int Mode> inline void gather(const float *rows, int row_stride, int steps, int channel, MpaV4 *x)
{
    const float *r[4];
    for (int l = 0; l < 4; l++)
        r[l] = rows + row_stride * (l < steps ? l : 0);
    if (Mode == 0) {
        for (int k = 0; k < M; k += 4) {
            MpaV4 a = mpa_load4(r[0] + k), b = mpa_load4(r[1] + k), c = mpa_load4(r[2] + k), d = mpa_load4(r[3] + k);
            mpa_transpose4(a, b, c, d);
            x[k] = a, x[k + 1] = b, x[k + 2] = c, x[k + 3] = d;
        }
    } else {
        // Pairs of sub-bands k and k + 1 of both channels: after the transpose a and
        // c hold channel 0, b and d channel 1.
        for (int k = 0; k < M; k += 2) {
            MpaV4 a = mpa_load4(r[0] + 2 * k), b = mpa_load4(r[1] + 2 * k), c = mpa_load4(r[2] + 2 * k),
                  d = mpa_load4(r[3] + 2 * k);
            mpa_transpose4(a, b, c, d);
            if (Mode == 2) {
                x[k] = (a + b) * 0.5f;
                x[k + 1] = (c + d) * 0.5f;
            } else if (channel == 0) {
                x[k] = a, x[k + 1] = c;
            } else {
                x[k] = b, x[k + 1] = d;
            }
        }
    }
    if (M == 16)
        x[15] = mpa_splat4(0.0f);
}

template <int M, int Mode, class Store> void rows_output(MpaDecoder *state, const float *rows, void *output, int32_t count)
{
    MpaSynthesis *s = &state->synthesis;
    const Window<M> &w = window<M>();
    typename Store::T *out = static_cast<typename Store::T *>(output);
    MpaV4 x[M], transformed[M];
    float first[4][M], second[4][M];
    for (int32_t r = 0; r < count; r += 4) {
        int steps = count - r < 4 ? count - r : 4;
        const float *row = rows + 64 * r;
        if (Mode == 1) {
            gather<M, 1>(row, 64, steps, 0, x);
            Dct<M>::run(x, transformed, dct_levels<M>());
            steps_of<M>(transformed, first);
            gather<M, 1>(row, 64, steps, 1, x);
            Dct<M>::run(x, transformed, dct_levels<M>());
            steps_of<M>(transformed, second);
        } else {
            gather<M, Mode>(row, 64, steps, Mode == 4 ? 1 : 0, x);
            Dct<M>::run(x, transformed, dct_levels<M>());
            steps_of<M>(transformed, first);
        }
        for (int l = 0; l < steps; l++) {
            int position = s->position[0];
            if (Mode == 1) {
                synthesis_step<M, Store, 2>(s, w, 0, position, first[l], out, 0);
                synthesis_step<M, Store, 2>(s, w, 1, position, second[l], out, 1);
                out += 2 * M;
            } else {
                synthesis_step<M, Store, 1>(s, w, 0, position, first[l], out, 0);
                out += M;
            }
            s->position[0] = s->position[1] = (position + 1) & 15;
        }
    }
}

template <int M, int Channels, class Store>
void granule_output(MpaDecoder *state, const float *rows, void *output, int32_t channel)
{
    MpaSynthesis *s = &state->synthesis;
    int ring = Channels == 2 ? channel : 0;
    const Window<M> &w = window<M>();
    typename Store::T *out = static_cast<typename Store::T *>(output);
    MpaV4 x[M], transformed[M];
    float t[4][M];
    for (int step = 0; step < 18; step += 4) {
        int steps = 18 - step < 4 ? 18 - step : 4;
        gather<M, 0>(rows + 32 * step, 32, steps, 0, x);
        Dct<M>::run(x, transformed, dct_levels<M>());
        steps_of<M>(transformed, t);
        for (int l = 0; l < steps; l++) {
            int position = s->position[ring];
            synthesis_step<M, Store, Channels>(s, w, ring, position, t[l], out, Channels == 2 ? channel : 0);
            s->position[ring] = (position + 1) & 15;
            out += M * Channels;
        }
    }
}

template <int M, class Store> MpaRowsOutput rows_for_mode(int32_t mode)
{
    static const MpaRowsOutput table[5] = {rows_output<M, 0, Store>, rows_output<M, 1, Store>,
                                           rows_output<M, 2, Store>, rows_output<M, 3, Store>,
                                           rows_output<M, 4, Store>};
    return table[mode];
}

template <class Store> MpaRowsOutput rows_for(int32_t mode, int32_t reduction)
{
    if (reduction == 0)
        return rows_for_mode<32, Store>(mode);
    if (reduction == 1)
        return rows_for_mode<16, Store>(mode);
    return rows_for_mode<8, Store>(mode);
}

// The 30 Layers I and II functions (output mode + 5 x reduction + 15 x 8-bit) and
// the 12 Layer III ones ((channels - 1) + 2 x reduction + 6 x 8-bit), plus the
// float test variants.
const MpaGranuleOutput granule_functions[3][6] = {
    {granule_output<32, 1, StoreS16>, granule_output<32, 2, StoreS16>, granule_output<16, 1, StoreS16>,
     granule_output<16, 2, StoreS16>, granule_output<8, 1, StoreS16>, granule_output<8, 2, StoreS16>},
    {granule_output<32, 1, StoreU8>, granule_output<32, 2, StoreU8>, granule_output<16, 1, StoreU8>,
     granule_output<16, 2, StoreU8>, granule_output<8, 1, StoreU8>, granule_output<8, 2, StoreU8>},
    {granule_output<32, 1, StoreFloat>, granule_output<32, 2, StoreFloat>, granule_output<16, 1, StoreFloat>,
     granule_output<16, 2, StoreFloat>, granule_output<8, 1, StoreFloat>, granule_output<8, 2, StoreFloat>},
};

}  // namespace

void mpa_synthesis_init(MpaDecoder *state)
{
    // The shared tables are built here, once per process, before any decoding.
    dct_factors();
    window<32>();
    window<16>();
    window<8>();
    std::memset(&state->synthesis, 0, sizeof state->synthesis);
}

MpaRowsOutput mpa_rows_output_function(int32_t output_mode, int32_t reduction, int32_t width)
{
    if (output_mode < 0 || output_mode > 4 || reduction < 0 || reduction > 2)
        return nullptr;
    if (width == 1)
        return rows_for<StoreU8>(output_mode, reduction);
    if (width == 2)
        return rows_for<StoreFloat>(output_mode, reduction);
    return rows_for<StoreS16>(output_mode, reduction);
}

MpaGranuleOutput mpa_granule_output_function(int32_t channels_out, int32_t reduction, int32_t width)
{
    if (channels_out < 1 || channels_out > 2 || reduction < 0 || reduction > 2 || width < 0 || width > 2)
        return nullptr;
    return granule_functions[width][(channels_out - 1) + 2 * reduction];
}

int32_t mpa_bytes_per_value(int32_t convert)
{
    if (convert & mpa_convert_float)
        return 4;
    return (convert & mpa_convert_8bit) ? 1 : 2;
}
