// The MPEG-1 video decoder's arithmetic, stage by stage: inverse DCT, block
// parsing with dequantisation, prediction, skipped macroblocks and the full-colour
// conversion.
#include "codecs/mpv_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A stream record of 2 x 2 macroblocks with its reference pictures, read from
// bits written by the test.
class Stage : public ::testing::Test {
protected:
    // Builds by hand what a stream's headers would otherwise set up: size, matrices, read buffer
    // and three pictures. The tests can then call one stage directly and look at its output.
    void SetUp() override
    {
        mpeg_fill_clamp_table();
        mpeg_build_tables();
        mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
        // Two by two macroblocks make a 32x32 picture. Macroblock 3 is at (16, 16), which is why
        // tests with vectors pointing left or up use it.
        s.mb_rows = s.mb_columns = 2;
        s.horizontal_size = s.vertical_size = 32;
        std::memcpy(s.intra_matrix, default_intra, 64);
        // A flat matrix of 16 cancels the division by 16 in dequantisation, so a non-intra level
        // of 1 at scale 8 becomes (2 + 1) x 8 = 24.
        std::memset(s.non_intra_matrix, 16, 64);
        buffer.assign(mpeg_buffer_bytes + mpeg_guard_bytes + 8, 0);
        s.buffer = buffer.data();
        // The bits come from the test and no file stands behind the buffer, so the stream is
        // marked as read to its end.
        s.end_of_file = true;
        for (int i = 0; i < 3; i++) {
            // The pictures point into the fixture's vectors, which keep ownership. The vectors
            // must not be resized while a test runs.
            MpegPicture &p = s.ring[i];
            planes[i][0].assign(32 * 32, 0);
            planes[i][1].assign(16 * 16, 0);
            planes[i][2].assign(16 * 16, 0);
            p.luminance = planes[i][0].data();
            p.cb = planes[i][1].data();
            p.cr = planes[i][2].data();
        }
        s.past = &s.ring[0];
        s.future = &s.ring[1];
        s.current = &s.ring[2];
        // References with distinct, uneven content.
        for (int i = 0; i < 32 * 32; i++) {
            // Neighbouring samples differ and the two references use different steps and moduli,
            // so a wrong offset or a mixed-up reference changes the result.
            s.past->luminance[i] = static_cast<uint8_t>(i * 7 % 251);
            s.future->luminance[i] = static_cast<uint8_t>(i * 13 % 241);
        }
        for (int i = 0; i < 16 * 16; i++) {
            s.past->cb[i] = static_cast<uint8_t>(i * 5 % 199);
            s.future->cb[i] = static_cast<uint8_t>(i * 11 % 233);
            s.past->cr[i] = static_cast<uint8_t>(i * 3 % 211);
            s.future->cr[i] = static_cast<uint8_t>(i * 17 % 227);
        }
    }
    // s is declared ahead of the vectors and so destroyed after them. Clearing its pointers here
    // keeps the record from holding addresses of memory that is already freed, or that it does not
    // own.
    void TearDown() override
    {
        for (MpegPicture &p : s.ring) p = MpegPicture();
        s.buffer = nullptr;
    }
    // Loads bits given as text ("0101 ...", spaces ignored) into the reader.
    void bits(const std::string &text)
    {
        // Clears what an earlier call left, so the bits behind the text read as zeros.
        std::fill(buffer.begin(), buffer.end(), 0);
        int n = 0;
        for (char c : text) {
            if (c != '0' && c != '1') continue;
            // The first character becomes the highest bit of byte 0. Bit number 10 goes to byte 1
            // with the mask 0x80 >> 2 = 0x20.
            if (c == '1') buffer[static_cast<size_t>(n / 8)] |= static_cast<uint8_t>(0x80 >> (n % 8));
            n++;
        }
        // The byte count rounded up plus four zero bytes, so that reading ahead past the last code
        // stays within the filled part. Nine bits give 2 + 4 = 6.
        s.fill = (n + 7) / 8 + 4;
        s.bit_pos = 0;
    }
    static std::string binary(uint32_t v, int n)
    {
        std::string out;
        for (int i = n - 1; i >= 0; i--) out += ((v >> i) & 1) ? '1' : '0';
        return out;
    }
    // The samples of a block holding one coefficient, through the sparse transform.
    static std::vector<int16_t> single(int position, int value)
    {
        // position counts in the block, row x 8 + column, and not along the zigzag scan.
        std::vector<int16_t> b(64, 0);
        b[static_cast<size_t>(position)] = static_cast<int16_t>(value);
        mpeg_idct_sparse(b.data(), position);
        return b;
    }
    // A copy as a vector, which GoogleTest can compare and print as a whole.
    std::vector<int16_t> block() const { return std::vector<int16_t>(s.block, s.block + 64); }
    uint8_t at(const MpegPicture *p, int x, int y) const { return p->luminance[y * 32 + x]; }

