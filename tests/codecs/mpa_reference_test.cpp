// Streams made by LAME and ffmpeg, decoded here and by the peer decoders (mpg123,
// and ffmpeg's float decoders): the float output must agree to a small fraction of
// one 16-bit step, the 16-bit output within the limited accuracy.
#include "codecs/mpa_decoder.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <map>

using namespace mpatest;

namespace {

// Pink noise, two tones and a tremolo, low-passed below the bands this decoder
// leaves out (sub-band 31, and long band 21 at the MPEG-2 rates).
std::string make_source(const vektest::TempDir &dir, int rate, int cutoff)
{
    // The file name carries the rate but not the cutoff, so within one directory a rate must keep
    // to one cutoff: a second call with another cutoff would get the first file back. The table of
    // cases keeps to this, with 9000 for every 22050 row, for example.
    std::string path = dir / ("source" + std::to_string(rate) + ".wav");
    if (vektest::file_exists(path))
        return path;
    std::string r = std::to_string(rate), c = std::to_string(cutoff);
    // The merge numbers the mono inputs c0 (noise), c1 (440 Hz) and c2 (1234 Hz). Left becomes
    // noise plus half of c1, right 0.3 of the noise plus 0.6 of c2, so the channels are related
    // but not equal. The fixed noise seed keeps runs repeatable, and the second lowpass steepens
    // the slope of the first.
    std::string command = "ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=" + r +
                          ":a=0.25:d=6:seed=3 -f lavfi -i sine=f=440:r=" + r + ":d=6 -f lavfi -i sine=f=1234:r=" + r +
                          ":d=6 -filter_complex '[0][1][2]amerge=inputs=3,pan=stereo|c0=c0+0.5*c1|c1=0.3*c0+0.6*c2,"
                          "tremolo=f=2:d=0.7,lowpass=f=" + c + ",lowpass=f=" + c + "' -ar " + r + " '" + path + "'";
    // The empty string marks failure; callers must check it before they put the path into a
    // command.
    if (!run(command))
        return "";
    return path;
}

struct Case {
    const char *name;
    int rate, cutoff;
    // The first letter also selects the format: 'l' gives an .mp3 file and ffmpeg's mp3float,
    // anything else .mp2 and mp2float.
    const char *encode;  // a shell command with IN and OUT
    int lag_frames;      // frames of ours before the references start (a Xing frame)
    // When false, mpg123 is the only reference for the row.
    bool ffmpeg_reference;
};

const int cutoffs_44k = 15000;

const Case cases[] = {
    {"lame CBR 128k joint stereo", 44100, cutoffs_44k, "lame --quiet -t -b 128 IN OUT", 0, true},
    {"lame CBR 320k", 44100, cutoffs_44k, "lame --quiet -t -b 320 IN OUT", 0, true},
    {"lame VBR with a Xing frame", 44100, cutoffs_44k, "lame --quiet -V 2 IN OUT", 1, false},
    {"lame mono 64k", 44100, cutoffs_44k, "lame --quiet -t -m m -b 64 IN OUT", 0, true},
    {"lame plain stereo 48 kHz", 48000, cutoffs_44k, "lame --quiet -t -m s -b 128 IN OUT", 0, true},
    {"lame forced mid/side 32 kHz", 32000, 14500, "lame --quiet -t -m f -b 128 IN OUT", 0, true},
    {"lame dual channel", 44100, cutoffs_44k, "lame --quiet -t -m d -b 160 IN OUT", 0, true},
    {"lame with CRC", 44100, cutoffs_44k, "lame --quiet -t -p -b 128 IN OUT", 0, true},
    {"lame without reservoir", 44100, cutoffs_44k, "lame --quiet -t --nores -b 128 IN OUT", 0, true},
    {"lame free format 200k", 44100, cutoffs_44k, "lame --quiet -t --freeformat -b 200 IN OUT", 0, false},
    {"lame MPEG-2 22.05 kHz", 22050, 9000, "lame --quiet -t -b 64 IN OUT", 0, true},
    // ffmpeg's 24 kHz long bands start band 18 at line 330 instead of 332 and disagree
    // with mpg123 by 12 steps RMS on this stream; mpg123 is the reference there.
    {"lame MPEG-2 24 kHz", 24000, 10000, "lame --quiet -t -b 64 IN OUT", 0, false},
    {"lame MPEG-2 16 kHz", 16000, 6500, "lame --quiet -t -b 48 IN OUT", 0, true},
    {"lame MPEG-2.5 11.025 kHz", 11025, 4500, "lame --quiet -t -b 32 IN OUT", 0, true},
    {"lame MPEG-2.5 8 kHz mono", 8000, 3300, "lame --quiet -t -m m -b 16 IN OUT", 0, true},
    {"ffmpeg Layer II 192k 44.1 kHz", 44100, cutoffs_44k, "ffmpeg -v error -y -i IN -c:a mp2 -b:a 192k OUT", 0, true},
    {"ffmpeg Layer II 256k 48 kHz", 48000, cutoffs_44k, "ffmpeg -v error -y -i IN -c:a mp2 -b:a 256k OUT", 0, true},
    {"ffmpeg Layer II 128k 32 kHz", 32000, 14500, "ffmpeg -v error -y -i IN -c:a mp2 -b:a 128k OUT", 0, true},
    {"ffmpeg Layer II MPEG-2 22.05 kHz", 22050, 9000, "ffmpeg -v error -y -i IN -c:a mp2 -b:a 64k OUT", 0, true},
    {"ffmpeg Layer II mono", 44100, cutoffs_44k, "ffmpeg -v error -y -i IN -ac 1 -c:a mp2 -b:a 96k OUT", 0, true},
    {"twolame Layer II with CRC", 44100, cutoffs_44k,
     "ffmpeg -v error -y -i IN -c:a libtwolame -b:a 256k -error_protection 1 OUT", 0, true},
    {"twolame Layer II joint stereo", 44100, cutoffs_44k,
     "ffmpeg -v error -y -i IN -c:a libtwolame -b:a 192k -mode joint_stereo OUT", 0, true},
};

// Replaces the first match only, respecting case, and returns the string unchanged when there is
// none.
std::string replace(std::string s, const std::string &what, const std::string &with)
{
    size_t at = s.find(what);
    if (at != std::string::npos)
        s.replace(at, what.size(), with);
    return s;
}

}  // namespace

