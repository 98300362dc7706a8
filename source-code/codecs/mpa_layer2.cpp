// Layer II frames: allocations, scale-factor selection, scale factors and the
// grouped or single sample codes of 12 granules of three (ISO/IEC 11172-3 2.4.1.6,
// 2.4.3.3; the low-rate table of ISO/IEC 13818-3).
#include "codecs/mpa_bits.h"
#include "codecs/mpa_layer12.h"
#include "codecs/mpa_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// The joint-stereo bound by mode and mode extension, in interleaved values.
const int32_t joint_bound[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};

}  // namespace

bool mpa_layer12_frame_start(MpaDecoder *state, const uint8_t *bytes, int32_t length, int32_t padding_unit,
                             MpaLayer12Frame *frame)
{
    // Each frame carries its own size; a header that is not the stream's is a
    // sync word inside data.
    int32_t size = mpa_stream_frame_bytes(&state->stream, state->frame_bytes, bytes, length);
    if (size <= 0)
        return false;
    MpaBitReader *bits = &state->bits;
    mpa_bits_start(bits, bytes, length);
    mpa_bits_skip(bits, 15);  // sync, version and layer
    int32_t protection = static_cast<int32_t>(mpa_bits_read(bits, 1));
    frame->bitrate_index = static_cast<int32_t>(mpa_bits_read(bits, 4));
    mpa_bits_skip(bits, 2);
    state->padding_bytes = static_cast<int32_t>(mpa_bits_read(bits, 1)) * padding_unit;
    mpa_bits_skip(bits, 1);
    int32_t mode = static_cast<int32_t>(mpa_bits_read(bits, 4));
    mpa_bits_skip(bits, 4);
    if (protection == 0)
        mpa_bits_skip(bits, 16);  // the CRC is not checked
    frame->channels = (mode >> 2) == 3 ? 1 : 2;
    // The output layout is the first frame's: a frame of the other channel count
    // is mixed down into it, or its one channel fills both slots of every sub-band.
    frame->output = state->rows_for_channels[frame->channels - 1];
    frame->duplicate = frame->channels == 1 && state->duplicate_mono;
    frame->slots = frame->channels == 2 || frame->duplicate ? 2 : 1;
    frame->bound = frame->duplicate ? 0 : frame->channels == 2 ? joint_bound[mode] / 2 : 32;
    frame->size = size + state->padding_bytes;
    // The frame's own bytes bound the reader: nothing of the next frame is read.
    if (frame->size < bits->length)
        bits->length = frame->size;
    return true;
}