    // Stored row by row like the coefficients of a block, so IntraBlocks can index it with a block
    // position.
    static constexpr uint8_t default_intra[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
        34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
        35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

    MpegVideoStream s;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> planes[3][3];
};

// Passing the array to memcpy needs its address, and before C++17 a static constexpr member needs
// this definition outside the class for that.
constexpr uint8_t Stage::default_intra[64];

}  // namespace

TEST(MpegIdct, DcOnlyBlocks)
{
    // A DC value contributes an eighth of itself to each sample. Positive values round to nearest:
    // 4 is 0.5 and gives 1, 10 is 1.25 and gives 1. The negative ones go down: -2 is -0.25 and
    // gives -1, -10 is -1.25 and gives -2.
    struct Case {
        int dc, sample;
    } cases[] = {{1024, 128}, {-2, -1}, {2, 0}, {4, 1}, {-10, -2}, {10, 1}, {0, 0}};
    for (const Case &c : cases) {
        int16_t b[64] = {};
        b[0] = static_cast<int16_t>(c.dc);
        mpeg_idct_sparse(b, 0);
        for (int16_t v : b) ASSERT_EQ(v, c.sample) << "DC " << c.dc;
    }
    int16_t zero[64] = {};
    mpeg_idct(zero);
    for (int16_t v : zero) ASSERT_EQ(v, 0);
}

TEST(MpegIdct, SparseFormAgreesWithTheFullTransform)
{
    // Called before the loop because the sparse form works from tables that have to be ready
    // first.
    mpeg_init_sparse_idct();
    // Starts at 1, since a lone DC has its own rounding and is covered by DcOnlyBlocks.
    for (int p = 1; p < 64; p++)
        for (int value : {2048, 2, -2, 14, -100, 700, -2048}) {
            int16_t full[64] = {}, sparse[64] = {};
            full[p] = sparse[p] = static_cast<int16_t>(value);
            mpeg_idct(full);
            mpeg_idct_sparse(sparse, p);
            for (int i = 0; i < 64; i++) {
                // At 2048 the two forms have to agree exactly; the other values may differ by one
                // in a sample.
                if (value == 2048) {
                    ASSERT_EQ(sparse[i], full[i]) << p;
                }
                ASSERT_LE(std::abs(sparse[i] - full[i]), 1) << "position " << p << " value " << value;
            }
        }
}

// The transform as written out: LLM with the 13-bit constants, rows first with
// one extra bit, then columns, in 64-bit arithmetic.
void reference_idct(int16_t *block)
{
    // One 8-point pass. The even inputs give t10 to t13 and the odd ones o0 to o3. Outputs i and 7
    // - i share the even part and differ in the sign of the odd part. The constants are scaled by
    // 8192, so the result is too large by 13 bits.
    auto pass = [](const int64_t *in, int64_t *out) {
        int64_t z1 = (in[2] + in[6]) * 4433;
        int64_t e2 = z1 - in[6] * 15137, e3 = z1 + in[2] * 6270;
        int64_t e0 = (in[0] + in[4]) * 8192, e1 = (in[0] - in[4]) * 8192;
        int64_t t10 = e0 + e3, t13 = e0 - e3, t11 = e1 + e2, t12 = e1 - e2;
        int64_t a = in[7] + in[1], b = in[5] + in[3], c = in[7] + in[3], d = in[5] + in[1];
        int64_t z5 = (c + d) * 9633;
        int64_t o0 = in[7] * 2446 - a * 7373 + c * -16069 + z5;
        int64_t o1 = in[5] * 16819 - b * 20995 + d * -3196 + z5;
        int64_t o2 = in[3] * 25172 - b * 20995 + c * -16069 + z5;
        int64_t o3 = in[1] * 12299 - a * 7373 + d * -3196 + z5;
        int64_t r[8] = {t10 + o3, t11 + o2, t12 + o1, t13 + o0, t13 - o0, t12 - o1, t11 - o2, t10 - o3};
        for (int i = 0; i < 8; i++) out[i] = r[i];
    };
    int64_t work[64], in[8], out[8];
    for (int r = 0; r < 8; r++) {
        for (int i = 0; i < 8; i++) in[i] = block[r * 8 + i];
        pass(in, out);
        // Removing 12 of the 13 bits leaves the one extra bit of precision, and 2048 is half a
        // step for rounding. A DC of 1024 becomes 2048 along its row.
        for (int i = 0; i < 8; i++) work[r * 8 + i] = (out[i] + 2048) >> 12;
    }
    for (int c = 0; c < 8; c++) {
        for (int i = 0; i < 8; i++) in[i] = work[i * 8 + c];
        pass(in, out);
        // 17 bits are the 13 of the constants, the extra one from the rows and 3 for the division
        // by 8. Continuing the DC example, 2048 x 8192 >> 17 is 128.
        for (int i = 0; i < 8; i++) block[i * 8 + c] = static_cast<int16_t>((out[i] + 65536) >> 17);
    }
}