TEST(MpaReference, LameAndFfmpegStreamsAgreeWithPeerDecoders)
{
    if (!have_tool("ffmpeg") || !have_tool("mpg123") || !have_tool("lame"))
        GTEST_SKIP() << "ffmpeg, mpg123 and lame are needed to make and decode the reference streams";
    vektest::TempDir dir;
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with the same rate share one source, made by the first of them.
        std::string source = make_source(dir, c.rate, c.cutoff);
        ASSERT_FALSE(source.empty()) << "ffmpeg could not make the source";
        std::string stream = dir / ("stream" + std::to_string(index++) + (c.encode[0] == 'l' ? ".mp3" : ".mp2"));
        ASSERT_TRUE(run(replace(replace(c.encode, "IN", "'" + source + "'"), "OUT", "'" + stream + "'")));
        std::vector<uint8_t> bits = to_bytes(vektest::read_file(stream));

        Decoded ours = decode_image(bits, mpa_convert_float);
        ASSERT_TRUE(ours.configured);
        // Our floats are in 16-bit steps, the references run to 1.0. Dividing by 32768 brings both
        // to one scale, and the limits below multiply by 32768 to get back to steps.
        std::vector<double> values = from_f32(ours.pcm, 1.0 / 32768.0);
        long lag = static_cast<long>(c.lag_frames) * ours.info.values_per_frame;

        std::map<std::string, std::string> references;
        // Without --no-gapless, mpg123 could trim encoder delay and padding, and the samples would
        // no longer line up with ours. Both references write to the same file, which is read
        // before the next command overwrites it.
        references["mpg123"] = "mpg123 -q --no-gapless -e f32 -s '" + stream + "' > '" + dir / "ref.f32" + "'";
        if (c.ffmpeg_reference)
            references["ffmpeg"] = std::string("ffmpeg -v error -y -c:a ") + (c.encode[0] == 'l' ? "mp3float" : "mp2float") +
                                   " -i '" + stream + "' -f f32le '" + dir / "ref.f32" + "'";
        for (const auto &reference : references) {
            SCOPED_TRACE(reference.first);
            ASSERT_TRUE(run(reference.second));
            std::vector<double> expected = from_f32(to_bytes(vektest::read_file(dir / "ref.f32")), 1.0);
            Difference d = compare(values, expected, lag);
            // A short or empty decode would leave little to differ and pass the limits below, so
            // at least nine tenths of the reference must have been compared.
            ASSERT_GT(d.compared, expected.size() * 9 / 10);
            // The references agree among themselves to about 0.005 of a 16-bit step.
            EXPECT_LT(d.rms * 32768, 0.02) << "RMS in 16-bit steps";
            EXPECT_LT(d.peak * 32768, 0.25) << "peak in 16-bit steps";
            // These two limits apply to values on the 1.0 scale, not to steps.
            EXPECT_LT(d.rms, full_accuracy_rms);
            EXPECT_LE(d.peak, full_accuracy_peak);
            // Every row has an mpg123 reference, so the 16-bit output is checked once per stream.
            if (reference.first == "mpg123") {
                Decoded s16 = decode_image(bits, 0);
                Difference t = compare(from_s16(s16.pcm), expected, lag, true);
                EXPECT_LT(t.rms, limited_accuracy_rms);
                // Truncation errors spread evenly over 0 to 1 step have an RMS of the square root
                // of 1/3, about 0.58.
                EXPECT_LT(t.rms * 32768, 0.8) << "truncation costs about 0.58 of a step";
                // Truncation alone stays below one step; the extra 0.01 leaves room for the small
                // difference between the decoders.
                EXPECT_LE(t.peak * 32768, 1.01);
            }
        }
    }
}

