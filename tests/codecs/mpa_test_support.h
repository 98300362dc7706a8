// Helpers for the MPEG audio tests: decoding a whole file in process, reading raw
// PCM, comparing against a reference and running the peer tools.
#pragma once

#include "codecs/mpa_decoder.h"
#include "support/support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace mpatest {

inline bool have_tool(const std::string &name)
{
    std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

inline bool run(const std::string &command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> to_bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct Decoded {
    std::vector<uint8_t> pcm;
    MpaOutputInfo info{};
    int32_t frames = 0;
    bool configured = false;
};

// Decodes every frame of a file image as the test tool does: ID3v2 skipped, a
// byte-by-byte search where no frame begins, a cut last frame dropped.
inline Decoded decode_image(const std::vector<uint8_t> &data, int32_t convert = 0, int32_t reduction = 0,
                            int32_t frequency_limit = 24000)
{
    Decoded d;
    size_t position = 0, end = data.size();
    if (end >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
        size_t size = ((data[6] & 0x7Fu) << 21) | ((data[7] & 0x7Fu) << 14) | ((data[8] & 0x7Fu) << 7) | (data[9] & 0x7Fu);
        position = std::min(end, size + ((data[5] & 0x10) ? 20 : 10));
    }
    MpaFrameHeader header;
    int32_t bitrate, offset;
    if (position >= end)
        return d;
    int32_t frame_bytes =
        mpa_find_frame(data.data() + position, static_cast<int32_t>(end - position), &header, &bitrate, &offset);
    if (frame_bytes <= 0)
        return d;
    position += offset;
    static MpaDecoder decoder;
    std::memset(&decoder, 0, sizeof decoder);
    mpa_decoder_reset(&decoder, 1);
    d.configured = mpa_decoder_configure(&decoder, &header, frame_bytes, reduction, 0, convert, frequency_limit) != 0;
    if (!d.configured) {
        mpa_decoder_free(&decoder);
        return d;
    }
    mpa_decoder_output_info(&decoder, &d.info);
    std::vector<uint8_t> frame(1152 * 2 * 4 + 16);
    while (position + 4 <= end) {
        int32_t remaining = static_cast<int32_t>(end - position);
        MpaDecodeResult r = mpa_decode_frame(&decoder, data.data() + position, remaining, frame.data());
        if (r.consumed == 0) {
            position++;
            continue;
        }
        if (r.consumed > remaining)
            break;
        d.pcm.insert(d.pcm.end(), frame.begin(), frame.begin() + r.produced);
        d.frames++;
        position += static_cast<size_t>(r.consumed);
    }
    mpa_decoder_free(&decoder);
    return d;
}

// Samples in full-scale units.
inline std::vector<double> from_s16(const std::vector<uint8_t> &bytes)
{
    std::vector<double> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); i++) {
        int16_t s;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        v[i] = s / 32768.0;
    }
    return v;
}

// Floats of the decoder's test output (16-bit units) or of a peer's f32 file (full scale).
inline std::vector<double> from_f32(const std::vector<uint8_t> &bytes, double scale)
{
    std::vector<double> v(bytes.size() / 4);
    for (size_t i = 0; i < v.size(); i++) {
        float s;
        std::memcpy(&s, bytes.data() + 4 * i, 4);
        v[i] = s * scale;
    }
    return v;
}

struct Difference {
    double rms = 1e9, peak = 1e9;  // full scale
    size_t compared = 0;
    long lag = 0;
};

// Compares ours[lag + i] with reference[i] over what both hold; clip limits both to
// the 16-bit range first (a reference that was stored as 16-bit has been clipped).
inline Difference compare(const std::vector<double> &ours, const std::vector<double> &reference, long lag,
                          bool clip = false)
{
    Difference d;
    d.lag = lag;
    if (lag < 0 || static_cast<size_t>(lag) >= ours.size())
        return d;
    size_t n = std::min(ours.size() - lag, reference.size());
    double sum = 0, peak = 0;
    for (size_t i = 0; i < n; i++) {
        double a = ours[lag + i], b = reference[i];
        if (clip) {
            a = std::max(-1.0, std::min(32767.0 / 32768.0, a));
            b = std::max(-1.0, std::min(32767.0 / 32768.0, b));
        }
        double e = a - b;
        sum += e * e;
        peak = std::max(peak, std::fabs(e));
    }
    d.compared = n;
    d.rms = n ? std::sqrt(sum / n) : 1e9;
    d.peak = n ? peak : 1e9;
    return d;
}

// The best of the given lags by RMS.
inline Difference best_of(const std::vector<double> &ours, const std::vector<double> &reference,
                          const std::vector<long> &lags, bool clip = false)
{
    Difference best;
    for (long lag : lags) {
        Difference d = compare(ours, reference, lag, clip);
        if (d.compared > reference.size() / 2 && d.rms < best.rms)
            best = d;
    }
    return best;
}

