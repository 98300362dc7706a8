// Numbers read from data: saturating conversions and sums, and the text
// readers that give a number's nearest end instead of wrapping.
#include "core/numbers.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

const int32_t top = std::numeric_limits<int32_t>::max(), bottom = std::numeric_limits<int32_t>::min();

// Converting a double outside the integer's range is undefined in C++, so the ends must be tested
// before the cast. 2147483647.5 lies just above top yet below 2^31, and NaN, which compares false
// with everything, has to come out as 0.
TEST(Numbers, FloatsToIntegersTruncateAndSaturate)
{
    const struct {
        double value;
        int32_t expected;
    } cases[] = {{2.7, 2},        {-2.7, -2},      {1e30, top},         {-1e30, bottom},
                 {NAN, 0},        {INFINITY, top}, {-INFINITY, bottom}, {2147483647.5, top},
                 {-2147483648.0, bottom}};
    for (const auto &c : cases)
        EXPECT_EQ(float_to_int32(c.value), c.expected) << c.value;
}

TEST(Numbers, SumsSaturate)
{
    EXPECT_EQ(add_saturated(top, 1), top);
    EXPECT_EQ(sub_saturated(bottom, 1), bottom);
    // The true result is 2147483649, over the top; negating bottom first would itself overflow.
    EXPECT_EQ(sub_saturated(1, bottom), top);
    EXPECT_EQ(add_saturated(-5, 3), -2);
    EXPECT_EQ(saturate_int32(int64_t(1) << 40), top);
    EXPECT_EQ(bounded_coordinate(1e300), coordinate_limit);
    EXPECT_EQ(bounded_coordinate(-123.9), -123);
}

TEST(Numbers, TextReadersGiveTheNearestEnd)
{
    // Reading stops at the first character that is no digit, so " 42x" gives 42, and text without
    // a number gives 0.
    const struct {
        const char *text;
        int32_t expected;
    } integers[] = {{"2147483647", top}, {"2147483648", top},  {"99999999999", top}, {"-2147483649", bottom},
                    {" 42x", 42},        {"abc", 0},           {"-0", 0}};
    for (const auto &c : integers)
        EXPECT_EQ(text_to_int(c.text), c.expected) << c.text;
    // The largest finite float, not infinity.
    EXPECT_EQ(text_to_float("1e300"), FLT_MAX);
    EXPECT_EQ(text_to_float("-1e300"), -FLT_MAX);
    EXPECT_FLOAT_EQ(text_to_float("2.5"), 2.5f);
}

}  // namespace
