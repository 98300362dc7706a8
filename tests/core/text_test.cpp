/*
 * Checks the random generator and the text helpers, both of which keep state between calls. The
 * generator's next value depends only on its state, so the tests seed it first and compare exact
 * numbers. The joining helpers return pointers into static buffers, so a result lasts only until
 * the next call that uses the same buffer, and the tests fix which calls share one.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Random, MinimalStandardCheckValues)
{
    seed_random(1);
    // The generator multiplies the state by 16807 modulo 2^31 - 1, so seed 1 gives the multiplier
    // itself; the 10,000th value is the customary check of an implementation.
    EXPECT_EQ(random_next(), 16807);
    seed_random(1);
    int32_t value = 0;
    for (int i = 0; i < 10000; i++)
        value = random_next();
    EXPECT_EQ(value, 1043618065);
}

TEST(Random, SeedsThatAreNotStates)
{
    // Only the low 31 bits of a seed count, so 0x80000005 becomes 5. Zero, and the modulus 2^31 -
    // 1 which equals zero in this arithmetic, would stay stuck under multiplication, so they
    // become 1.
    struct Case {
        int32_t seed;
        int32_t state;
    } cases[] = {
        {0, 1},
        {static_cast<int32_t>(0x80000000u), 1},  // 2^31: low 31 bits are 0
        {-1, 1},                                  // low 31 bits all ones: a fixed point of the generator
        {0x7FFFFFFF, 1},
        {12345, 12345},
        {static_cast<int32_t>(0x80000005u), 5},
    };
    for (const Case &c : cases) {
        seed_random(c.seed);
        EXPECT_EQ(random_state(), c.state) << "seed " << c.seed;
    }
    // The generator never gets stuck, whatever the clock gave.
    seed_random(-1);
    EXPECT_NE(random_next(), random_next());
}

TEST(Random, Ranges)
{
    seed_random(7);
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(random_range(1), 0);
    int32_t before = random_state();
    EXPECT_EQ(random_range(0), 0);
    EXPECT_EQ(random_state(), before) << "n = 0 must not advance the state";
    for (int i = 0; i < 1000; i++) {
        // The bound is exclusive: 0 to 98.
        int32_t r = random_int(99);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 99);
    }
    const char *name = random_name();
    ASSERT_EQ(std::strlen(name), 8u);
    for (int i = 0; i < 8; i++) {
        EXPECT_GE(name[i], '!');
        EXPECT_LE(name[i], 'y');
    }
}

TEST(TextHelpers, JoinsAndSharedBuffers)
{
    EXPECT_STREQ(concat_int("a", -5, "b"), "a-5b");
    EXPECT_STREQ(int_to_text(12), "12");
    concat_int("a", -5, "b");
    EXPECT_STREQ(float_to_text(0.1f), "0.100000");

    const char *first = concat2("x", "y");
    concat3("p", "q", "r");
    EXPECT_STREQ(first, "pqr") << "concat2 and concat3 share one buffer";

    // Four joins alive at once, each in its own buffer.
    const char *a = concat_int("sector_", 1, "_name");
    const char *b = concat_int_b("sector_", 2, "_name");
    const char *c = concat_int_c("sector_", 3, "_name");
    const char *d = concat_int_d("sector_", 4, "_name");
    EXPECT_STREQ(a, "sector_1_name");
    EXPECT_STREQ(b, "sector_2_name");
    EXPECT_STREQ(c, "sector_3_name");
    EXPECT_STREQ(d, "sector_4_name");

    // A join of a join reads its own buffer safely.
    EXPECT_STREQ(concat2(concat2("ab", "cd"), "ef"), "abcdef");
    EXPECT_STREQ(concat_float("f=", 1.5f, "!"), "f=1.500000!");
    EXPECT_EQ(text_to_int("  42abc"), 42);
    EXPECT_EQ(text_to_int("x"), 0);
    EXPECT_FLOAT_EQ(text_to_float("2.5e1"), 25.0f);
}

TEST(TextHelpers, LongJoinsAreCutNotOverrun)
{
    std::string long_text(5000, 'x');
    // The std::string takes a copy, so the later joins cannot change it.
    std::string joined = concat3(long_text.c_str(), long_text.c_str(), "end");
    EXPECT_GT(joined.size(), 511u) << "a full catalogue path with a suffix fits";
    EXPECT_LT(joined.size(), 5000u);
    std::string numbered = concat_int(long_text.c_str(), 7, long_text.c_str());
    EXPECT_LT(numbered.size(), 5000u);
    char small[4];
    copy_text(small, "abcdef", sizeof small);
    // Four bytes hold three characters and the terminator.
    EXPECT_STREQ(small, "abc");
}
