// The decoder state: reset, configure (output rate, channels, width, frequency
// limit) and the per-frame dispatch to the layer decoders.
#include "codecs/mpa_decoder.h"
#include "codecs/mpa_layer12.h"
#include "codecs/mpa_tables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Fills the lookup tables once, from closed formulas and from the step counts in
// mpa_layer2_classes. The digit tables split a grouped code into three base-3, base-5 or base-9
// digits, lowest digit first, and shift each digit to be centred on zero.
MpaLayer12Tables build_layer12_tables()
{
    MpaLayer12Tables t;
    // Three indices halve the factor: index 0 gives 65536, index 3 gives 32768.
    for (int i = 0; i < 64; i++)
        t.scale[i] = static_cast<float>(65536.0 * std::pow(2.0, -i / 3.0));
    for (int c = 0; c < 17; c++)
        t.layer2_step[c] = 2.0f / static_cast<float>(mpa_layer2_classes[c].steps);
    t.layer1_step[0] = t.layer1_step[1] = 0.0f;
    // A k-bit code has 2^k - 1 steps across a span of 2, so k = 2 gives 2/3. Widths 0 and 1 keep
    // the zeros set above.
    for (int k = 2; k <= 16; k++)
        t.layer1_step[k] = static_cast<float>(2.0 / ((1 << k) - 1));
    // Code 5 has the digits 2, 1, 0 and becomes 1, 0, -1. Codes 27 to 31 exceed three base-3
    // digits; their excess is dropped, so each entry still holds values from -1 to 1.
    for (int code = 0; code < 32; code++)
        for (int d = 0, c = code; d < 3; d++, c /= 3)
            t.digits3[code][d] = static_cast<int8_t>(c % 3 - 1);
    for (int code = 0; code < 128; code++)
        for (int d = 0, c = code; d < 3; d++, c /= 5)
            t.digits5[code][d] = static_cast<int8_t>(c % 5 - 2);
    for (int code = 0; code < 1024; code++)
        for (int d = 0, c = code; d < 3; d++, c /= 9)
            t.digits9[code][d] = static_cast<int16_t>(c % 9 - 4);
    // Float copies with a fourth element of zero. The bounds on code keep the shorter base-3 and
    // base-5 tables from being indexed past their 32 and 128 rows.
    for (int code = 0; code < 1024; code++)
        for (int d = 0; d < 4; d++) {
            if (code < 32)
                t.digits3f[code][d] = d < 3 ? t.digits3[code][d] : 0.0f;
            if (code < 128)
                t.digits5f[code][d] = d < 3 ? t.digits5[code][d] : 0.0f;
            t.digits9f[code][d] = d < 3 ? t.digits9[code][d] : 0.0f;
        }
    return t;
}

int32_t clamp_reduction(int32_t reduction) { return reduction < 0 ? 0 : reduction > 2 ? 2 : reduction; }

int32_t output_width(int32_t convert)
{
    // Float is tested first, so it wins when both width flags are set.
    if (convert & mpa_convert_float)
        return 2;
    return (convert & mpa_convert_8bit) ? 1 : 0;
}

}  // namespace

const MpaLayer12Tables &mpa_layer12_tables()
{
    // Built on the first call; C++ guarantees that concurrent first calls build it only once.
    static const MpaLayer12Tables tables = build_layer12_tables();
    return tables;
}

void mpa_decoder_reset(MpaDecoder *state, int allocate_equalizer)
{
    // The block lies outside the state, so its pointer must survive the wipe when no new block is
    // requested.
    MpaEqualizer *kept = state->equalizer;
    std::memset(state, 0, sizeof *state);
    state->equalizer = kept;
    if (allocate_equalizer) {
        MpaEqualizer *eq = static_cast<MpaEqualizer *>(std::malloc(sizeof(MpaEqualizer)));
        if (eq) {
            eq->enabled = 0.0f;
            for (float &g : eq->gain)
                g = 1.0f;
            eq->step = 1.0f;
        }
        // A failed allocation leaves null here, and the function reports nothing to the caller.
        state->equalizer = eq;
    }
}

void mpa_decoder_free(MpaDecoder *state)
{
    if (!state)
        return;
    std::free(state->equalizer);
    // Clearing the pointer makes a repeated call harmless for this state. A byte copy still holds
    // the old pointer, so only one of them may free the block.
    state->equalizer = nullptr;
}

