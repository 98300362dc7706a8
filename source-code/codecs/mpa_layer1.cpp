// Layer I frames: 4-bit allocations, 6-bit scale factors and 12 samples per
// sub-band (ISO/IEC 11172-3 2.4.1.5, 2.4.3.2).
#include "codecs/mpa_bits.h"
#include "codecs/mpa_layer12.h"

#include <cstring>

MpaDecodeResult mpa_decode_layer1_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    MpaLayer12Frame frame;
    if (!mpa_layer12_frame_start(state, bytes, length, 4, &frame))
        return {0, 0};
    MpaBitReader *bits = &state->bits;
    const MpaLayer12Tables &t = mpa_layer12_tables();
    const int32_t channels = frame.channels;
    const int32_t bound = frame.bound;
    const int32_t limit = state->sub_band_limit;

    uint8_t allocation[2][32];
    float factor[2][32];
    std::memset(allocation, 0, sizeof allocation);
    mpa_read_allocations(bits, 32, bound, channels, [](int32_t) { return 4; }, allocation);
    for (int32_t sb = 0; sb < 32; sb++)
        for (int32_t ch = 0; ch < channels; ch++)
            if (allocation[ch][sb]) {
                int a = allocation[ch][sb];
                factor[ch][sb] = t.scale[mpa_bits_read(bits, 6)] * t.layer1_step[a + 1];
            }
    // Only channel 0's factors were read, yet the sample loop indexes both slots.
    if (frame.duplicate)
        std::memcpy(factor[1], factor[0], sizeof factor[0]);

    float *rows = state->sample;
    // Skipped sub-bands are never written below, so they must start at zero.
    std::memset(rows, 0, sizeof(float) * 64 * 12);
    const int32_t stride = frame.slots;
    for (int32_t s = 0; s < 12; s++) {
        float *row = rows + 64 * s;
        for (int32_t sb = 0; sb < 32; sb++) {
            int32_t coded = sb < bound ? channels : 1;
            for (int32_t ch = 0; ch < coded; ch++) {
                int a = allocation[ch][sb];
                if (!a)
                    continue;
                // Allocation 3 reads 4 bits: raw 10 becomes 10 - 7 = 3, scaled by 2/15.
                int32_t code = static_cast<int32_t>(mpa_bits_read(bits, a + 1)) - ((1 << a) - 1);
                // Tested after the read, so the reader stays aligned.
                if (sb >= limit)
                    continue;
                // From the bound up, one code fills every slot, each with its own factor.
                int32_t last = sb < bound ? ch : frame.slots - 1;
                for (int32_t out = ch; out <= last; out++)
                    row[sb * stride + out] = static_cast<float>(code) * factor[out][sb];
            }
        }
    }
    frame.output(state, rows, output, 12);
    return {frame.size, state->output_bytes};
}