TEST(MpegIdct, EqualsTheTransformAsWrittenOut)
{
    // A fixed seed repeats the same blocks, so the block number in a failure message is enough to
    // find it again.
    uint32_t seed = 7;
    auto next = [&](int range) {
        seed = seed * 1664525 + 1013904223;
        // The remainder covers 2 x range + 1 values, so the result lies between -range and range,
        // both included: 0 to 80 minus 40 for a range of 40.
        return static_cast<int>((seed >> 8) % (2 * range + 1)) - range;
    };
    for (int k = 0; k < 20000; k++) {
        int16_t a[64] = {}, b[64];
        // Sparse blocks like real ones, dense ones, and extreme values.
        int count = k % 3 == 0 ? 64 : 1 + k % 7;
        int range = k % 5 == 0 ? 2048 : k % 5 == 1 ? 40 : 300;
        // Each third block is filled completely. The others set up to seven positions between 1
        // and 63, where a repeated position overwrites the earlier value.
        for (int i = 0; i < count; i++) a[k % 3 == 0 ? i : (next(31) + 32) & 63] = static_cast<int16_t>(next(range));
        // Both transforms work in place, so the input has to be copied before the first one runs.
        std::memcpy(b, a, sizeof a);
        mpeg_idct(a);
        reference_idct(b);
        for (int i = 0; i < 64; i++) ASSERT_EQ(a[i], b[i]) << "block " << k << " sample " << i;
    }
}

TEST(MpegIdct, AccuracyAgainstTheExactTransform)
{
    // Random blocks in the ranges of the usual accuracy test; the exact 2-D inverse
    // DCT in double precision is the reference.
    double basis[8][8];
    // The factor for one dimension; two of them multiplied give the 2-D weight. For u = v = 0 that
    // is 0.354 x 0.354 = 1/8, the same scale as the decoder's transform.
    for (int x = 0; x < 8; x++)
        for (int u = 0; u < 8; u++) basis[x][u] = (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
    uint32_t seed = 1;
    auto next = [&](int range) {
        seed = seed * 1103515245 + 12345;
        return static_cast<int>((seed >> 8) % (2 * range + 1)) - range;
    };
    for (int range : {256, 5, 300}) {
        double square = 0;
        int peak = 0;
        const int blocks = 2000;
        for (int k = 0; k < blocks; k++) {
            int16_t b[64];
            for (int i = 0; i < 64; i++) b[i] = static_cast<int16_t>(next(range));
            double exact[64];
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++) {
                    double sum = 0;
                    for (int v = 0; v < 8; v++)
                        for (int u = 0; u < 8; u++) sum += basis[y][v] * basis[x][u] * b[v * 8 + u];
                    // Rounded to whole numbers, so the differences below are whole numbers too and
                    // the peak loses nothing in the cast.
                    exact[y * 8 + x] = std::floor(sum + 0.5);
                }
            mpeg_idct(b);
            for (int i = 0; i < 64; i++) {
                double d = b[i] - exact[i];
                square += d * d;
                peak = std::max(peak, static_cast<int>(std::fabs(d)));
            }
        }
        // With no sample off by more than one, the mean square is the share of samples that
        // differ. The limit of 0.06 allows fewer than 7680 of the 128000 samples in each range.
        EXPECT_LE(peak, 1) << "range " << range;
        EXPECT_LT(square / (blocks * 64.0), 0.06) << "range " << range;
    }
}