int mpa_decoder_configure(MpaDecoder *state, const MpaFrameHeader *header, int32_t frame_bytes, int32_t reduction,
                          int32_t transform, int32_t convert, int32_t frequency_limit)
{
    // Cleared first, so that every early return below leaves a state that mpa_decode_frame
    // refuses.
    state->configured = 0;
    if (!header || header->layer_code < 1 || header->layer_code > 3)
        return 0;
    // The reserved rate has no frame size or bands; MPEG-2.5 is Layer III only.
    if (header->sample_rate_index < 0 || header->sample_rate_index > 2 || frame_bytes <= 0)
        return 0;
    if (header->sync_kind == 2 && header->layer_code != 1)
        return 0;
    (void)mpa_layer12_tables();
    state->stream = *header;
    if (header->layer_code == 1) {
        int ok = mpa_configure_layer3(state, header, frame_bytes, reduction, transform, convert, frequency_limit);
        state->configured = ok;
        return ok;
    }

    reduction = clamp_reduction(reduction);
    if (frequency_limit < 1000)
        frequency_limit = 1000;
    state->reduction = reduction;
    state->convert = convert;
    state->frame_bytes = frame_bytes;
    int32_t rate = mpa_header_sample_rate(header);
    // Each of the 32 sub-bands spans rate / 64 Hz, and the quotient is rounded to nearest: 16000
    // Hz at a rate of 44100 gives 23. The index check above keeps the reserved rate, which would
    // divide by zero, from getting here.
    int32_t limit = (frequency_limit * 64 + rate / 2) / rate;
    // Reductions 0, 1 and 2 give caps of 31, 15 and 8 after the adjustment below.
    int32_t cap = 32 >> reduction;
    if (cap > 8)
        cap -= 1;
    if (limit > cap)
        limit = cap;
    state->sub_band_cap = limit;

    int32_t channels = header->mode == 3 ? 1 : 2;
    state->channels_coded = channels;
    int32_t values_per_channel;
    if (header->layer_code == 2) {
        int32_t table;
        if (header->version_bit) {
            // A negative entry marks a combination of rate, channel count and bit rate without a
            // table, so configuring fails.
            table = mpa_layer2_table_select[header->sample_rate_index][channels == 1 ? 1 : 0][header->bitrate_index];
            if (table < 0)
                return 0;
        } else {
            table = 4;
        }
        state->layer2_table = table;
        state->sub_band_count = mpa_layer2_tables[table].sub_bands;
        if (limit > state->sub_band_count)
            limit = state->sub_band_count;
        values_per_channel = 1152 >> reduction;
        state->decode = mpa_decode_layer2_frame;
    } else {
        state->sub_band_count = 32;
        values_per_channel = 384 >> reduction;
        state->decode = mpa_decode_layer1_frame;
    }
    state->sub_band_limit = limit;

    // One channel is mode 0; two channels give 1 both, 2 downmix, 3 left, 4 right. The mask drops
    // the width flags: left with 8-bit is 10, and 10 & 3 is 2, giving mode 3.
    int32_t mode = channels == 1 ? 0 : (convert & 3) + 1;
    state->output_mode = mode;
    int32_t channels_out = mode == 1 ? 2 : 1;
    int32_t width = output_width(convert);
    state->rows_output = mpa_rows_output_function(mode, reduction, width);
    // Frames of the other channel count: two channels mixed down into a one-channel
    // stream's layout; one channel into both outputs, or alone into one.
    state->duplicate_mono = mode == 1;
    // Indexed by the frame's channel count less one; the entry matching the stream's own count is
    // its normal output function.
    state->rows_for_channels[0] = channels == 1 ? state->rows_output
                                  : mode == 1  ? state->rows_output
                                               : mpa_rows_output_function(0, reduction, width);
    state->rows_for_channels[1] =
        channels == 2 ? state->rows_output : mpa_rows_output_function(mpa_convert_downmix + 1, reduction, width);
    state->values_per_channel = values_per_channel;
    state->info.channels = channels_out;
    state->info.values_per_frame = channels_out * values_per_channel;
    state->info.sample_rate = rate >> reduction;
    // Float output reports 16 because its values are in 16-bit units; output_bytes below takes the
    // real width from the convert code.
    state->info.bits = (convert & mpa_convert_8bit) && !(convert & mpa_convert_float) ? 8 : 16;
    state->info.frame_bytes = frame_bytes;
    state->info.type = 0;
    state->output_bytes = state->info.values_per_frame * mpa_bytes_per_value(convert);
    // Configuring does not require a reset first, so samples from an earlier stream are cleared
    // here.
    std::memset(state->sample, 0, sizeof state->sample);
    mpa_synthesis_init(state);
    state->configured = 1;
    return 1;
}

void mpa_decoder_output_info(const MpaDecoder *state, MpaOutputInfo *info) { *info = state->info; }

MpaDecodeResult mpa_decode_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output)
{
    // The zero result also covers an unconfigured state and empty input, so a caller must not wait
    // for consumed to advance.
    if (!state->configured || !state->decode || !bytes || length <= 0)
        return {0, 0};
    return state->decode(state, bytes, length, output);
}
