// What Layers I and II share: the scale factors and the dequantisation factors,
// built once per process.
#pragma once

#include "codecs/mpa_bits.h"

#include <cstdint>

struct MpaLayer12Tables {
    float scale[64];         // 65536 x 2^(-i/3): the standard's factor x 32768 (16-bit units)
    float layer2_step[17];   // 2 / steps of each Layer II class
    float layer1_step[17];   // 2 / (2^k - 1) for k = 2..16, at index k
    int8_t digits3[32][3];   // grouped codes split into base-3, 5 and 9 digits (least
    int8_t digits5[128][3];  // significant first), centred on 0
    int16_t digits9[1024][3];
    float digits3f[32][4];   // the same digits as floats (padded to four)
    float digits5f[128][4];
    float digits9f[1024][4];
};

const MpaLayer12Tables &mpa_layer12_tables();

// The allocation fields of sub-bands 0 to count - 1: one per channel below the
// joint-stereo bound, one serving both channels above it. width(sb) gives the
// field's bits.
template <class Width>
inline void mpa_read_allocations(MpaBitReader *bits, int32_t count, int32_t bound, int32_t channels, Width width,
                                 uint8_t allocation[2][32])
{
    for (int32_t sb = 0; sb < count; sb++) {
        int w = width(sb);
        if (sb < bound) {
            for (int32_t ch = 0; ch < channels; ch++)
                allocation[ch][sb] = static_cast<uint8_t>(mpa_bits_read(bits, w));
        } else {
            allocation[0][sb] = allocation[1][sb] = static_cast<uint8_t>(mpa_bits_read(bits, w));
        }
    }
}

// What one Layer I or II frame is decoded as.
struct MpaLayer12Frame {
    int32_t channels;  // coded in this frame
    int32_t bound;     // sub-bands below the joint-stereo bound
    int32_t slots;     // values per sub-band in each row: 2 interleaved, 1 single
    int32_t bitrate_index;
    int32_t size;      // bytes, padding included
    bool duplicate;    // one coded channel given to both slots
    MpaRowsOutput output;
};

// Reads the frame header bits that change per frame and bounds the reader by the
// frame; false when no frame of the stream begins at bytes.
bool mpa_layer12_frame_start(MpaDecoder *state, const uint8_t *bytes, int32_t length, int32_t padding_unit,
                             MpaLayer12Frame *frame);