TEST(MpegDequantisation, ParityAndSaturation)
{
    // Intra values are 2 x level x scale x matrix / 16, and non-intra ones add the sign to 2 x
    // level first. Level 1, scale 1, matrix 24 gives 48 / 16 = 3, which becomes 2; non-intra -1
    // with matrix 16 gives -48 >> 4 = -3, which becomes -2. Even results such as 16 and 24 stay as
    // they are.
    struct Case {
        bool intra;
        int level, scale, matrix, value;
    } cases[] = {
        {true, 1, 8, 16, 16},       // the standard would give 15
        {false, 1, 8, 16, 24},
        {true, 1, 1, 24, 2},        // 3: odd values move toward zero
        {true, -1, 1, 24, -2},      // -3
        {false, 1, 1, 16, 2},       // 3
        {false, -1, 1, 16, -2},     // -3 (arithmetic shift of -48)
        {true, -1, 1, 8, 0},        // -1
        {true, 255, 31, 255, 2047}, // far beyond the standard's range: saturated
        {false, -256, 31, 255, -2048},
        {false, 0, 31, 255, 0},
    };
    for (const Case &c : cases) {
        int v = c.intra ? mpeg_dequantise_intra(c.level, c.scale, c.matrix)
                        : mpeg_dequantise_non_intra(c.level, c.scale, c.matrix);
        EXPECT_EQ(v, c.value) << (c.intra ? "intra " : "non-intra ") << c.level << " x " << c.scale << " x " << c.matrix;
    }
}

TEST_F(Stage, IntraBlocks)
{
    s.mb_intra = 1;
    s.mb_address = 0;
    // DC size 0 keeps the predictor (1024); each case adds one AC coefficient.
    struct Case {
        // code holds the bits between the DC and the end of block. An escape is 000001, six bits
        // of run and a level byte; after a level byte of 0 or 128 a second byte carries the value,
        // so 128 followed by 56 is 56 - 256 = -200. A run of 2 skips scan positions 1 and 2 and
        // lands on 3, which is block position 16.
        const char *name;
        std::string code;
        int scale, position, level;
    } cases[] = {
        {"run 0 level 1", "110", 8, 1, 1},
        {"negative", "111", 8, 1, -1},
        {"escape level byte 0: 128..255", "000001 000000 00000000 11001000", 1, 1, 200},
        {"escape level byte 128: -256..-129", "000001 000000 10000000 00111000", 1, 1, -200},
        {"escape with a run: scan position 3", "000001 000010 00000011", 1, 16, 3},
        {"saturated", "000001 000000 00000000 11111111", 31, 1, 255},
    };
    for (const Case &c : cases) {
        s.quantiser_scale = c.scale;
        // The macroblock ahead of address 0 would be -1. With -2 here it does not count as intra,
        // and the DC predictor goes back to 1024 for each case.
        s.last_intra_address = -2;
        // '100' is the luminance code for DC size 0, and the last '10' is the end of block.
        bits("100 " + c.code + " 10");
        ASSERT_EQ(mpeg_parse_block(&s, 0), 1) << c.name;
        int16_t expected[64] = {};
        expected[0] = 1024;
        expected[c.position] = static_cast<int16_t>(mpeg_dequantise_intra(c.level, c.scale, default_intra[c.position]));
        mpeg_idct(expected);
        EXPECT_EQ(block(), std::vector<int16_t>(expected, expected + 64)) << c.name;
        // The reader must stop right behind the end of block, or the next block would start on a
        // wrong bit. For the code "110" that is 3 + 3 + 2 = 8.
        EXPECT_EQ(s.bit_pos, static_cast<int64_t>(3 + std::count_if(c.code.begin(), c.code.end(), [](char x) { return x != ' '; }) + 2))
            << c.name;
    }
    // A lone DC of 1024 gives 128 everywhere (the sparse form).
    bits("100 10");
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    EXPECT_EQ(block(), std::vector<int16_t>(64, 128));
}

