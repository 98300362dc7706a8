// MP3 and MPEG audio files as users have them: tags at either end and between
// joined files, LAME, Xing and VBRI first frames, every rate and channel mode,
// CRCs, free format, Layers I and II, tiny files and damaged ones. Each file is
// converted as the engine converts it (mp3_track_create, mp3_track_to_sample)
// and compared with mpg123 and ffmpeg.
//
// What the peers make of the first frames: mpg123 --no-gapless and ffmpeg with
// skip_manual leave out a Xing or Info frame (ffmpeg a VBRI frame too) and trim
// nothing; by default both also cut the LAME tag's encoder delay plus 529
// samples of decoder delay from the front and its padding from the end. A track
// decodes every frame, the Xing, Info or VBRI frame as one silent frame, and
// trims nothing.
#include "codecs/mp3_tags.h"
#include "codecs/mp3_track.h"
#include "mpa_test_support.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

using namespace mpatest;

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes be32(uint32_t x) { return {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)}; }
Bytes le32(uint32_t x) { return {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}; }
Bytes syncsafe(uint32_t x) { return {uint8_t(x >> 21 & 127), uint8_t(x >> 14 & 127), uint8_t(x >> 7 & 127), uint8_t(x & 127)}; }

std::mt19937 random_bytes(77);

Bytes noise(size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b)
        x = static_cast<uint8_t>(random_bytes());
    return b;
}

// Picture bytes strewn with the headers of the stream they are tagged onto
// (MPEG-1 Layer III, 44.1 kHz, 128k) and of other layers and rates.
Bytes picture(size_t n)
{
    Bytes b = noise(n);
    for (size_t i = 0; i + 4 <= n; i += 97)
        b[i] = 0xFF, b[i + 1] = 0xFB, b[i + 2] = 0x90, b[i + 3] = 0x64;
    for (size_t i = 50; i + 4 <= n; i += 389)
        b[i] = 0xFF, b[i + 1] = 0xF3, b[i + 2] = 0x48, b[i + 3] = 0xC4;
    return b;
}

// Picture bytes holding no frame header at all, for tags at the end: a false
// header there would be decoded by the peers, not by the track.
Bytes quiet_picture(size_t n)
{
    Bytes b = noise(n);
    for (uint8_t &x : b)
        x &= 0x7F;
    return b;
}

Bytes frame23(const char *id, const Bytes &body) { return text(id) + be32(uint32_t(body.size())) + Bytes{0, 0} + body; }
Bytes frame24(const char *id, const Bytes &body) { return text(id) + syncsafe(uint32_t(body.size())) + Bytes{0, 0} + body; }

Bytes apic(const Bytes &image) { return Bytes{0} + text("image/jpeg") + Bytes{0, 3, 0} + image; }

Bytes id3v23(size_t picture_bytes)
{
    Bytes body = frame23("TIT2", Bytes{0} + text("A title")) + frame23("APIC", apic(picture(picture_bytes)));
    return text("ID3") + Bytes{3, 0, 0} + syncsafe(uint32_t(body.size())) + body;
}

// ID3v2.4 with the unsynchronisation flag: every 0xFF that could read as a sync
// is followed by a 0; the size counts the bytes as stored.
Bytes id3v24_unsynchronised(size_t picture_bytes)
{
    Bytes plain = frame24("TIT2", Bytes{3} + text("A title")) + frame24("APIC", apic(picture(picture_bytes)));
    Bytes body;
    for (size_t i = 0; i < plain.size(); i++) {
        body.push_back(plain[i]);
        if (plain[i] == 0xFF && (i + 1 == plain.size() || plain[i + 1] >= 0xE0 || plain[i + 1] == 0))
            body.push_back(0);
    }
    return text("ID3") + Bytes{4, 0, 0x80} + syncsafe(uint32_t(body.size())) + body;
}

Bytes id3v24_with_footer(size_t picture_bytes)
{
    Bytes body = frame24("TIT2", Bytes{3} + text("A title")) + frame24("APIC", apic(picture(picture_bytes)));
    Bytes size = syncsafe(uint32_t(body.size()));
    return text("ID3") + Bytes{4, 0, 0x10} + size + body + text("3DI") + Bytes{4, 0, 0x10} + size;
}

Bytes id3v1()
{
    Bytes t = text("TAG") + text("Title");
    t.resize(125, 0);
    return t + Bytes{0, 1, 12};
}

