// fuzz-sources: codecs/mpa_header.cpp codecs/mpa_decoder.cpp codecs/mpa_layer1.cpp codecs/mpa_layer2.cpp codecs/mpa_layer3.cpp codecs/mpa_layer3_tables.cpp codecs/mpa_synth.cpp codecs/mpa_tables.cpp
// The MPEG audio frame decoder on damaged data: the first byte picks a stream
// kind and the output variant; the rest is either a raw stream or the payload of
// frames given valid headers, so that side information and main data get fuzzed.
#include "codecs/mpa_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t headers[][4] = {
    {0xFF, 0xFB, 0x90, 0x40},  // MPEG-1 Layer III 128k 44.1 kHz joint stereo
    {0xFF, 0xFB, 0x50, 0xC0},  // Layer III 64k mono
    {0xFF, 0xFB, 0x94, 0x70},  // joint stereo with intensity and mid/side, 48 kHz
    {0xFF, 0xF3, 0x80, 0x70},  // MPEG-2 Layer III 22.05 kHz intensity and mid/side
    {0xFF, 0xE3, 0x40, 0x00},  // MPEG-2.5 Layer III 11.025 kHz
    {0xFF, 0xFD, 0xA0, 0x40},  // MPEG-1 Layer II 192k joint stereo
    {0xFF, 0xF5, 0x80, 0x00},  // MPEG-2 Layer II
    {0xFF, 0xFF, 0x90, 0x60},  // MPEG-1 Layer I joint stereo
    {0xFF, 0xFA, 0x90, 0x00},  // Layer III with CRC
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    uint8_t options = data[0];
    std::vector<uint8_t> stream;
    if (options & 0x80) {
        stream.assign(data + 1, data + size);
    } else {
        const uint8_t *h = headers[(options & 0x0F) % (sizeof headers / sizeof headers[0])];
        MpaFrameHeader parsed;
        int32_t bitrate;
        int32_t frame = mpa_parse_header(h, 4, &parsed, &bitrate);
        size_t payload = static_cast<size_t>(frame) - 4;
        for (size_t at = 1; at < size; at += payload) {
            stream.insert(stream.end(), h, h + 4);
            size_t n = size - at < payload ? size - at : payload;
            stream.insert(stream.end(), data + at, data + at + n);
        }
    }
    // An exact-size heap copy, so that any read past the end is caught.
    size_t length = stream.size();
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(length ? length : 1));
    if (length)
        std::memcpy(bytes, stream.data(), length);
    MpaFrameHeader header;
    int32_t bitrate, offset = 0;
    int32_t frame_bytes = mpa_find_frame(bytes, static_cast<int32_t>(length), &header, &bitrate, &offset);
    static MpaDecoder state;
    if (frame_bytes > 0) {
        mpa_decoder_reset(&state, 1);
        int32_t convert = ((options >> 4) & 3) | ((options & 0x40) ? mpa_convert_8bit : 0);
        int32_t reduction = (options >> 2) & 3;
        if (mpa_decoder_configure(&state, &header, frame_bytes, reduction, 0, convert, 24000)) {
            std::vector<uint8_t> out(state.output_bytes + 8);
            size_t position = static_cast<size_t>(offset);
            int frames = 0;
            while (position < length && frames < 400) {
                int32_t remaining = static_cast<int32_t>(length - position);
                MpaDecodeResult r = mpa_decode_frame(&state, bytes + position, remaining, out.data());
                if (r.produced > state.output_bytes)
                    std::abort();
                if (r.consumed <= 0) {
                    position++;
                    continue;
                }
                position += static_cast<size_t>(r.consumed);
                frames++;
            }
        }
        mpa_decoder_free(&state);
    }
    std::free(bytes);
    return 0;
}