TEST_F(Stage, NonIntraDequantisationAndBrokenBlocks)
{
    s.mb_intra = 0;
    s.quantiser_scale = 8;
    bits("0110 10");  // run 1 level 1 as the first coefficient
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    EXPECT_EQ(block(), single(1, 24)) << "(2 + 1) x 8 x 16 >> 4, alone: the sparse form";
    bits("10 10");  // '1s' is run 0 level 1 in the first position, not the end of block
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    EXPECT_EQ(block(), single(0, 24));

    // A run past the last coefficient, and bits that are no code.
    bits("000001 111111 00000001 000001 111111 00000001 10");
    // The first escape with run 63 lands on scan position 63, the last one. The second would go on
    // to 127, so the block has to be refused before anything is stored there.
    EXPECT_EQ(mpeg_parse_block(&s, 0), -1);
    bits("0000000000000000 1111");
    // Sixteen zero bits match no coefficient code, and the parser has to report that instead of
    // going on.
    EXPECT_EQ(mpeg_parse_block(&s, 0), -1);
}

TEST_F(Stage, IntraDcPrediction)
{
    s.mb_intra = 1;
    s.quantiser_scale = 8;
    // 1024 is the reset value of the three predictors, which is mid-grey: 1024 / 8 = 128 per
    // sample.
    s.dc_y = s.dc_cb = s.dc_cr = 1024;
    s.last_intra_address = -2;
    s.mb_address = 0;
    // Size 2, differential '11' = +3: 1024 + 24.
    bits("01 11 10");
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    // Differentials count in steps of 8, so +3 adds 24.
    EXPECT_EQ(s.dc_y, 1048);
    // Block 1 continues from block 0 whatever the previous macroblock was.
    bits("01 00 10");  // '00' of size 2 is -3
    ASSERT_EQ(mpeg_parse_block(&s, 1), 1);
    EXPECT_EQ(s.dc_y, 1024);
    // Block 0 of the next macroblock continues only when this one was intra.
    s.last_intra_address = 0;
    s.mb_address = 1;
    bits("01 11 10");
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    EXPECT_EQ(s.dc_y, 1048);
    // dc_y is 1048 at this point. Carrying on from it would give 1072, so the expected 1048 shows
    // that the predictor was reset before the difference was added.
    s.mb_address = 3;  // the previous macroblock (2) was not intra
    bits("01 11 10");
    ASSERT_EQ(mpeg_parse_block(&s, 0), 1);
    EXPECT_EQ(s.dc_y, 1048) << "back to 1024 first";
    // Chrominance has its own table and predictor.
    bits("10 11 10");  // chrominance size 2, +3
    // Blocks 0 to 3 are luminance, 4 is Cb and 5 is Cr. Cb must move its own predictor and leave
    // the one of Cr at 1024.
    ASSERT_EQ(mpeg_parse_block(&s, 4), 1);
    EXPECT_EQ(s.dc_cb, 1048);
    EXPECT_EQ(s.dc_cr, 1024);
}

TEST_F(Stage, HalfSamplePrediction)
{
    s.picture_coding_type = mpeg_p_picture;  // forward prediction reads the future reference
    s.mb_address = 0;
    struct Case {
        // Vectors count in half samples. -1 is whole part -1 plus one half, so the second sample
        // is one to the right again. With both halves set, the average uses two samples on the
        // diagonal and not four.
        int right, down, dx, dy;  // vector, and the second sample's offset (0, 0: none)
    } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {4, 6, 0, 0}, {5, 2, 1, 0}, {-1, 3, 1, 1}};
    for (const Case &c : cases) {
        s.mb_address = 3;  // macroblock (1, 1): vectors that point left and up stay inside
        mpeg_recon_forward(&s, 0, c.right, c.down, true);
        // The shift rounds down for negative vectors as well: -1 >> 1 is -1, so the block starts
        // at column 15.
        int bx = 16 + (c.right >> 1), by = 16 + (c.down >> 1);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++) {
                int a = at(s.future, bx + j, by + i);
                // The sum is truncated, without the usual rounding up: 3 and 4 average to 3.
                int expected = (c.dx || c.dy) ? (a + at(s.future, bx + j + c.dx, by + i + c.dy)) >> 1 : a;
                ASSERT_EQ(at(s.current, 16 + j, 16 + i), expected) << c.right << "," << c.down << " at " << i << "," << j;
            }
    }
    // With a residual the sum is saturated.
    for (int i = 0; i < 64; i++) s.block[i] = static_cast<int16_t>(i % 2 ? 300 : -300);
    // The last argument is now false, which adds s.block to the prediction. Even samples get -300
    // and odd ones +300, enough to leave 0 to 255 from any prediction.
    mpeg_recon_forward(&s, 0, 0, 0, false);
    EXPECT_EQ(at(s.current, 16, 16), 0);
    EXPECT_EQ(at(s.current, 17, 16), 255);
}