const double full_accuracy_rms = std::pow(2.0, -15) / std::sqrt(12.0);
const double full_accuracy_peak = std::pow(2.0, -14);
const double limited_accuracy_rms = std::pow(2.0, -11) / std::sqrt(12.0);

}  // namespace mpatest

namespace mpatest {

// Encodes `seconds` of pink noise with lame (extra options as given) into path;
// false when the tools are missing or fail.
inline bool make_lame_stream(const std::string &folder, const std::string &path, int rate, double seconds,
                             const std::string &options)
{
    std::string wav = folder + "/lame-source-" + std::to_string(rate) + ".wav";
    std::string make = "ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=" + std::to_string(rate) +
                       ":a=0.3:d=" + std::to_string(seconds) + ":seed=5 -ac 2 -af lowpass=f=" +
                       std::to_string(rate * 3 / 10) + " '" + wav + "'";
    return run(make) && run("lame --quiet " + options + " '" + wav + "' '" + path + "'");
}

}  // namespace mpatest

namespace mpatest {

// The streams that the track and feed tests play, made once per test program
// with lame and ffmpeg (3 s of pink noise each); ok is false when the tools are
// missing.
struct TrackStreams {
    std::vector<uint8_t> cbr48;     // Layer III 128k 48 kHz: 384-byte frames without padding
    std::vector<uint8_t> cbr44;     // 128k 44.1 kHz: 417 and 418 bytes
    std::vector<uint8_t> vbr;       // VBR without a Xing frame
    std::vector<uint8_t> mono;      // 64k single channel
    std::vector<uint8_t> vbr_xing;  // LAME VBR led by its Xing frame
    std::vector<uint8_t> layer2;    // ffmpeg Layer II 192k 44.1 kHz
    bool ok = false;
};

inline TrackStreams make_track_streams()
{
    TrackStreams s;
    if (!have_tool("ffmpeg") || !have_tool("lame"))
        return s;
    static vektest::TempDir dir;
    const std::string &d = dir.path();
    struct {
        std::vector<uint8_t> *bytes;
        int rate;
        const char *options;
    } lame[] = {{&s.cbr48, 48000, "-t -b 128"}, {&s.cbr44, 44100, "-t -b 128"},  {&s.vbr, 44100, "-t -V 2"},
                {&s.mono, 44100, "-t -m m -b 64"}, {&s.vbr_xing, 44100, "-V 2"}};
    int index = 0;
    for (const auto &l : lame) {
        std::string path = d + "/stream" + std::to_string(index++) + ".mp3";
        if (!make_lame_stream(d, path, l.rate, 3, l.options))
            return s;
        *l.bytes = to_bytes(vektest::read_file(path));
    }
    if (!run("ffmpeg -v error -y -i '" + d + "/lame-source-44100.wav' -c:a mp2 -b:a 192k '" + d + "/l2.mp2'"))
        return s;
    s.layer2 = to_bytes(vektest::read_file(d + "/l2.mp2"));
    s.ok = true;
    return s;
}

inline const TrackStreams &track_streams()
{
    static const TrackStreams s = make_track_streams();
    return s;
}

// Unsigned 16-bit silence: every sample 0x8000.
inline bool unsigned_silence(const std::vector<uint8_t> &data)
{
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        if (data[i] != 0x00 || data[i + 1] != 0x80)
            return false;
    return true;
}

}  // namespace mpatest