// APEv2: items between a 32-byte header (optional) and footer; the size counts
// the items and the footer.
Bytes ape(size_t cover_bytes, bool header)
{
    Bytes items = le32(5) + le32(0) + text("Title") + Bytes{0} + text("Hello");
    int count = 1;
    if (cover_bytes) {
        Bytes cover = text("c.jpg") + Bytes{0} + quiet_picture(cover_bytes);
        items = items + le32(uint32_t(cover.size())) + le32(2) + text("Cover Art (Front)") + Bytes{0} + cover;
        count++;
    }
    uint32_t size = uint32_t(items.size() + 32);
    auto frame = [&](uint32_t flags) {
        return text("APETAGEX") + le32(2000) + le32(size) + le32(count) + le32(flags) + Bytes(8, 0);
    };
    uint32_t has_header = header ? 0x80000000u : 0;
    return (header ? frame(has_header | 0x20000000u) : Bytes()) + items + frame(has_header);
}

Bytes lyrics3v2(size_t lyric_bytes)
{
    Bytes lyrics = text("[00:01]la la la\r\n");
    while (lyrics.size() < lyric_bytes)
        lyrics = lyrics + text("[00:02]la la la\r\n");
    char size[8];
    std::snprintf(size, sizeof size, "%05u", unsigned(lyrics.size() % 100000));
    Bytes body = text("LYRICSBEGIN") + text("IND00003110LYR") + text(size) + lyrics;
    std::snprintf(size, sizeof size, "%06u", unsigned(body.size() % 1000000));
    return body + text(size) + text("LYRICS200");
}

Bytes lyrics3v1() { return text("LYRICSBEGIN") + text("[00:01]Hello world") + text("LYRICSEND"); }

// The frames of a stream, by their headers.
std::vector<Bytes> frames_of(const Bytes &s)
{
    std::vector<Bytes> frames;
    size_t at = 0;
    while (at + 4 <= s.size()) {
        MpaFrameHeader h;
        int32_t bitrate;
        int32_t size = mpa_parse_header(s.data() + at, int32_t(s.size() - at), &h, &bitrate);
        if (size <= 0)
            break;
        size += h.padding_bit ? (h.layer_code == 3 ? 4 : 1) : 0;
        frames.emplace_back(s.begin() + long(at), s.begin() + long(std::min(s.size(), at + size)));
        at += size_t(size);
    }
    return frames;
}

Bytes join(const std::vector<Bytes> &frames, size_t from, size_t to)
{
    Bytes b;
    for (size_t i = from; i < to && i < frames.size(); i++)
        b = b + frames[i];
    return b;
}

// A Fraunhofer VBRI first frame in front of the given frames: silent side
// information, and the VBRI header at 36 bytes from the frame's first byte.
Bytes with_vbri(const Bytes &frames, uint32_t count)
{
    Bytes first(417, 0);
    first[0] = 0xFF, first[1] = 0xFB, first[2] = 0x90, first[3] = 0x64;
    Bytes vbri = text("VBRI") + Bytes{0, 1, 0x04, 0x51, 0, 75} + be32(uint32_t(frames.size() + 417)) + be32(count) +
                 Bytes{0, 10, 0, 1, 0, 2, 0, 6};
    for (int i = 0; i < 10; i++)
        vbri = vbri + Bytes{uint8_t(frames.size() / 10 >> 8), uint8_t(frames.size() / 10)};
    std::copy(vbri.begin(), vbri.end(), first.begin() + 36);
    return first + frames;
}

// The first frame of a LAME VBR file with its Xing header rewritten without the
// table of contents (frame count, byte count and VBR scale only).
Bytes without_toc(const Bytes &lame_vbr)
{
    std::vector<Bytes> frames = frames_of(lame_vbr);
    Bytes first = frames[0];
    Bytes xing = text("Xing") + be32(1 | 2 | 8) + be32(uint32_t(frames.size() - 1)) +
                 be32(uint32_t(lame_vbr.size())) + be32(50);
    std::fill(first.begin() + 36, first.end(), 0);
    std::copy(xing.begin(), xing.end(), first.begin() + 36);
    return first + join(frames, 1, frames.size());
}

// What converting a file should give.
enum Expect {
    sound,       // every frame the peers decode, sample for sample
    damaged,     // the peers' length; the frames before the damage sample for sample
    refused,     // no track: the first frame must begin right after the ID3v2 tag
    lost,        // no sample: more garbage than a resynchronisation may cross
    first_file,  // the first file's frames (exact_frames of them); the others are not the stream
};