TEST_F(Stage, ChrominanceVectorsAreHalvedTowardZero)
{
    s.picture_coding_type = mpeg_p_picture;
    s.mb_address = 3;
    // Luminance (-3, -3) gives chrominance (-1, -1): whole part -1, both halves.
    mpeg_recon_forward(&s, 4, -3, -3, true);
    // Halving -3 by a shift would give -2, one whole sample and no averaging. Toward zero it is
    // -1, so samples from rows and columns 7 and 8 are averaged for the block that starts at (8,
    // 8).
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++) {
            int a = s.future->cb[(7 + i) * 16 + 7 + j], b = s.future->cb[(8 + i) * 16 + 8 + j];
            ASSERT_EQ(s.current->cb[(8 + i) * 16 + 8 + j], (a + b) >> 1);
        }
}

TEST_F(Stage, BidirectionalPredictionUsesWholeSamples)
{
    s.picture_coding_type = mpeg_b_picture;
    s.mb_address = 0;
    // The vectors (1, 0) and (0, 1) each hold one half sample, which is dropped here. Both
    // references are therefore read at the block's own position, and the mean of the two is
    // truncated.
    mpeg_recon_bidirectional(&s, 0, 1, 0, 0, 1, true);
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            ASSERT_EQ(at(s.current, j, i), (at(s.past, j, i) + at(s.future, j, i)) >> 1);
}

TEST_F(Stage, VectorsOutsideThePictureAreBounded)
{
    s.picture_coding_type = mpeg_p_picture;
    s.mb_address = 0;
    // Each pair runs through all six blocks, in P and in B prediction, because luminance and
    // chrominance have different limits. These calls have no expected samples; the fetches must
    // stay within the planes.
    for (auto v : {std::pair<int, int>{4000, -4000}, {-4000, 4000}, {63, 63}, {-63, -63}}) {
        for (int n = 0; n < 6; n++) mpeg_recon_forward(&s, n, v.first, v.second, true);
        s.picture_coding_type = mpeg_b_picture;
        for (int n = 0; n < 6; n++) mpeg_recon_bidirectional(&s, n, v.first, v.second, v.second, v.first, true);
        s.picture_coding_type = mpeg_p_picture;
    }
    // The far top-right: the fetch keeps inside, with its half-sample neighbour.
    mpeg_recon_forward(&s, 0, 4001, -4000, true);
    // An odd horizontal vector needs nine columns for eight samples. The rightmost start is then
    // 23, whose last neighbour is column 31, the edge of the picture.
    for (int j = 0; j < 8; j++) EXPECT_EQ(at(s.current, j, 0), (at(s.future, 23 + j, 0) + at(s.future, 24 + j, 0)) >> 1);
}

TEST_F(Stage, SkippedMacroblocks)
{
    // P picture: macroblocks 1 and 2 skipped between 0 and 3 are copies of the reference.
    s.picture_coding_type = mpeg_p_picture;
    // A leftover vector that the skip has to clear: after skipped macroblocks in a P picture, the
    // next vector is predicted from zero.
    s.forward_right_prev = 5;
    // The skipped ones lie strictly between the two addresses. Macroblock 1 is at (16, 0) and 2 at
    // (0, 16), the two areas compared below.
    s.past_mb_address = 0;
    s.mb_address = 3;
    mpeg_skip_p_macroblocks(&s);
    EXPECT_EQ(s.forward_right_prev, 0);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            ASSERT_EQ(at(s.current, 16 + x, y), at(s.future, 16 + x, y));
            ASSERT_EQ(at(s.current, x, 16 + y), at(s.future, x, 16 + y));
            ASSERT_EQ(at(s.current, x, y), 0) << "macroblock 0 is not touched";
        }
    // One sample per chrominance plane: cb[8] is the first of macroblock 1, and cr[8 * 16] the
    // first of macroblock 2.
    EXPECT_EQ(s.current->cb[8], s.future->cb[8]);
    EXPECT_EQ(s.current->cr[8 * 16], s.future->cr[8 * 16]);

    // B picture after a macroblock that used only the backward direction: from the
    // future alone, with that macroblock's vector.
    std::fill(planes[2][0].begin(), planes[2][0].end(), 0);
    s.picture_coding_type = mpeg_b_picture;
    s.b_forward_used = false;
    s.b_backward_used = true;
    s.backward_right_prev = 2;  // one whole sample right
    s.backward_down_prev = 1;   // half a sample down
    // A stale forward vector. It must have no effect, since the last macroblock did not use the
    // forward direction.
    s.forward_right_prev = 7;
    // Between -1 and 1 lies macroblock 0 alone.
    s.past_mb_address = -1;
    s.mb_address = 1;
    mpeg_skip_b_macroblocks(&s);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            // A right vector of 2 is one whole sample, and a down vector of 1 is a half, which
            // averages a row with the one below it.
            int expected = (at(s.future, x + 1, y) + at(s.future, x + 1, y + 1)) >> 1;
            ASSERT_EQ(at(s.current, x, y), expected) << x << "," << y;
            ASSERT_EQ(at(s.current, 16 + x, y), 0) << "macroblock 1 is not skipped";
        }
}