namespace mpatest {

// Files of different channel counts joined end to end, as broadcast recordings
// and concatenated files are: one second each of mono and stereo pink noise,
// encoded with lame (64k mono, 128k joint stereo) or twolame (96k and 192k).
struct JoinedStream {
    const char *what;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> parts;  // frames of each joined file, in order
    bool mono_first;
    bool layer2;
    int32_t frames() const
    {
        int32_t n = 0;
        for (int32_t p : parts)
            n += p;
        return n;
    }
};

// Frames of a stream by walking its headers.
inline int32_t count_frames(const std::vector<uint8_t> &s)
{
    int32_t frames = 0;
    size_t at = 0;
    MpaFrameHeader h;
    int32_t bitrate;
    while (at + 4 <= s.size()) {
        int32_t size = mpa_parse_header(s.data() + at, static_cast<int32_t>(s.size() - at), &h, &bitrate);
        if (size <= 0)
            break;
        at += static_cast<size_t>(size + (h.padding_bit ? (h.layer_code == 3 ? 4 : 1) : 0));
        frames++;
    }
    return frames;
}

// Mono, stereo, mono and stereo, mono, stereo, from each encoder; empty when the
// tools are missing.
inline std::vector<JoinedStream> make_joined_streams()
{
    std::vector<JoinedStream> out;
    if (!have_tool("ffmpeg") || !have_tool("lame") || !have_tool("twolame"))
        return out;
    static vektest::TempDir dir;
    const std::string d = dir.path();
    for (int channels : {1, 2}) {
        std::string wav = d + "/source" + std::to_string(channels) + ".wav";
        if (!run("ffmpeg -v error -y -f lavfi -i anoisesrc=c=pink:r=44100:a=0.3:d=1:seed=" + std::to_string(channels) +
                 " -af lowpass=f=15000 -ac " + std::to_string(channels) + " '" + wav + "'"))
            return out;
    }
    struct Part {
        std::vector<uint8_t> bytes;
        int32_t frames;
    } parts[2][2];  // [layer II][stereo]
    for (int layer2 = 0; layer2 < 2; layer2++)
        for (int stereo = 0; stereo < 2; stereo++) {
            std::string wav = d + "/source" + std::to_string(stereo + 1) + ".wav";
            std::string path = d + "/part" + std::to_string(layer2) + std::to_string(stereo);
            std::string command = layer2 ? std::string("twolame --quiet -m ") + (stereo ? "j" : "m") + " '" + wav +
                                               "' '" + path + "'"
                                         : std::string("lame --quiet -t -m ") + (stereo ? "j" : "m") + " '" + wav +
                                               "' '" + path + "'";
            if (!run(command))
                return out;
            parts[layer2][stereo].bytes = to_bytes(vektest::read_file(path));
            parts[layer2][stereo].frames = count_frames(parts[layer2][stereo].bytes);
        }
    const char *names[2][2] = {{"lame mono, joint stereo, mono", "lame joint stereo, mono, joint stereo"},
                               {"twolame mono, joint stereo, mono", "twolame joint stereo, mono, joint stereo"}};
    for (int layer2 = 0; layer2 < 2; layer2++)
        for (int mono_first = 1; mono_first >= 0; mono_first--) {
            JoinedStream s;
            s.what = names[layer2][1 - mono_first];
            s.mono_first = mono_first != 0;
            s.layer2 = layer2 != 0;
            for (int i = 0; i < 3; i++) {
                const Part &p = parts[layer2][(i == 1) == s.mono_first ? 1 : 0];
                s.bytes.insert(s.bytes.end(), p.bytes.begin(), p.bytes.end());
                s.parts.push_back(p.frames);
            }
            out.push_back(s);
        }
    return out;
}

// The stream with the sync of one frame broken and that frame's data holding
// headers that differ from the stream's in one field each: sample rate, layer,
// version, a reserved rate, free format and an invalid bit rate. Empty when the
// frame is not there.
inline std::vector<uint8_t> with_false_syncs(const std::vector<uint8_t> &clean, int frame)
{
    size_t at = 0;
    MpaFrameHeader h;
    int32_t bitrate, size = 0;
    for (int f = 0; f <= frame; f++) {
        if (at + 4 > clean.size())
            return {};
        at += static_cast<size_t>(size + (size ? h.padding_bit : 0));
        size = mpa_parse_header(clean.data() + at, 4, &h, &bitrate);
        if (size < 200)
            return {};
    }
    const uint8_t b1 = clean[at + 1], b2 = clean[at + 2], b3 = clean[at + 3];
    const uint8_t false_headers[][4] = {
        {0xFF, b1, static_cast<uint8_t>(b2 ^ 0x04), b3},   // another sample rate
        {0xFF, static_cast<uint8_t>(b1 ^ 0x06), b2, b3},   // another layer
        {0xFF, static_cast<uint8_t>(b1 ^ 0x08), b2, b3},   // MPEG-2
        {0xFF, static_cast<uint8_t>(b1 & ~0x10), b2, b3},  // MPEG-2.5
        {0xFF, b1, static_cast<uint8_t>(b2 | 0x0C), b3},   // the reserved rate
        {0xFF, b1, static_cast<uint8_t>(b2 & 0x0F), b3},   // free format
        {0xFF, b1, static_cast<uint8_t>(b2 | 0xF0), b3},   // bit-rate index 15
    };
    std::vector<uint8_t> damaged = clean;
    damaged[at] = 0x00;
    for (size_t i = 0; i < sizeof false_headers / sizeof false_headers[0]; i++)
        std::memcpy(damaged.data() + at + 8 + 24 * i, false_headers[i], 4);
    return damaged;
}

inline const std::vector<JoinedStream> &joined_streams()
{
    static const std::vector<JoinedStream> s = make_joined_streams();
    return s;
}

}  // namespace mpatest
