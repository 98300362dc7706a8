// Layer III features that LAME does not produce (intensity stereo, mixed blocks,
// every Huffman table and block type in any order): random frames written here
// with the standard's codes, decoded by this decoder and by mpg123 and ffmpeg.
// A wrongly transcribed table entry or a misplaced band shows up as a mismatch.
#include "codecs/mpa_decoder.h"
#include "codecs/mpa_tables.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <random>

using namespace mpatest;

namespace {

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
            bits++;
        }
    }
    void append(const BitWriter &other)
    {
        for (size_t i = 0; i < other.bits; i++)
            put((other.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
    }
};

const int long_bands_44k[23] = {0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576};
const int short_bands_44k[14] = {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192};
const int usable_tables[] = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

struct Channel {
    int part2_3_length = 0, big_values = 0, global_gain = 0, scalefac_compress = 0;
    int window_switching = 0, block_type = 0, mixed = 0, table_select[3] = {}, subblock_gain[3] = {};
    int region0 = 0, region1 = 0, preflag = 0, scalefac_scale = 0, count1_table = 0;
    BitWriter main;
};

// One granule of one channel: side information and its main data. Lines at and
// above `line_end` stay zero (the right channel of intensity stereo ends early).
struct Layout {
    bool lsf;  // MPEG-2 low sample rate frames (22.05 kHz here)
    const int *long_bands;
};

const int long_bands_22k[23] = {0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576};
const Layout mpeg1{false, long_bands_44k}, mpeg2{true, long_bands_22k};

// MPEG-2 scale factors: scalefac_compress picks the partition widths and counts.
// The peers disagree with each other (and with the standard's rule that the
// largest value of a width, 0 for width 0, means "no intensity") on those
// positions, so the intensity channel uses only widths of at least one bit and
// positions below the largest.
void lsf_scalefactors(std::mt19937 &random, Channel &c, bool intensity_channel)
{
    int kind = c.block_type == 2 ? (c.mixed ? 2 : 1) : 0;
    for (;;) {
        const MpaLsfScalefacSplit &split = intensity_channel ? mpa_l3_lsf_split_intensity[c.scalefac_compress]
                                                             : mpa_l3_lsf_split_normal[c.scalefac_compress];
        const uint8_t *counts = mpa_l3_nr_of_sfb[split.table][kind];
        bool usable = true;
        for (int part = 0; part < 4; part++)
            usable &= !intensity_channel || counts[part] == 0 || split.slen[part] > 0;
        if (!usable) {
            c.scalefac_compress = static_cast<int>(random() % 512);
            continue;
        }
        for (int part = 0; part < 4; part++) {
            uint32_t values = 1u << split.slen[part];
            if (intensity_channel)
                values -= 1;
            for (int n = 0; n < counts[part]; n++)
                c.main.put(static_cast<uint32_t>(random() % values), split.slen[part]);
        }
        return;
    }
}

Channel random_channel(std::mt19937 &random, int kind, int line_end, bool intensity_positions,
                       const Layout &layout = mpeg1)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    Channel c;
    c.global_gain = 150 + pick(25);
    c.scalefac_compress = pick(layout.lsf ? 512 : 16);
    c.scalefac_scale = pick(2);
    c.count1_table = pick(2);
    int slen1 = mpa_l3_slen[c.scalefac_compress & 15][0], slen2 = mpa_l3_slen[c.scalefac_compress & 15][1];
    // kind: 0 long, 1 start, 2 short, 3 stop, 4 mixed short, 5 mixed start, 6 mixed stop
    int region1_start, region2_start;
    if (kind == 0) {
        c.region0 = pick(16);
        c.region1 = pick(8);
        c.preflag = layout.lsf ? 0 : pick(2);
        region1_start = layout.long_bands[std::min(c.region0 + 1, 22)];
        region2_start = layout.long_bands[std::min(c.region0 + c.region1 + 2, 22)];
    } else {
        c.window_switching = 1;
        c.block_type = kind == 4 ? 2 : kind == 5 ? 1 : kind == 6 ? 3 : kind;
        c.mixed = kind >= 4;
        for (int &g : c.subblock_gain)
            g = pick(3);
        // Short blocks start region 1 at line 36; MPEG-2 long ones at its band 8.
        region1_start = layout.lsf && c.block_type != 2 ? layout.long_bands[8] : 36;
        region2_start = 576;
    }
    BitWriter &m = c.main;
    // Scale factors; as intensity positions only 0..7 mean anything (7: none).
    auto factor = [&](int slen) { return pick(intensity_positions ? std::min(1 << slen, 8) : 1 << slen); };
    if (layout.lsf) {
        lsf_scalefactors(random, c, intensity_positions);
    } else if (c.block_type == 2) {
        int first = 0;
        if (c.mixed) {
            for (int sfb = 0; sfb < 8; sfb++)
                m.put(factor(slen1), slen1);
            first = 3;
        }
        for (int sfb = first; sfb < 12; sfb++)
            for (int w = 0; w < 3; w++) {
                int slen = sfb < 6 ? slen1 : slen2;
                m.put(factor(slen), slen);
            }
    } else {
        for (int sfb = 0; sfb < 21; sfb++) {
            int slen = sfb < 11 ? slen1 : slen2;
            m.put(factor(slen), slen);
        }
    }
    // Big values, then count1 quadruples, all below line_end.
    int limit = std::max(0, line_end);
    c.big_values = std::min(pick(90), limit / 2);
    int big_end = 2 * c.big_values;
    int bounds[3] = {std::min(region1_start, big_end), std::min(region2_start, big_end), big_end};
    for (int r = 0; r < 3; r++)
        c.table_select[r] = usable_tables[pick(sizeof usable_tables / sizeof usable_tables[0])];
    if (c.window_switching)
        c.table_select[2] = 0;
    int line = 0;
    for (int r = 0; r < 3; r++) {
        const MpaHuffmanTable &t = mpa_huffman_tables[c.table_select[r]];
        for (; line < bounds[r]; line += 2) {
            if (t.size == 0)
                continue;  // table 0: all zero, no bits
            int x = pick(t.size), y = pick(t.size);
            if (pick(3) == 0)
                x = 0;
            const MpaHuffmanCode &code = t.codes[x * t.size + y];
            m.put(code.bits, code.length);
            for (int v : {x, y}) {
                if (v == 15 && t.linbits)
                    m.put(static_cast<uint32_t>(pick(std::min(1 << t.linbits, 40))), t.linbits);
                if (v)
                    m.put(pick(2), 1);
            }
        }
    }
    int quads = std::max(0, std::min(pick(60), (limit - big_end) / 4));
    for (int q = 0; q < quads; q++) {
        int v = pick(3) == 0 ? pick(16) : 0;
        const MpaHuffmanCode &code = mpa_count1_codes[c.count1_table][v];
        m.put(code.bits, code.length);
        for (int k = 3; k >= 0; k--)
            if ((v >> k) & 1)
                m.put(pick(2), 1);
    }
    c.part2_3_length = static_cast<int>(m.bits);
    return c;
}

