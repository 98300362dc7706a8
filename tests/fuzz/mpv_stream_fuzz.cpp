// The MPEG-1 video decoder on arbitrary bytes read through an in-memory file:
// it must never end the process, hang or touch memory it does not own. The first
// byte picks the output kind, so that every conversion sees broken pictures too.
// fuzz-sources: codecs/mpv_bits.cpp codecs/mpv_colour.cpp codecs/mpv_dither.cpp codecs/mpv_idct.cpp codecs/mpv_macroblock.cpp codecs/mpv_recon.cpp codecs/mpv_stream.cpp codecs/mpv_tables.cpp codecs/mpv_vlc.cpp
#include "codecs/mpv_decoder.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // Pictures up to 4095 x 4095 are valid but take seconds each; small ones find
    // the same faults many times faster.
    for (size_t i = 1; i + 7 <= size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) {
            uint32_t width = static_cast<uint32_t>(data[i + 4]) << 4 | data[i + 5] >> 4;
            uint32_t height = static_cast<uint32_t>(data[i + 5] & 15) << 8 | data[i + 6];
            if (width * height > 320 * 240) return 0;
            break;
        }
    int kind = data[0] % 14;
    // Mostly the kind the system uses.
    if (data[0] >= 128) kind = 7;
    FILE *file = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "rb");
    if (!file) return 0;
    mpeg_set_option(0, kind);
    MpegImageInfo info;
    if (mpeg_open(file, &info)) {
        // Pictures of broken streams can be large; the first few frames suffice.
        std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
        for (int n = 0; n < 64 && mpeg_get_frame(frame.data()); n++) {
        }
    }
    mpeg_close();
    std::fclose(file);
    return 0;
}
