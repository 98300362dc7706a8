// Synthesis and output: the fast form against the standard's direct form, and the
// exact properties of the output variants.
#include "codecs/mpa_decoder.h"
#include "codecs/mpa_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// The standard's synthesis written out directly in double precision: matrixing
// into a FIFO of 16 steps, the U/W windowing and the sums, for M sub-bands (the
// reduced rates read every second or fourth window coefficient).
struct DirectSynthesis {
    // Sub-bands taken and samples produced per step: 32, 16 or 8 here. It must divide 32, because
    // step() uses 32 / m as its stride through the window.
    int m;
    // History of 16 slots of 2 * m values, newest first. It starts as zeros, so the comparison
    // with a freshly initialised decoder state holds from the first sample.
    std::vector<double> v;
    explicit DirectSynthesis(int m_) : m(m_), v(32 * m_, 0.0) {}
    std::vector<double> step(const double *s)
    {
        // Ages the history by one slot. Running from the top down reads each value before it is
        // overwritten; running upward would copy the newest slot through the whole FIFO.
        for (int i = 32 * m - 1; i >= 2 * m; i--)
            v[i] = v[i - 2 * m];
        // Expands the m inputs into the 2 * m values of slot 0. For m = 32 the factor is cos((16 +
        // i)(2k + 1)pi / 64); smaller m keeps the same form with the angle scaled to m.
        for (int i = 0; i < 2 * m; i++) {
            double sum = 0;
            for (int k = 0; k < m; k++)
                sum += std::cos((m / 2 + i) * (2 * k + 1) * M_PI / (2 * m)) * s[k];
            v[i] = sum;
        }
        std::vector<double> u(16 * m), out(m, 0.0);
        // Takes the first half of each even slot and the second half of each odd slot. With m = 32
        // and i = 1, u[64..95] comes from v[128..159] and u[96..127] from v[224..255].
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < m; j++) {
                u[2 * m * i + j] = v[4 * m * i + j];
                u[2 * m * i + m + j] = v[4 * m * i + 3 * m + j];
            }
        // The stride keeps the reads spread over the same 512 window entries at each rate: with m
        // = 8 they are 0, 4, 8 and so on up to 508.
        for (int n = 0; n < 16 * m; n++)
            u[n] *= mpa_synthesis_window[n * (32 / m)] / 65536.0;
        // Each output sample adds 16 windowed values spaced m apart, one from each slot of the
        // history.
        for (int j = 0; j < m; j++)
            for (int i = 0; i < 16; i++)
                out[j] += u[j + m * i];
        return out;
    }
};

// Every call returns the same static object, wiped and initialised again. A pointer from an
// earlier call therefore loses its history, so only one state can be in use at a time.
MpaDecoder *fresh_state()
{
    static MpaDecoder state;
    std::memset(&state, 0, sizeof state);
    mpa_synthesis_init(&state);
    return &state;
}

// Rows are stored one after another, row t starting at width * t. Equal arguments give equal data,
// so a failure can be repeated.
std::vector<float> random_rows(int rows, int width, unsigned seed, float amplitude)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> r(rows * width);
    for (float &x : r)
        x = value(random);
    return r;
}

}  // namespace

TEST(MpaSynthesis, FastFormMatchesTheDirectFormAtEveryRate)
{
    for (int reduction = 0; reduction < 3; reduction++) {
        int m = 32 >> reduction;
        MpaDecoder *state = fresh_state();
        // The last argument picks the sample type: 0 for 16-bit, 1 for 8-bit, 2 for float. Float
        // is used here so that rounding to integers does not hide small errors.
        MpaGranuleOutput out_fn = mpa_granule_output_function(1, reduction, 2);
        DirectSynthesis direct(m);
        double worst = 0;
        // Both forms keep their history from block to block, so the run also covers block
        // boundaries and goes well past the 16 steps that the history holds.
        for (int block = 0; block < 12; block++) {  // 216 steps
            std::vector<float> rows = random_rows(18, 32, 100 + block, 3000.0f);
            std::vector<float> out(18 * m);
            out_fn(state, rows.data(), out.data(), 0);
            for (int t = 0; t < 18; t++) {
                double s[32] = {};
                // Input rows stay 32 values apart at reduced rates, while output rows are only m
                // samples apart.
                for (int k = 0; k < m; k++)
                    s[k] = rows[32 * t + k];
                if (m == 16)
                    s[15] = 0;  // half rate takes sub-band 15 as zero
                std::vector<double> expect = direct.step(s);
                for (int j = 0; j < m; j++)
                    worst = std::max(worst, std::fabs(expect[j] - out[t * m + j]));
            }
        }
        EXPECT_LT(worst, 0.02) << "reduction " << reduction << ": worst difference " << worst << " LSB";
    }
}