struct Case {
    std::string what;
    Bytes bytes;
    Expect expect;
    int mpg123_lead;  // our frames before mpg123's first (a Xing or Info frame)
    int ffmpeg_lead;  // the same for ffmpeg; -1: ffmpeg is not a reference here
    int exact_frames = -1;  // frames that must match where the file is damaged
    double peak = 1.01;     // in 16-bit steps
    double rms = 0.8;
    int skip_frame = -1;    // a frame left out of the comparison
    int mpg123_extra = 0;   // false frames mpg123 decodes
    Bytes first_file = {};  // the first of files joined end to end
};

// The bytes of the first frame after an ID3v2 tag, as a track finds them.
const uint8_t *first_frame(const Bytes &file, MpaFrameHeader *h)
{
    size_t at = 0;
    if (file.size() >= 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        at = 10 + ((file[6] & 0x7Fu) << 21 | (file[7] & 0x7Fu) << 14 | (file[8] & 0x7Fu) << 7 | (file[9] & 0x7Fu));
    int32_t bitrate;
    if (at + 4 > file.size() || mpa_parse_header(file.data() + at, int32_t(file.size() - at), h, &bitrate) <= 0)
        return nullptr;
    return file.data() + at;
}

// 1 when the first frame is a LAME or Xing frame ("Xing" or "Info"), which the
// peers leave out; LAME writes none where the frame is too small to hold it.
int xing_frames(const Bytes &file)
{
    MpaFrameHeader h;
    const uint8_t *f = first_frame(file, &h);
    if (!f)
        return 0;
    size_t offset = h.version_bit ? (h.mode == 3 ? 21 : 36) : (h.mode == 3 ? 13 : 21);
    size_t room = file.size() - size_t(f - file.data());
    return room >= offset + 4 && (std::memcmp(f + offset, "Xing", 4) == 0 || std::memcmp(f + offset, "Info", 4) == 0);
}

// The streams every case is made from: 0.6 s of pink noise and two tones, low
// passed below what this decoder leaves out (sub-band 31; long band 21 at the
// MPEG-2 rates), encoded by lame and twolame.
struct Encoded {
    const char *name;
    int rate, channels, cutoff;
    const char *command;  // IN and OUT are replaced
};

const Encoded encodes[] = {
    {"cbr128", 44100, 2, 15000, "lame --quiet -b 128 IN OUT"},
    {"cbr128_bare", 44100, 2, 15000, "lame --quiet -t -b 128 IN OUT"},
    {"cbr320", 44100, 2, 15000, "lame --quiet -b 320 IN OUT"},
    {"vbr0", 44100, 2, 15000, "lame --quiet -V 0 IN OUT"},
    {"vbr2", 44100, 2, 15000, "lame --quiet -V 2 IN OUT"},
    {"vbr4", 44100, 2, 15000, "lame --quiet -V 4 IN OUT"},
    {"vbr9", 44100, 2, 15000, "lame --quiet -V 9 IN OUT"},
    {"abr", 44100, 2, 15000, "lame --quiet --abr 96 IN OUT"},
    {"stereo", 44100, 2, 15000, "lame --quiet -t -m s -b 160 IN OUT"},
    {"dual", 44100, 2, 15000, "lame --quiet -t -m d -b 160 IN OUT"},
    {"mono", 44100, 1, 15000, "lame --quiet -m m -b 64 IN OUT"},
    {"crc", 44100, 2, 15000, "lame --quiet -p -b 128 IN OUT"},
    {"crc_vbr", 44100, 2, 15000, "lame --quiet -p -V 3 IN OUT"},
    {"free", 44100, 2, 15000, "lame --quiet -t --freeformat -b 200 IN OUT"},
    {"free_lsf", 22050, 2, 9000, "lame --quiet -t --freeformat -b 80 IN OUT"},
    {"r48", 48000, 2, 15000, "lame --quiet -b 112 IN OUT"},
    {"r32", 32000, 2, 14500, "lame --quiet -b 96 IN OUT"},
    {"r24", 24000, 2, 10000, "lame --quiet -b 64 IN OUT"},
    {"r22", 22050, 2, 9000, "lame --quiet -t -b 64 IN OUT"},
    {"r16_mono", 16000, 1, 6500, "lame --quiet -m m -b 32 IN OUT"},
    {"r12", 12000, 2, 5000, "lame --quiet -b 32 IN OUT"},
    {"r11_mono", 11025, 1, 4500, "lame --quiet -m m -b 24 IN OUT"},
    {"r8_8k", 8000, 1, 3300, "lame --quiet -m m -b 8 IN OUT"},
    {"r8", 8000, 2, 3300, "lame --quiet -t -b 32 IN OUT"},
    {"l2", 44100, 2, 15000, "twolame --quiet -b 192 IN OUT"},
    {"l2_crc", 48000, 2, 15000, "twolame --quiet -p -b 256 IN OUT"},
    {"l2_mono", 32000, 1, 14500, "twolame --quiet -m m -b 96 IN OUT"},
    {"l2_dual", 44100, 2, 15000, "twolame --quiet -m d -b 192 IN OUT"},
    {"l2_lsf", 22050, 2, 9000, "twolame --quiet -b 64 IN OUT"},
    {"l2_vbr", 44100, 2, 15000, "twolame --quiet -v -V 5 IN OUT"},
    {"l2_low", 48000, 1, 15000, "twolame --quiet -m m -b 32 IN OUT"},
};

std::string replaced(std::string s, const std::string &what, const std::string &with)
{
    for (size_t at; (at = s.find(what)) != std::string::npos;)
        s.replace(at, what.size(), with);
    return s;
}

// Runs the commands, six at a time; false when any fails.
bool run_all(const vektest::TempDir &dir, const std::vector<std::string> &commands)
{
    std::string list;
    for (const std::string &c : commands)
        list += c + "\n";
    vektest::write_file(dir / "commands", list);
    return run("tr '\\n' '\\0' < '" + dir / "commands" + "' | xargs -0 -P 6 -n 1 sh -c");
}

struct Table {
    std::vector<Case> cases;
    bool ok = false;
};

std::map<std::string, Bytes> make_encodes(const vektest::TempDir &dir)
{
    std::map<std::string, Bytes> out;
    // One source per rate and channel count, all from one ffmpeg run.
    std::map<std::string, std::string> sources;
    std::string graph = "[0][1]amerge=inputs=2,pan=stereo|c0=c0+0.5*c1|c1=0.3*c0+0.6*c1,asplit=" +
                        std::to_string(sizeof encodes / sizeof encodes[0]);
    std::string outputs;
    for (size_t i = 0; i < sizeof encodes / sizeof encodes[0]; i++)
        graph += "[s" + std::to_string(i) + "]";
    for (size_t i = 0; i < sizeof encodes / sizeof encodes[0]; i++) {
        const Encoded &e = encodes[i];
        std::string c = std::to_string(e.cutoff), n = std::to_string(i);
        graph += ";[s" + n + "]lowpass=f=" + c + ",lowpass=f=" + c + ",aresample=" + std::to_string(e.rate) +
                 (e.channels == 1 ? ",pan=mono|c0=0.5*c0+0.5*c1" : "") + "[o" + n + "]";
        outputs += " -map '[o" + n + "]' '" + dir / (std::string(e.name) + ".wav") + "'";
    }
    if (!run("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=48000:a=0.25:d=0.6:seed=3 -f lavfi -i "
             "sine=f=440:r=48000:d=0.6 -filter_complex '" + graph + "'" + outputs))
        return out;
    std::vector<std::string> commands;
    for (const Encoded &e : encodes) {
        std::string in = "'" + dir / (std::string(e.name) + ".wav") + "'", o = "'" + dir / e.name + "'";
        commands.push_back(replaced(replaced(e.command, "IN", in), "OUT", o));
    }
    if (!run_all(dir, commands))
        return out;
    for (const Encoded &e : encodes)
        out[e.name] = to_bytes(vektest::read_file(dir / e.name));
    return out;
}

Table make_table(const vektest::TempDir &dir)
{
    Table t;
    std::map<std::string, Bytes> s = make_encodes(dir);
    if (s.size() != sizeof encodes / sizeof encodes[0])
        return t;
    std::vector<Case> &c = t.cases;
    // Straight from the encoders.
    for (const Encoded &e : encodes) {
        std::string name = e.name;
        int lead = xing_frames(s[name]);
        // ffmpeg's 24 kHz long bands differ from the standard's and it refuses free format.
        bool ffmpeg = name != "r24" && name.compare(0, 4, "free") != 0;
        c.push_back({name, s[name], sound, lead, ffmpeg ? lead : -1});
    }
    // At 8 kHz sub-band 31 is 3,875 to 4,000 Hz, which this decoder never decodes;
    // LAME at 32k codes noise there that the peers play.
    for (Case &x : c)
        if (x.what == "r8")
            x.rms = 5, x.peak = 32;
    const Bytes &cbr = s["cbr128_bare"], &vbr = s["vbr2"];
    std::vector<Bytes> frames = frames_of(cbr);
    size_t middle = cbr.size() / 2;
    Bytes head(cbr.begin(), cbr.begin() + long(middle)), tail(cbr.begin() + long(middle), cbr.end());
    // Tags.
    c.push_back({"ID3v2.3 with a 30 KB picture full of false syncs", id3v23(30000) + cbr, sound, 0, 0});
    c.push_back({"ID3v2.4 unsynchronised", id3v24_unsynchronised(20000) + cbr, sound, 0, 0});
    // ffmpeg gives nothing for a tag with a footer.
    c.push_back({"ID3v2.4 with a footer", id3v24_with_footer(5000) + vbr, sound, 1, -1});
    c.push_back({"ID3v1", cbr + id3v1(), sound, 0, 0});
    c.push_back({"APEv2", cbr + ape(0, true), sound, 0, 0});
    c.push_back({"APEv2 and ID3v1", cbr + ape(0, true) + id3v1(), sound, 0, 0});
    c.push_back({"APEv2 with a 40 KB cover and ID3v1", vbr + ape(40000, true) + id3v1(), sound, 1, 1});
    c.push_back({"APEv2 with a cover and no header", vbr + ape(9000, false), sound, 1, 1});
    c.push_back({"APEv2 cover after an MPEG-2 stream", s["r22"] + ape(9000, true), sound, 0, 0});
    c.push_back({"Lyrics3 v2 of 6 KB and ID3v1", vbr + lyrics3v2(6000) + id3v1(), sound, 1, 1});
    c.push_back({"Lyrics3 v1 and ID3v1", cbr + lyrics3v1() + id3v1(), sound, 0, 0});
    c.push_back({"every tag", id3v23(2000) + vbr + ape(3000, true) + lyrics3v2(3000) + id3v1(), sound, 1, 1});
    // Files joined end to end, each with its own tags and LAME frame.
    // mpg123 starts the second file's Xing frame afresh; the track lets the first
    // file's last frame ring out into it, as one stream.
    c.push_back({"two tagged files joined", id3v23(20000) + s["cbr128"] + ape(5000, true) + id3v1() +
                                                 id3v24_with_footer(8000) + vbr + id3v1(),
                 sound, 1, -1});
    c.back().skip_frame = int(frames_of(s["cbr128"]).size());
    // First frames.
    c.push_back({"VBRI first frame", with_vbri(join(frames_of(vbr), 1, 1000), uint32_t(frames_of(vbr).size() - 1)),
                 sound, 0, 1});
    c.push_back({"Xing without a table of contents", without_toc(vbr), sound, 1, 1});
    // Short files.
    // A frame alone is whole; mpg123 waits for a second header and gives nothing.
    c.push_back({"one frame", frames[0], sound, 1, -1});
    c.push_back({"two frames", frames[0] + frames[1], sound, 0, 0});
    c.push_back({"only tags", id3v23(500) + ape(0, true) + id3v1(), refused, 0, -1});
    // The first frame does not begin where the ID3v2 tag ends: it is found
    // after what stands between (a frame confirmed by the frames after it).
    // ffmpeg's decoder is chosen from the frame right after the tag, so only
    // mpg123 is the reference here.
    Bytes tag = id3v23(3000);
    Bytes small = tag, large = tag;
    std::copy_n(syncsafe(uint32_t(tag.size() - 10 - 200)).begin(), 4, small.begin() + 6);
    std::copy_n(syncsafe(uint32_t(tag.size() - 10 + 300)).begin(), 4, large.begin() + 6);
    c.push_back({"junk before the first frame", noise(333) + cbr, sound, 0, -1});
    c.push_back({"an ID3v2 size 200 bytes short", small + cbr, sound, 0, -1});
    c.push_back({"an ID3v2 size 300 bytes long", large + cbr, sound, 0, -1});
    c.push_back({"zeros after the ID3v2 tag", tag + Bytes(700, 0) + cbr, sound, 0, -1});
    c.push_back({"two ID3v2 tags", id3v23(1000) + tag + cbr, sound, 0, -1});
    c.push_back({"not MPEG audio at all", noise(20000), refused, 0, -1});
    // Damage.
    int half = int(frames.size() / 2) - 1;
    for (size_t cut : {1, 4, 37, 211, 400})
        c.push_back({"cut " + std::to_string(cut) + " bytes short", Bytes(cbr.begin(), cbr.end() - long(cut)), damaged, 0,
                     -1, int(frames.size()) - 2});
    c.push_back({"cut in the middle", Bytes(cbr.begin(), cbr.begin() + long(middle) + 3), damaged, 0, -1, half});
    c.push_back({"1000 zero bytes in the middle", head + Bytes(1000, 0) + tail, damaged, 0, -1, half});
    c.push_back({"3000 zero bytes in the middle", head + Bytes(3000, 0) + tail, lost, 0, -1});
    c.push_back({"3000 random bytes in the middle", head + noise(3000) + tail, lost, 0, -1});
    // A header of the stream itself inside garbage: the frame it announces is
    // not followed by another, so it is not decoded as a burst of noise.
    const Bytes &layer2 = s["l2"];
    for (const Bytes *stream : {&cbr, &layer2}) {
        std::vector<Bytes> f = frames_of(*stream);
        Bytes garbage = quiet_picture(600);
        std::copy_n(stream->begin(), 4, garbage.begin() + 100);
        c.push_back({std::string("a false header in garbage, ") + (stream == &cbr ? "Layer III" : "Layer II"),
                     join(f, 0, f.size() / 2) + garbage + join(f, f.size() / 2, f.size()), damaged, 0, -1,
                     int(f.size() / 2) - 1});
        // mpg123 takes a header equal to the stream's on trust, and decodes it.
        c.back().mpg123_extra = stream == &cbr ? 1 : 0;
    }
    c.push_back({"a header and garbage before the stream", Bytes{0xFF, 0xFB, 0x90, 0x64} + noise(200) + cbr, damaged,
                 0, -1, 0});
    int cbr_frames = int(frames.size()), layer2_frames = int(frames_of(s["l2"]).size());
    c.push_back({"44.1 kHz then 22.05 kHz", cbr + s["r22"], first_file, 0, -1, cbr_frames});
    c.back().first_file = cbr;
    c.push_back({"Layer III then Layer II", cbr + s["l2"], first_file, 0, -1, cbr_frames});
    c.back().first_file = cbr;
    c.push_back({"Layer II then Layer III", s["l2"] + cbr, first_file, 0, -1, layer2_frames});
    c.back().first_file = s["l2"];
    std::string layer1 = vektest::corpus_dir() + "/mpeg-audio/l1-fl2.bit";
    if (vektest::file_exists(layer1))
        c.push_back({"Layer I", to_bytes(vektest::read_file(layer1)), sound, 0, -1});
    t.ok = true;
    return t;
}

const Table &table()
{
    static vektest::TempDir dir;
    static const Table t = make_table(dir);
    return t;
}

#define NEED_TABLE()                                                                                               \
    if (!have_tool("ffmpeg") || !have_tool("lame") || !have_tool("twolame") || !have_tool("mpg123") ||            \
        !table().ok)                                                                                               \
    GTEST_SKIP() << "ffmpeg, lame, twolame and mpg123 are needed to make and decode the files"

struct Converted {
    bool created = false, converted = false;
    int refill_end = 99;     // how a stream's refills end: 0 the data ended, -1 synchronisation lost
    int32_t refill_frames = 0;
    int channels = 0, rate = 0;
    int32_t frame_bytes = 0, frames = 0;
    std::vector<double> pcm;  // full scale
};

Converted convert(const Bytes &file)
{
    Converted c;
    // A heap copy of exactly the file, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[file.size()]);
    std::copy(file.begin(), file.end(), image.get());
    Mp3Track *t = mp3_track_create(image.get(), int32_t(file.size()));
    if (!t)
        return c;
    c.created = true;
    c.channels = t->stereo ? 2 : 1;
    c.rate = t->frequency;
    c.frame_bytes = t->frame_bytes;
    SAMPLE *sample = mp3_track_to_sample(t);
    if (sample) {
        c.converted = true;
        const uint16_t *v = static_cast<const uint16_t *>(sample->data);
        c.pcm.resize(sample->len * c.channels);
        for (size_t i = 0; i < c.pcm.size(); i++)
            c.pcm[i] = int16_t(v[i] ^ 0x8000) / 32768.0;
        c.frames = int32_t(sample->len / (t->out_bytes_per_frame / 2 / c.channels));
        destroy_sample(sample);
    }
    // A playing track's refills read frame after frame to the end of the data,
    // where a conversion stops once its sample is full.
    if (mp3_track_reinit(t) == 0) {
        Mp3Input in = {t->data_start, t->data_start + t->data_length, 0, mp3_tags_all, 0};
        std::vector<uint8_t> out(size_t(t->out_bytes_per_frame));
        int32_t produced;
        while ((c.refill_end = mp3_playback_decode_next(t, &in, out.data(), &produced)) == 1)
            c.refill_frames++;
    }
    mp3_track_destroy(t);
    return c;
}

// The peers' decodes of every case, made side by side.
struct References {
    std::vector<std::vector<double>> mpg123, ffmpeg;
};

References decode_with_peers(const std::vector<Case> &cases)
{
    static vektest::TempDir dir;
    References r;
    std::vector<std::string> commands;
    for (size_t i = 0; i < cases.size(); i++) {
        std::string in = dir / ("case" + std::to_string(i));
        vektest::write_file(in, std::string(cases[i].bytes.begin(), cases[i].bytes.end()));
        commands.push_back("mpg123 -q --no-gapless -s '" + in + "' > '" + in + ".mpg123' 2>/dev/null; true");
        MpaFrameHeader h;
        if (cases[i].ffmpeg_lead >= 0 && first_frame(cases[i].bytes, &h)) {
            // ffmpeg's float decoders; its default for Layer II is fixed point.
            const char *decoder = h.layer_code == 1 ? "mp3float" : h.layer_code == 2 ? "mp2float" : "mp1float";
            commands.push_back(std::string("ffmpeg -v error -y -flags2 skip_manual -c:a ") + decoder + " -i '" + in +
                               "' -f f32le '" + in + ".ffmpeg'");
        }
    }
    run_all(dir, commands);
    for (size_t i = 0; i < cases.size(); i++) {
        std::string in = dir / ("case" + std::to_string(i));
        r.mpg123.push_back(from_s16(to_bytes(vektest::read_file(in + ".mpg123"))));
        r.ffmpeg.push_back(cases[i].ffmpeg_lead >= 0 ? from_f32(to_bytes(vektest::read_file(in + ".ffmpeg")), 1.0)
                                                     : std::vector<double>());
    }
    return r;
}

std::vector<double> first_values(const std::vector<double> &v, size_t n)
{
    return std::vector<double>(v.begin(), v.begin() + long(std::min(n, v.size())));
}

}  // namespace

