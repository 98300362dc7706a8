// The ISO/IEC 11172-4 compliance streams against their reference output.
#include "codecs/mpa_decoder.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mpatest;

namespace {

struct Stream {
    const char *name;
    bool full_accuracy;  // false: only limited accuracy is reachable
};

// M2L3_compl24 holds energy in the top bands that this decoder leaves out at the
// MPEG-2 rates (long band 21 and sub-band 31), so it can only reach limited accuracy.
const Stream streams[] = {
    {"l1-fl1", true},   {"l1-fl2", true},   {"l1-fl3", true},      {"l2-fl10", true},
    {"l2-fl11", true},  {"l2-fl12", true},  {"l2-fl13", true},     {"l3-compl", true},
    {"l3-he_44khz", true}, {"l3-si", true}, {"l3-sin1k0db", true}, {"M2L3_compl24", false},
};

std::string corpus() { return vektest::corpus_dir() + "/mpeg-audio"; }

// The reference decoder leaves out the silent first frames of a stream whose
// reservoir starts empty; look for the alignment among the first frames.
std::vector<long> frame_lags(int32_t values_per_frame)
{
    return {0, values_per_frame, 2L * values_per_frame, 3L * values_per_frame};
}

}  // namespace

TEST(MpaCorpus, FloatOutputMeetsFullAccuracyAndSixteenBitMeetsLimited)
{
    if (!vektest::file_exists(corpus() + "/l1-fl1.bit"))
        GTEST_SKIP() << "the MPEG audio compliance corpus is not at " << corpus();
    for (const Stream &s : streams) {
        SCOPED_TRACE(s.name);
        std::vector<uint8_t> bits = to_bytes(vektest::read_file(corpus() + "/" + s.name + ".bit"));
        std::vector<double> reference = from_s16(to_bytes(vektest::read_file(corpus() + "/" + s.name + ".pcm")));
        ASSERT_FALSE(bits.empty());

        Decoded as_float = decode_image(bits, mpa_convert_float);
        ASSERT_TRUE(as_float.configured);
        ASSERT_GT(as_float.frames, 10);
        std::vector<double> values = from_f32(as_float.pcm, 1.0 / 32768.0);
        // The reference is rounded to 16 bits; a compliant output stage rounds the
        // same way, so the float output is rounded before the comparison.
        std::vector<double> rounded(values.size());
        for (size_t i = 0; i < values.size(); i++)
            rounded[i] = std::nearbyint(values[i] * 32768.0) / 32768.0;
        Difference d = best_of(rounded, reference, frame_lags(as_float.info.values_per_frame), true);
        ASSERT_GT(d.compared, reference.size() / 2);
        if (s.full_accuracy) {
            EXPECT_LT(d.rms, full_accuracy_rms) << "RMS " << d.rms * 32768 << " LSB at lag " << d.lag;
            EXPECT_LE(d.peak, full_accuracy_peak) << "peak " << d.peak * 32768 << " LSB";
        } else {
            EXPECT_LT(d.rms, limited_accuracy_rms) << "RMS " << d.rms * 32768 << " LSB";
        }

        Decoded as_s16 = decode_image(bits, 0);
        Difference t = compare(from_s16(as_s16.pcm), reference, d.lag);
        EXPECT_LT(t.rms, limited_accuracy_rms) << "16-bit RMS " << t.rms * 32768 << " LSB";
        // Truncation toward zero: every 16-bit value is the float value cut to an integer.
        ASSERT_EQ(as_s16.pcm.size() * 2, as_float.pcm.size());
        std::vector<double> truncated = from_s16(as_s16.pcm);
        for (size_t i = 0; i < truncated.size(); i++) {
            double v = std::max(-32768.0, std::min(32767.0, std::trunc(values[i] * 32768.0)));
            if (truncated[i] * 32768.0 != v) {
                ADD_FAILURE() << "value " << i << " is " << truncated[i] * 32768.0 << ", truncation gives " << v;
                break;
            }
        }
    }
}