TEST(MpaReference, ToolWritesSixteenBitAndFloatPcm)
{
    if (!have_tool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to make the stream";
    vektest::TempDir dir;
    std::string source = make_source(dir, 44100, 15000);
    ASSERT_FALSE(source.empty());
    std::string stream = dir / "t.mp2";
    ASSERT_TRUE(run("ffmpeg -v error -y -i '" + source + "' -c:a mp2 -b:a 192k '" + stream + "'"));
    std::string tool = vektest::tools_dir() + "/mpa_decode";
    vektest::ChildResult r16 = vektest::run_child({tool, stream, dir / "o.raw"});
    ASSERT_EQ(r16.exit_code, 0) << r16.err;
    EXPECT_EQ(r16.out, "44100 2\n");
    vektest::ChildResult rf = vektest::run_child({tool, "--float", stream, dir / "o.f32"});
    ASSERT_EQ(rf.exit_code, 0) << rf.err;
    Decoded ours = decode_image(to_bytes(vektest::read_file(stream)), 0);
    // The tool must write byte for byte what the library decodes with the same default flags.
    EXPECT_EQ(to_bytes(vektest::read_file(dir / "o.raw")), ours.pcm);
    std::vector<double> f = from_f32(to_bytes(vektest::read_file(dir / "o.f32")), 1.0);
    std::vector<double> s = from_s16(ours.pcm);
    // The loop indexes both vectors by the size of one, so the sizes must match first.
    ASSERT_EQ(f.size(), s.size());
    // The 16-bit value may lie up to one step from the float; 1e-9 absorbs rounding in the
    // comparison.
    for (size_t i = 0; i < s.size(); i++)
        ASSERT_NEAR(f[i], s[i], 1.0 / 32768 + 1e-9);
    // An input that does not exist must end in exit code 1.
    vektest::ChildResult bad = vektest::run_child({tool, dir / "missing.mp3", dir / "x"});
    EXPECT_EQ(bad.exit_code, 1);
}