TEST(Mp3Wild, FilesAsUsersHaveThemConvertLikeThePeersDecodeThem)
{
    NEED_TABLE();
    vektest::install_headless_allegro();
    const std::vector<Case> &cases = table().cases;
    References peers = decode_with_peers(cases);
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        Converted ours = convert(c.bytes);
        const std::vector<double> &mpg123 = peers.mpg123[i];
        if (c.expect == refused) {
            EXPECT_FALSE(ours.created);
            continue;
        }
        ASSERT_TRUE(ours.created);
        if (c.expect == lost) {
            EXPECT_FALSE(ours.converted);
            EXPECT_EQ(ours.refill_end, -1);
            continue;
        }
        ASSERT_TRUE(ours.converted);
        if (c.expect == first_file) {
            // Playing, the other file's frames are garbage to the stream: lost.
            EXPECT_EQ(ours.refill_end, -1);
        } else {
            EXPECT_EQ(ours.refill_end, 0) << "a playing track must reach the end of its data";
            EXPECT_EQ(ours.refill_frames, ours.frames);
        }
        size_t per_frame = ours.pcm.size() / std::max(1, ours.frames);
        // Lengths, in frames of the track.
        size_t lead = size_t(c.mpg123_lead) * per_frame;
        if (c.expect == first_file) {
            // mpg123 warns of a "Frankenstein stream" and its raw output mixes the
            // two formats; ffmpeg resamples the second file. The track is the
            // first file alone.
            EXPECT_EQ(ours.frames, c.exact_frames);
            EXPECT_EQ(ours.pcm, convert(c.first_file).pcm);
            continue;
        }
        {
            EXPECT_EQ(ours.pcm.size() + size_t(c.mpg123_extra) * per_frame, mpg123.size() + lead) << "mpg123 gives " << mpg123.size() / per_frame
                                                            << " frames, the track " << ours.frames;
        }
        // Samples: truncated 16-bit against mpg123's rounded 16-bit, and against
        // ffmpeg's floats.
        size_t exact = c.expect == sound ? mpg123.size() : size_t(std::max(0, c.exact_frames)) * per_frame;
        std::vector<double> mine = ours.pcm, theirs = first_values(mpg123, exact);
        if (c.skip_frame >= 0) {
            std::fill_n(mine.begin() + long(size_t(c.skip_frame) * per_frame), per_frame, 0.0);
            std::fill_n(theirs.begin() + long(size_t(c.skip_frame) * per_frame - lead), per_frame, 0.0);
        }
        Difference d = compare(mine, theirs, long(lead), true);
        if (exact > 0) {
            EXPECT_EQ(d.compared, std::min(exact, mpg123.size()));
            EXPECT_LT(d.rms * 32768, c.rms) << "RMS against mpg123 in 16-bit steps";
            EXPECT_LE(d.peak * 32768, c.peak) << "peak against mpg123 in 16-bit steps";
        }
        if (c.ffmpeg_lead >= 0) {
            const std::vector<double> &ffmpeg = peers.ffmpeg[i];
            size_t ffmpeg_lead = size_t(c.ffmpeg_lead) * per_frame;
            EXPECT_EQ(ours.pcm.size(), ffmpeg.size() + ffmpeg_lead);
            Difference f = compare(ours.pcm, ffmpeg, long(ffmpeg_lead), true);
            EXPECT_EQ(f.compared, ffmpeg.size());
            EXPECT_LT(f.rms * 32768, c.rms) << "RMS against ffmpeg in 16-bit steps";
            EXPECT_LE(f.peak * 32768, c.peak + 0.05) << "peak against ffmpeg's floats in 16-bit steps";
        }
    }
}