// A 320 kbit/s 44.1 kHz joint-stereo frame (1044 bytes) whose main data is all
// its own (main_data_begin 0); false when the random content does not fit.
// The side information of one granule of one channel.
void put_side(BitWriter &side, const Channel &x, bool lsf)
{
    side.put(x.part2_3_length, 12);
    side.put(x.big_values, 9);
    side.put(x.global_gain, 8);
    side.put(x.scalefac_compress, lsf ? 9 : 4);
    side.put(x.window_switching, 1);
    if (x.window_switching) {
        side.put(x.block_type, 2);
        side.put(x.mixed, 1);
        side.put(x.table_select[0], 5);
        side.put(x.table_select[1], 5);
        for (int g : x.subblock_gain)
            side.put(g, 3);
    } else {
        for (int r = 0; r < 3; r++)
            side.put(x.table_select[r], 5);
        side.put(x.region0, 4);
        side.put(x.region1, 3);
    }
    if (!lsf)
        side.put(x.preflag, 1);
    side.put(x.scalefac_scale, 1);
    side.put(x.count1_table, 1);
}

// The block type of the next granule: a start block before short ones, a stop
// block after them, as the standard orders them.
// Mixed flags: none; on some short blocks; kept through whole runs of switching
// blocks (a mixed start, mixed short ones and a mixed stop, as an encoder that
// keeps the two lowest sub-bands long does); or on any start, short or stop block.
enum Mixed { no_mixed, mixed_short, mixed_runs, mixed_any };

