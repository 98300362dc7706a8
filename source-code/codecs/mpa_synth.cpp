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
#include "codecs/mpa_tables.h"

#include <cmath>
#include <cstring>

namespace {

template <int M> struct Window {
    // By group of four outputs, step pair i and table: the coefficients of outputs
    // j = 0..M/2-1 for the steps 2i and 2i + 1 back, then those of outputs M - j
    // (entry 0 unused), read in this order by the window step.
    float coefficient[M / 8][8][4][4];
    float middle[8];  // output M/2, steps 2i + 1 back

    Window()
    {
        const int step = 32 / M;  // the reduced rates read every second or fourth coefficient
        auto d = [&](int n) { return static_cast<float>(mpa_synthesis_window[n * step] / 65536.0); };
        for (int i = 0; i < 8; i++) {
            for (int j = 0; j < M / 2; j++) {
                float *c = coefficient[j / 4][i][0] + j % 4;
                c[0] = d(2 * M * i + j);
                c[4] = -d(2 * M * i + M + j);
                c[8] = j ? -d(2 * M * i + M - j) : 0.0f;
                c[12] = j ? -d(2 * M * i + 2 * M - j) : 0.0f;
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
// steps are transformed at once, one in each lane: the steps are independent, and
// the lanes become the compiler's vectors.
constexpr int lanes = 4;
typedef float Lanes[lanes];

template <int N> struct Dct {
    static inline void run(const Lanes *in, Lanes *out, const float *const *factors)
    {
        Lanes sum[N / 2], difference[N / 2], even[N / 2], odd[N / 2];
        const float *f = factors[0];
        for (int k = 0; k < N / 2; k++)
            for (int l = 0; l < lanes; l++) {
                sum[k][l] = in[k][l] + in[N - 1 - k][l];
                difference[k][l] = (in[k][l] - in[N - 1 - k][l]) * f[k];
            }
        Dct<N / 2>::run(sum, even, factors + 1);
        Dct<N / 2>::run(difference, odd, factors + 1);
        for (int j = 0; j < N / 2 - 1; j++)
            for (int l = 0; l < lanes; l++) {
                out[2 * j][l] = even[j][l];
                out[2 * j + 1][l] = odd[j][l] + odd[j + 1][l];
            }
        for (int l = 0; l < lanes; l++) {
            out[N - 2][l] = even[N / 2 - 1][l];
            out[N - 1][l] = odd[N / 2 - 1][l];
        }
    }
};
template <> struct Dct<1> {
    static inline void run(const Lanes *in, Lanes *out, const float *const *)
    {
        for (int l = 0; l < lanes; l++)
            out[0][l] = in[0][l];
    }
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

struct StoreS16 {
    typedef int16_t T;
    static inline T put(float v)
    {
        v = v < -32768.0f ? -32768.0f : v;
        v = v > 32767.0f ? 32767.0f : v;
        return static_cast<int16_t>(static_cast<int32_t>(v));  // truncates toward zero
    }
};
struct StoreU8 {
    typedef uint8_t T;
    static inline T put(float v) { return static_cast<uint8_t>((StoreS16::put(v) >> 8) ^ 0x80); }
};
struct StoreFloat {
    typedef float T;
    static inline T put(float v) { return v; }
};

// One synthesis step of one channel from lane `lane` of the steps' transforms.
template <int M, class Store, int Stride>
inline void synthesis_step(MpaSynthesis *s, int channel, int position, const Lanes *transformed, int lane,
                           typename Store::T *out)
{
    float t[M];
    for (int j = 0; j < M; j++)
        t[j] = transformed[j][lane];
    // Each step is kept twice, 16 slots apart, so that the last 16 steps always
    // lie in consecutive slots ending at position + 16: no wrap-around while reading.
    float *slot = s->ring[channel][position], *copy = s->ring[channel][position + 16];
    for (int j = 0; j < M / 2; j++) {
        slot[j] = copy[j] = t[M / 2 + j];
        slot[M / 2 + j] = copy[M / 2 + j] = t[M / 2 - j];
    }
    s->ring_zero[channel][position] = s->ring_zero[channel][position + 16] = t[0];

    const Window<M> &w = window<M>();
    const float *newest = s->ring[channel][position + 16];
    float low[M / 2], high[M / 2];
    // Four outputs at a time, their sums in locals the compiler keeps in registers.
    for (int g = 0; g < M / 8; g++) {
        float l0 = 0, l1 = 0, l2 = 0, l3 = 0, h0 = 0, h1 = 0, h2 = 0, h3 = 0;
        const float *even = newest + 4 * g;
        const float *odd = newest - 32 + M / 2 + 4 * g;
        for (int i = 0; i < 8; i++, even -= 64, odd -= 64) {
            const float(*c)[4] = w.coefficient[g][i];
            l0 += even[0] * c[0][0] + odd[0] * c[1][0];
            l1 += even[1] * c[0][1] + odd[1] * c[1][1];
            l2 += even[2] * c[0][2] + odd[2] * c[1][2];
            l3 += even[3] * c[0][3] + odd[3] * c[1][3];
            h0 += even[0] * c[2][0] + odd[0] * c[3][0];
            h1 += even[1] * c[2][1] + odd[1] * c[3][1];
            h2 += even[2] * c[2][2] + odd[2] * c[3][2];
            h3 += even[3] * c[2][3] + odd[3] * c[3][3];
        }
        low[4 * g] = l0, low[4 * g + 1] = l1, low[4 * g + 2] = l2, low[4 * g + 3] = l3;
        high[4 * g] = h0, high[4 * g + 1] = h1, high[4 * g + 2] = h2, high[4 * g + 3] = h3;
    }
    float middle = 0.0f;
    for (int i = 0; i < 8; i++)
        middle += s->ring_zero[channel][position + 15 - 2 * i] * w.middle[i];
    // Outputs in order first, then one conversion loop the compiler can vectorise.
    float samples[M];
    for (int j = 0; j < M / 2; j++)
        samples[j] = low[j];
    samples[M / 2] = middle;
    for (int j = 1; j < M / 2; j++)
        samples[M - j] = high[j];
    for (int j = 0; j < M; j++)
        out[j * Stride] = Store::put(samples[j]);
}

// The sub-band values of one step for a Layers I/II channel mode, into a lane.
template <int M, int Mode> inline void gather(const float *row, Lanes *x, int lane, int channel)
{
    const int used = M == 16 ? 15 : M;  // half rate takes sub-band 15 as 0
    for (int k = 0; k < used; k++) {
        if (Mode == 0)
            x[k][lane] = row[k];
        else if (Mode == 2)
            x[k][lane] = (row[2 * k] + row[2 * k + 1]) * 0.5f;
        else
            x[k][lane] = row[2 * k + channel];
    }
    for (int k = used; k < M; k++)
        x[k][lane] = 0.0f;
}

// Transforms up to four steps (rows apart by row_stride floats) of one channel at once.
template <int M, int Mode> inline void transform_steps(const float *rows, int row_stride, int steps, int channel,
                                                       Lanes *transformed)
{
    Lanes x[M];
    for (int l = 0; l < lanes; l++)
        gather<M, Mode>(rows + row_stride * (l < steps ? l : 0), x, l, channel);
    Dct<M>::run(x, transformed, dct_levels<M>());
}

template <int M, int Mode, class Store> void rows_output(MpaDecoder *state, const float *rows, void *output, int32_t count)
{
    MpaSynthesis *s = &state->synthesis;
    typename Store::T *out = static_cast<typename Store::T *>(output);
    Lanes first[M], second[M];
    for (int32_t r = 0; r < count; r += lanes) {
        int steps = count - r < lanes ? count - r : lanes;
        const float *row = rows + 64 * r;
        if (Mode == 1) {
            transform_steps<M, 1>(row, 64, steps, 0, first);
            transform_steps<M, 1>(row, 64, steps, 1, second);
        } else {
            transform_steps<M, Mode>(row, 64, steps, Mode == 4 ? 1 : 0, first);
        }
        for (int l = 0; l < steps; l++) {
            int position = s->position[0];
            if (Mode == 1) {
                synthesis_step<M, Store, 2>(s, 0, position, first, l, out);
                synthesis_step<M, Store, 2>(s, 1, position, second, l, out + 1);
                out += 2 * M;
            } else {
                synthesis_step<M, Store, 1>(s, 0, position, first, l, out);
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
    typename Store::T *out = static_cast<typename Store::T *>(output) + (Channels == 2 ? channel : 0);
    Lanes transformed[M];
    for (int t = 0; t < 18; t += lanes) {
        int steps = 18 - t < lanes ? 18 - t : lanes;
        transform_steps<M, 0>(rows + 32 * t, 32, steps, 0, transformed);
        for (int l = 0; l < steps; l++) {
            int position = s->position[ring];
            synthesis_step<M, Store, Channels>(s, ring, position, transformed, l, out);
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