TEST(Mp3Wild, TagsAreTakenOnlyWhereTheirLayoutHolds)
{
    Bytes frame = {0xFF, 0xFB, 0x90, 0x64};
    Bytes apev2 = ape(0, true), footer_only = ape(0, false);
    Bytes announces_header = footer_only;  // a footer whose header is not there
    announces_header[footer_only.size() - 32 + 23] |= 0x80;
    Bytes too_large = footer_only;
    too_large[footer_only.size() - 32 + 13] = 0x40;  // a size beyond the bytes
    Bytes lyrics = lyrics3v2(100), bad_digits = lyrics;
    bad_digits[bad_digits.size() - 10] = 'x';
    Bytes v23 = id3v23(100), undefined_flag = v23, eight_bit_size = v23;
    undefined_flag[5] = 0x01;
    eight_bit_size[9] |= 0x80;
    struct Ending {
        const char *what;
        Bytes bytes;
        int64_t trailing;
    } endings[] = {
        {"frames only", frame, 0},
        {"APEv2 with its header", frame + apev2, int64_t(apev2.size())},
        {"APEv2 footer only", frame + footer_only, int64_t(footer_only.size())},
        {"a header announced but absent", frame + announces_header, int64_t(footer_only.size())},
        {"an APE size beyond the bytes", frame + too_large, 0},
        {"Lyrics3 v2", frame + lyrics, int64_t(lyrics.size())},
        {"Lyrics3 v2 size with a letter", frame + bad_digits, 0},
        {"Lyrics3 v1", frame + lyrics3v1(), int64_t(lyrics3v1().size())},
        {"APEv2 then Lyrics3", frame + apev2 + lyrics, int64_t(apev2.size() + lyrics.size())},
        {"Lyrics3 then APEv2", frame + lyrics + apev2, int64_t(apev2.size() + lyrics.size())},
        {"an APE footer alone", footer_only, int64_t(footer_only.size())},
        {"a few bytes", Bytes{'A', 'P', 'E'}, 0},
    };
    for (const Ending &e : endings) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[e.bytes.size()]);
        std::copy(e.bytes.begin(), e.bytes.end(), exact.get());
        EXPECT_EQ(mp3_trailing_tags_size(exact.get(), int64_t(e.bytes.size())), e.trailing) << e.what;
    }
    struct Start {
        const char *what;
        Bytes bytes;
        int kinds;
        int64_t size;
    } starts[] = {
        {"ID3v2.3", v23, mp3_tags_all, int64_t(v23.size())},
        {"ID3v2.4 with a footer", id3v24_with_footer(10), mp3_tags_all, int64_t(id3v24_with_footer(10).size())},
        {"an undefined ID3v2.3 flag", undefined_flag, mp3_tags_all, 0},
        {"a size byte with its top bit", eight_bit_size, mp3_tags_all, 0},
        {"ID3v2 cut after its name", text("ID3\x03"), mp3_tags_all, 0},
        {"APEv2 header", apev2, mp3_tags_all, int64_t(apev2.size())},
        {"an APE footer is no start", footer_only, mp3_tags_all, 0},
        {"ID3v1", id3v1(), mp3_tags_all, 128},
        {"fed streams take ID3v1 only", v23, mp3_tags_id3v1, 0},
        {"fed streams take ID3v1", id3v1(), mp3_tags_id3v1, 128},
        {"a frame", frame, mp3_tags_all, 0},
    };
    for (const Start &s : starts) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[s.bytes.size()]);
        std::copy(s.bytes.begin(), s.bytes.end(), exact.get());
        EXPECT_EQ(mp3_tag_size_at(exact.get(), int64_t(s.bytes.size()), s.kinds), s.size) << s.what;
    }
}