int next_kind(std::mt19937 &random, int previous, int mixed)
{
    int r = static_cast<int>(random() % 2);
    bool flag = mixed != no_mixed && random() % 2;
    bool in_mixed_run = previous == 4 || previous == 5;
    switch (previous) {
    case 0:
    case 3:
    case 6:
        return r ? ((mixed == mixed_runs || mixed == mixed_any) && flag ? 5 : 1) : 0;
    case 1:
    case 2:
    case 4:
    case 5:
        if (mixed == mixed_runs)
            return in_mixed_run ? (r ? 6 : 4) : (r ? 3 : 2);
        return r ? (mixed == mixed_any && flag ? 6 : 3) : (flag ? 4 : 2);
    }
    return 0;
}

bool random_frame(std::mt19937 &random, int mode_extension, int allow_mixed, int *kind, std::vector<uint8_t> &out)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    Channel ch[2][2];
    bool intensity = mode_extension & 1;
    int kinds[2];
    for (int gr = 0; gr < 2; gr++) {
        kinds[gr] = next_kind(random, gr ? kinds[0] : *kind, allow_mixed);
        // Both channels share the block type (encoders keep them equal for joint stereo).
        int left_end = 300 + pick(240);
        ch[gr][0] = random_channel(random, kinds[gr], left_end, false);
        int right_end = intensity ? pick(200) : left_end;
        ch[gr][1] = random_channel(random, kinds[gr], right_end, intensity);
    }
    BitWriter side;
    side.put(0, 9);  // main_data_begin
    side.put(0, 3);  // private bits
    side.put(0, 8);  // scfsi of both channels
    BitWriter main;
    for (int gr = 0; gr < 2; gr++)
        for (int c = 0; c < 2; c++) {
            const Channel &x = ch[gr][c];
            put_side(side, x, false);
            main.append(x.main);
        }
    const size_t frame_bytes = 1044;
    if (main.bytes.size() > frame_bytes - 36)
        return false;
    out = {0xFF, 0xFB, 0xE0, static_cast<uint8_t>(0x40 | (mode_extension << 4))};
    out.insert(out.end(), side.bytes.begin(), side.bytes.end());
    out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    out.resize(out.size() + (frame_bytes - 36 - main.bytes.size()), 0);
    *kind = kinds[1];
    return true;
}

// A 160 kbit/s 22.05 kHz joint-stereo MPEG-2 frame (522 bytes, one granule).
bool random_lsf_frame(std::mt19937 &random, int mode_extension, int allow_mixed, int *kind, std::vector<uint8_t> &out)
{
    bool intensity = mode_extension & 1;
    int k = next_kind(random, *kind, allow_mixed);
    Channel ch[2];
    int left_end = 250 + static_cast<int>(random() % 250);
    ch[0] = random_channel(random, k, left_end, false, mpeg2);
    ch[1] = random_channel(random, k, intensity ? static_cast<int>(random() % 150) : left_end, intensity, mpeg2);
    BitWriter side, main;
    side.put(0, 8);  // main_data_begin
    side.put(0, 2);  // private bits
    for (const Channel &x : ch) {
        put_side(side, x, true);
        main.append(x.main);
    }
    const size_t frame_bytes = 522;
    if (main.bytes.size() > frame_bytes - 21)
        return false;
    out = {0xFF, 0xF3, 0xE0, static_cast<uint8_t>(0x40 | (mode_extension << 4))};
    out.insert(out.end(), side.bytes.begin(), side.bytes.end());
    out.insert(out.end(), main.bytes.begin(), main.bytes.end());
    out.resize(frame_bytes, 0);
    *kind = k;
    return true;
}