MpaDecodeResult mpa_decode_layer2_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    MpaLayer12Frame frame;
    if (!mpa_layer12_frame_start(state, bytes, length, 1, &frame))
        return {0, 0};
    MpaBitReader *bits = &state->bits;
    const MpaLayer12Tables &t = mpa_layer12_tables();
    // The table follows the frame's bit rate per channel (MPEG-2 has only one).
    int32_t table_index = 4;
    if (state->stream.version_bit)
        table_index = mpa_layer2_table_select[state->stream.sample_rate_index][frame.channels == 1 ? 1 : 0]
                                             [frame.bitrate_index];
    const MpaLayer2Table &table = mpa_layer2_tables[table_index];
    const int32_t channels = frame.channels;
    const int32_t sub_bands = table.sub_bands;
    const int32_t limit = state->sub_band_cap < sub_bands ? state->sub_band_cap : sub_bands;
    const int32_t bound = frame.bound > sub_bands ? sub_bands : frame.bound;

    uint8_t allocation[2][32];
    uint8_t selection[2][32];
    float factor[2][32][3];
    std::memset(allocation, 0, sizeof allocation);
    mpa_read_allocations(bits, sub_bands, bound, channels, [&](int32_t sb) { return table.width[sb]; }, allocation);
    for (int32_t sb = 0; sb < sub_bands; sb++)
        for (int32_t ch = 0; ch < channels; ch++)
            selection[ch][sb] = allocation[ch][sb] ? static_cast<uint8_t>(mpa_bits_read(bits, 2)) : 0;
    for (int32_t sb = 0; sb < sub_bands; sb++) {
        for (int32_t ch = 0; ch < channels; ch++) {
            int a = allocation[ch][sb];
            if (!a)
                continue;
            float step = t.layer2_step[table.class_of[sb][a]];
            int32_t s0 = static_cast<int32_t>(mpa_bits_read(bits, 6)), s1 = s0, s2 = s0;
            switch (selection[ch][sb]) {
            case 0:  // three factors
                s1 = static_cast<int32_t>(mpa_bits_read(bits, 6));
                s2 = static_cast<int32_t>(mpa_bits_read(bits, 6));
                break;
            case 1:  // first two groups share one
                s1 = s0;
                s2 = static_cast<int32_t>(mpa_bits_read(bits, 6));
                break;
            case 2:  // one for all
                break;
            default:  // last two groups share one
                s1 = s2 = static_cast<int32_t>(mpa_bits_read(bits, 6));
                break;
            }
            factor[ch][sb][0] = t.scale[s0] * step;
            factor[ch][sb][1] = t.scale[s1] * step;
            factor[ch][sb][2] = t.scale[s2] * step;
        }
    }
    if (frame.duplicate)
        std::memcpy(factor[1], factor[0], sizeof factor[0]);

    // What each coded sub-band needs in every granule, worked out once per frame:
    // the code form (grouped by 3, 5 or 9 steps, or single codes of some width)
    // and where its samples go.
    struct Coded {
        const float *digits;   // grouped: the digit table (four floats per code)
        int32_t bits;          // bits per codeword
        float offset;          // single codes: subtracted to centre them
        int32_t slot;          // of the first value in each row
        int32_t outputs;       // 2 where one set of codes serves both channels
        const float *factors;  // the first slot's three, the second's 96 further
        bool heard;            // below the sub-band limit
    } coded[64];
    int32_t coded_count = 0;
    const int32_t stride = frame.slots;
    for (int32_t sb = 0; sb < sub_bands; sb++) {
        int32_t channels_here = sb < bound ? channels : 1;
        for (int32_t ch = 0; ch < channels_here; ch++) {
            int a = allocation[ch][sb];
            if (!a)
                continue;
            const MpaLayer2Class &c = mpa_layer2_classes[table.class_of[sb][a]];
            Coded &k = coded[coded_count++];
            k.bits = c.bits;
            k.digits = nullptr;
            k.offset = static_cast<float>((c.steps - 1) / 2);
            if (c.grouped)
                k.digits = c.steps == 3 ? t.digits3f[0] : c.steps == 5 ? t.digits5f[0] : t.digits9f[0];
            k.slot = sb * stride + ch;
            // Above the bound one set of codes serves both channels, each with its own factors.
            k.outputs = sb < bound ? 1 : frame.slots;
            k.factors = factor[ch][sb];
            k.heard = sb < limit;
        }
    }

    // The sample codes from a copy of the rest of the frame followed by zeros (as
    // the reader gives past the frame's end) as far as the codes reach, read
    // through a register. No frame holds more code bits than the copy (36 values
    // of 16 bits in 64 sub-bands).
    uint8_t data[4608 + 16];
    int32_t code_bits = 0;
    for (int32_t n = 0; n < coded_count; n++)
        code_bits += 12 * (coded[n].digits ? coded[n].bits : 3 * coded[n].bits);
    int32_t from = bits->position >> 3;
    int32_t reach = std::min<int32_t>(((bits->position & 7) + code_bits + 7) / 8 + 16, sizeof data);
    int32_t held = std::max(0, std::min<int32_t>(bits->length - from, 4608));
    if (held > 0)
        std::memcpy(data, bits->data + from, static_cast<size_t>(held));
    if (reach > held)
        std::memset(data + held, 0, static_cast<size_t>(reach - held));
    MpaBitWindow codes(data, bits->position & 7);

    float *rows = state->sample;
    std::memset(rows, 0, sizeof(float) * 64 * 36);
    for (int32_t granule = 0; granule < 12; granule++) {
        int part = granule >> 2;
        float *row = rows + 64 * 3 * granule;
        for (int32_t n = 0; n < coded_count; n++) {
            const Coded &k = coded[n];
            float v0, v1, v2;
            codes.refill();
            if (k.digits) {
                const float *d = k.digits + 4 * codes.take(k.bits);
                v0 = d[0], v1 = d[1], v2 = d[2];
            } else {
                // Three codes of up to 16 bits: the third after a second refill.
                v0 = static_cast<float>(static_cast<int32_t>(codes.take(k.bits))) - k.offset;
                v1 = static_cast<float>(static_cast<int32_t>(codes.take(k.bits))) - k.offset;
                codes.refill();
                v2 = static_cast<float>(static_cast<int32_t>(codes.take(k.bits))) - k.offset;
            }
            if (!k.heard)
                continue;  // read past, never heard
            float *at = row + k.slot;
            float f = k.factors[part];
            at[0] = v0 * f, at[64] = v1 * f, at[128] = v2 * f;
            if (k.outputs == 2) {
                f = k.factors[96 + part];
                at[1] = v0 * f, at[65] = v1 * f, at[129] = v2 * f;
            }
        }
    }
    frame.output(state, rows, output, 36);
    return {frame.size, state->output_bytes};
}