TEST(MpegFullColour, ExamplesAndEveryTriple)
{
    mpeg_fill_clamp_table();
    mpeg_init_full_colour();
    // Converts a 2x2 picture with equal luminance and one chrominance pair, and returns the four
    // bytes of its first pixel.
    auto convert = [](int y, int cb, int cr) {
        uint8_t lum[4] = {uint8_t(y), uint8_t(y), uint8_t(y), uint8_t(y)}, u = uint8_t(cb), v = uint8_t(cr);
        uint8_t out[16];
        mpeg_full_colour(lum, &u, &v, out, 2, 2);
        return std::vector<int>{out[0], out[1], out[2], out[3]};
    };
    EXPECT_EQ(convert(128, 128, 128), (std::vector<int>{128, 128, 128, 0}));
    // Red gains 359 >> 8 = 1, green loses 1 and blue loses 2. The shifts round down, so -183 >> 8
    // is -1 and -454 >> 8 is -2.
    EXPECT_EQ(convert(100, 127, 129), (std::vector<int>{101, 99, 98, 0}));
    // With cb - 128 = -38 and cr - 128 = 112, red gains 157, green changes by 13 - 81 = -68 and
    // blue by -68. That gives 238, 13 and 13.
    EXPECT_EQ(convert(81, 90, 240), (std::vector<int>{238, 13, 13, 0}));
    EXPECT_EQ(convert(0, 0, 0), (std::vector<int>{0, 135, 0, 0}));
    EXPECT_EQ(convert(255, 255, 255), (std::vector<int>{255, 120, 255, 0}));

    // Every (Y, Cb, Cr): a 2 x 256 picture per chroma pair, each 2 x 2 block with four
    // different luminance values, against the formula pixel by pixel.
    const int columns = 256;
    uint8_t lum[2 * columns], u[columns / 2], v[columns / 2];
    std::vector<uint8_t> out(2 * columns * 4);
    // The first row rises and the second falls, so each luminance value meets each chrominance
    // pair, and a pixel taken from the wrong row or column of its 2x2 block is noticed.
    for (int i = 0; i < columns; i++) {
        lum[i] = static_cast<uint8_t>(i);
        lum[columns + i] = static_cast<uint8_t>(255 - i);
    }
    auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
    // Mismatches are counted and checked once at the end, as the loops go over more than 33
    // million pixels.
    long mismatches = 0;
    for (int cb = 0; cb < 256; cb++)
        for (int cr = 0; cr < 256; cr++) {
            std::memset(u, cb, sizeof u);
            std::memset(v, cr, sizeof v);
            mpeg_full_colour(lum, u, v, out.data(), 2, columns);
            // The two green terms are shifted separately, and their sum can be lower than one
            // common shift. For cb = cr = 127, 88 >> 8 and 183 >> 8 are both 0, whereas 271 >> 8
            // would be 1.
            int dr = ((cr - 128) * 359) >> 8, dg = (((cb - 128) * -88) >> 8) + (((cr - 128) * -183) >> 8),
                db = ((cb - 128) * 454) >> 8;
            for (int p = 0; p < 2 * columns; p++) {
                int y = lum[p];
                const uint8_t *px = &out[static_cast<size_t>(p) * 4];
                // The fourth byte of a pixel carries no colour and must be written as 0.
                if (px[0] != clamp(y + dr) || px[1] != clamp(y + dg) || px[2] != clamp(y + db) || px[3] != 0) mismatches++;
            }
        }
    EXPECT_EQ(mismatches, 0);
}