std::vector<uint8_t> random_stream(unsigned seed, int mode_extension, int allow_mixed, int frames, bool lsf = false)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> stream, frame;
    int kind = 0;
    for (int f = 0; f < frames;) {
        int tried = kind;
        if (!(lsf ? random_lsf_frame(random, mode_extension, allow_mixed, &tried, frame)
                  : random_frame(random, mode_extension, allow_mixed, &tried, frame)))
            continue;
        kind = tried;
        {
            stream.insert(stream.end(), frame.begin(), frame.end());
            f++;
        }
    }
    return stream;
}

}  // namespace

TEST(MpaLayer3Synthetic, RandomFramesAgreeWithPeerDecoders)
{
    if (!have_tool("ffmpeg") || !have_tool("mpg123"))
        GTEST_SKIP() << "ffmpeg and mpg123 are needed as references";
    vektest::TempDir dir;
    struct Case {
        const char *what;
        int mode_extension;
        int mixed;
        bool lsf;
    } cases[] = {
        {"plain stereo, all block types", 0, no_mixed, false},
        {"mid/side", 2, no_mixed, false},
        {"intensity", 1, no_mixed, false},
        {"intensity with mid/side", 3, no_mixed, false},
        {"mixed blocks", 0, mixed_short, false},
        {"mixed blocks with mid/side", 2, mixed_short, false},
        {"mixed start, short and stop blocks", 0, mixed_runs, false},
        {"mixed start, short and stop blocks with mid/side", 2, mixed_runs, false},
        {"mixed flag on any switching block", 0, mixed_any, false},
        {"mixed flag on any switching block, intensity", 1, mixed_any, false},
        // MPEG-2 intensity stereo has no reference here: on such random streams
        // mpg123 and ffmpeg differ from each other by tens to a thousand steps RMS.
        {"MPEG-2 plain stereo", 0, no_mixed, true},
        {"MPEG-2 mid/side", 2, no_mixed, true},
        {"MPEG-2 mixed blocks", 2, mixed_short, true},
        {"MPEG-2 mixed start, short and stop blocks", 2, mixed_runs, true},
        {"MPEG-2 mixed flag on any switching block", 0, mixed_any, true},
    };
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> stream = random_stream(seed++, c.mode_extension, c.mixed, 40, c.lsf);
        std::string path = dir / "s.mp3";
        vektest::write_file(path, std::string(stream.begin(), stream.end()));
        Decoded ours = decode_image(stream, mpa_convert_float);
        ASSERT_EQ(ours.frames, 40);
        std::vector<double> values = from_f32(ours.pcm, 1.0 / 32768.0);
        ASSERT_TRUE(run("mpg123 -q --no-gapless -e f32 -s '" + path + "' > '" + dir / "m.f32" + "'"));
        ASSERT_TRUE(run("ffmpeg -v error -y -c:a mp3float -i '" + path + "' -f f32le '" + dir / "f.f32" + "'"));
        std::vector<double> m = from_f32(to_bytes(vektest::read_file(dir / "m.f32")), 1.0);
        std::vector<double> f = from_f32(to_bytes(vektest::read_file(dir / "f.f32")), 1.0);
        Difference dm = compare(values, m, 0), df = compare(values, f, 0);
        ASSERT_GT(dm.compared, m.size() * 9 / 10);
        ASSERT_GT(df.compared, f.size() * 9 / 10);
        EXPECT_LT(dm.rms * 32768, 0.02) << "RMS against mpg123, in 16-bit steps";
        EXPECT_LT(dm.peak * 32768, 0.25) << "peak against mpg123, in 16-bit steps";
        // ffmpeg's short blocks drop what a long window before them left pending in
        // its last sixth (nothing, after a start or short block), so a short block
        // after the long lowest sub-bands of a mixed one comes out otherwise there (by
        // up to hundreds of steps RMS, while mpg123 and this decoder agree to 0.001).
        // Only runs that keep the mixed flag to their stop avoid that.
        if (c.mixed == no_mixed || c.mixed == mixed_runs) {
            EXPECT_LT(df.rms * 32768, 0.02) << "RMS against ffmpeg, in 16-bit steps";
            EXPECT_LT(df.peak * 32768, 0.25) << "peak against ffmpeg, in 16-bit steps";
        }
    }
}