TEST(MpaSynthesis, SixteenAndEightBitOutputTruncateClampAndFlip)
{
    // Large values push the sums past both ends of the 16-bit range.
    std::vector<float> rows = random_rows(18, 32, 7, 30000.0f);
    MpaGranuleOutput f = mpa_granule_output_function(1, 0, 2);
    MpaGranuleOutput s16 = mpa_granule_output_function(1, 0, 0);
    MpaGranuleOutput u8 = mpa_granule_output_function(1, 0, 1);
    std::vector<float> as_float(576);
    std::vector<int16_t> as_s16(576);
    std::vector<uint8_t> as_u8(576);
    // Each variant starts from an empty history. Without that, the second and third calls would
    // continue from the first and the outputs could not be compared sample by sample.
    f(fresh_state(), rows.data(), as_float.data(), 0);
    s16(fresh_state(), rows.data(), as_s16.data(), 0);
    u8(fresh_state(), rows.data(), as_u8.data(), 0);
    bool high = false, low = false;
    for (int i = 0; i < 576; i++) {
        // Clamping comes before the cast because a float outside the 16-bit range has no valid
        // int16_t value.
        double v = std::trunc(std::max(-32768.0f, std::min(32767.0f, as_float[i])));
        ASSERT_EQ(as_s16[i], static_cast<int16_t>(v)) << i;
        // The 8-bit value comes from the 16-bit one by an arithmetic shift, which rounds down: -1
        // becomes -1 >> 8 = -1, and flipping the top bit gives 127, while 0 gives 128.
        ASSERT_EQ(as_u8[i], static_cast<uint8_t>((as_s16[i] >> 8) ^ 0x80)) << i;
        // Records that a sample really passed the limit, since a value of exactly 32767 would not
        // show that clamping took place.
        high |= as_s16[i] == 32767 && as_float[i] > 32767;
        low |= as_s16[i] == -32768 && as_float[i] < -32768;
    }
    EXPECT_TRUE(high && low) << "the test input should reach both clamps";
    for (int i = 0; i < 576; i++) {
        if (as_s16[i] == 32767) {
            EXPECT_EQ(as_u8[i], 255);
        }
        if (as_s16[i] == -32768) {
            EXPECT_EQ(as_u8[i], 0);
        }
    }

    // Silence: 0 and 128.
    std::vector<float> zeros(18 * 32, 0.0f);
    s16(fresh_state(), zeros.data(), as_s16.data(), 0);
    u8(fresh_state(), zeros.data(), as_u8.data(), 0);
    for (int i = 0; i < 576; i++) {
        ASSERT_EQ(as_s16[i], 0);
        ASSERT_EQ(as_u8[i], 128);
    }
}

TEST(MpaSynthesis, TruncatesTowardZero)
{
    // A single small value in sub-band 0 gives outputs below one step; every one
    // of them between -1 and 0 must come out as 0, never -1.
    std::vector<float> rows(18 * 32, 0.0f);
    rows[0] = 20.0f;
    std::vector<float> as_float(576);
    std::vector<int16_t> as_s16(576);
    mpa_granule_output_function(1, 0, 2)(fresh_state(), rows.data(), as_float.data(), 0);
    mpa_granule_output_function(1, 0, 0)(fresh_state(), rows.data(), as_s16.data(), 0);
    int checked = 0;
    for (int i = 0; i < 576; i++) {
        if (as_float[i] < 0 && as_float[i] > -1) {
            EXPECT_EQ(as_s16[i], 0) << as_float[i];
            checked++;
        }
    }
    // Guards against an empty test: without a sample between -1 and 0 the loop would check
    // nothing.
    EXPECT_GT(checked, 0);
}

TEST(MpaSynthesis, ChannelModesOfLayersOneAndTwo)
{
    // Each of the 36 rows holds 32 left/right pairs, left at 2 * k and right at 2 * k + 1.
    std::vector<float> rows = random_rows(36, 64, 11, 2000.0f);
    // Modes used here: 0 single channel, 1 both, 2 downmix, 3 left only, 4 right only. Each run
    // starts from a fresh state.
    auto run = [&](int mode, int reduction, int width, void *out) {
        mpa_rows_output_function(mode, reduction, width)(fresh_state(), rows.data(), out, 36);
    };
    for (int reduction = 0; reduction < 3; reduction++) {
        int n = 36 * (32 >> reduction);
        std::vector<int16_t> both(2 * n), left(n), right(n);
        std::vector<float> both_f(2 * n), down_f(n);
        run(1, reduction, 0, both.data());
        run(3, reduction, 0, left.data());
        run(4, reduction, 0, right.data());
        // The downmix is checked in float because truncation does not commute with averaging: 1.6
        // and 0.6 average to 1.1, giving 1, but truncated first they average to 0.5.
        run(1, reduction, 2, both_f.data());
        run(2, reduction, 2, down_f.data());
        for (int i = 0; i < n; i++) {
            ASSERT_EQ(left[i], both[2 * i]) << "left only is the left channel of both";
            ASSERT_EQ(right[i], both[2 * i + 1]) << "right only is the right channel of both";
            ASSERT_NEAR(down_f[i], (both_f[2 * i] + both_f[2 * i + 1]) / 2, 2e-6 * 32768 + 1e-3);
        }
    }
    // A single-channel row uses the first 32 values.
    std::vector<float> mono(36 * 64, 0.0f), as_stereo(36 * 64, 0.0f);
    // Puts the same left values in both layouts: packed at the front of the row for mono, in the
    // even places with a silent right channel for stereo. Rows are 64 apart in both.
    for (int r = 0; r < 36; r++)
        for (int k = 0; k < 32; k++) {
            mono[64 * r + k] = rows[64 * r + 2 * k];
            as_stereo[64 * r + 2 * k] = rows[64 * r + 2 * k];
        }
    std::vector<int16_t> a(36 * 32), b(2 * 36 * 32);
    mpa_rows_output_function(0, 0, 0)(fresh_state(), mono.data(), a.data(), 36);
    mpa_rows_output_function(1, 0, 0)(fresh_state(), as_stereo.data(), b.data(), 36);
    for (int i = 0; i < 36 * 32; i++)
        ASSERT_EQ(a[i], b[2 * i]);
}

TEST(MpaSynthesis, HalfRateIgnoresSubBandFifteen)
{
    std::vector<float> rows = random_rows(18, 32, 5, 2000.0f);
    std::vector<float> changed = rows;
    for (int t = 0; t < 18; t++)
        for (int k = 15; k < 32; k++)
            changed[32 * t + k] = 9000.0f;
    std::vector<int16_t> a(18 * 16), b(18 * 16);
    mpa_granule_output_function(1, 1, 0)(fresh_state(), rows.data(), a.data(), 0);
    mpa_granule_output_function(1, 1, 0)(fresh_state(), changed.data(), b.data(), 0);
    EXPECT_EQ(a, b);
    std::vector<int16_t> c(18 * 8), d(18 * 8);
    // At quarter rate only sub-bands 0 to 7 may count, so everything from 8 up now differs from
    // rows.
    for (int t = 0; t < 18; t++)
        for (int k = 8; k < 32; k++)
            changed[32 * t + k] = -7000.0f;
    mpa_granule_output_function(1, 2, 0)(fresh_state(), rows.data(), c.data(), 0);
    mpa_granule_output_function(1, 2, 0)(fresh_state(), changed.data(), d.data(), 0);
    EXPECT_EQ(c, d);
}

TEST(MpaSynthesis, LayerThreeWritesChannelsInterleavedWithTheirOwnRings)
{
    std::vector<float> left = random_rows(18, 32, 21, 2000.0f), right = random_rows(18, 32, 22, 2000.0f);
    std::vector<int16_t> both(2 * 576), only_left(576), only_right(576);
    MpaDecoder *state = fresh_state();
    MpaGranuleOutput two = mpa_granule_output_function(2, 0, 0);
    // Both calls get the same output pointer; the channel argument selects the interleaved
    // position as well as the ring. The state is not renewed in between, so history leaking from
    // left to right would show up below.
    two(state, left.data(), both.data(), 0);
    two(state, right.data(), both.data(), 1);
    mpa_granule_output_function(1, 0, 0)(fresh_state(), left.data(), only_left.data(), 0);
    mpa_granule_output_function(1, 0, 0)(fresh_state(), right.data(), only_right.data(), 0);
    for (int i = 0; i < 576; i++) {
        ASSERT_EQ(both[2 * i], only_left[i]);
        ASSERT_EQ(both[2 * i + 1], only_right[i]);
    }
    // Init clears the rings: the same input twice gives the same output.
    std::vector<int16_t> again(576);
    mpa_granule_output_function(1, 0, 0)(fresh_state(), left.data(), again.data(), 0);
    EXPECT_EQ(again, only_left);
}
