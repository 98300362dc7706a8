// MPEG audio decoding (Layers I, II and III; MPEG-1, MPEG-2 low rates and
// MPEG-2.5), one frame at a time, into 16-bit signed or 8-bit unsigned PCM.
//
// A decoder state is self-contained: it may be copied byte for byte once
// configured and goes on working in its new place. Only the equalizer block
// lies outside it and is shared by such a copy. Nothing here uses Allegro.
#pragma once

#include <cstdint>
#include <type_traits>

struct MpaFrameHeader {
    int32_t sync_kind;  // 1: 0xFFF (MPEG-1 and MPEG-2), 2: 0xFFE (MPEG-2.5), 0: none
    int32_t version_bit;       // 1 MPEG-1, 0 MPEG-2 or MPEG-2.5
    int32_t layer_code;        // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    int32_t protection_bit;    // 0 when a 16-bit CRC follows the header
    int32_t bitrate_index;     // 0 free format, 15 invalid
    int32_t sample_rate_index; // 3 reserved
    int32_t padding_bit;
    int32_t private_bit;
    int32_t mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t mode_extension;
    int32_t copyright;
    int32_t original;
    int32_t emphasis;
};

struct MpaOutputInfo {
    int32_t channels;
    int32_t values_per_frame;  // samples of all channels together
    int32_t sample_rate;
    int32_t bits;
    int32_t frame_bytes;
    int32_t type;
};

struct MpaDecodeResult {
    int32_t consumed;  // bytes of the frame, padding included
    int32_t produced;  // bytes written at the output pointer
};

// Equalizer gains per sub-band. Created switched off; nothing switches it on.
struct MpaEqualizer {
    float enabled;
    float gain[32];
    float step;
};

// Convert codes of mpa_decoder_configure.
enum {
    mpa_convert_both = 0,
    mpa_convert_downmix = 1,
    mpa_convert_left = 2,
    mpa_convert_right = 3,
    mpa_convert_8bit = 8,
    // Test hook: 32-bit float output in 16-bit units (1.0 = one step of the
    // 16-bit output), taken before truncation and clamping.
    mpa_convert_float = 16,
};

struct MpaDecoder;

typedef MpaDecodeResult (*MpaFrameFunction)(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output);
// Layers I and II: rows of 64 floats (interleaved sub-bands for two channels).
typedef void (*MpaRowsOutput)(MpaDecoder *state, const float *rows, void *output, int32_t row_count);
// Layer III: 18 rows of 32 sub-band values of one channel.
typedef void (*MpaGranuleOutput)(MpaDecoder *state, const float *rows, void *output, int32_t channel);

// A bit reader over one frame's bytes that reads zeros past the end it was given.
struct MpaBitReader {
    const uint8_t *data;
    int32_t length;    // bytes that may be read
    int32_t position;  // in bits from data
};

struct MpaSynthesis {
    // Per channel, the last 16 steps of the polyphase matrixing, each kept twice
    // (slots p and p + 16): the upper half of its cosine transform and the lower
    // half reversed (see mpa_synth.cpp).
    float ring[2][32][32];
    float ring_zero[2][32];  // each step's transform value 0
    int32_t position[2];
};

struct MpaLayer3Channel {
    int32_t part2_3_length;
    int32_t big_values;
    int32_t global_gain;  // with the gain offset and the mid/side adjustment
    int32_t scalefac_compress;
    int32_t window_switching;
    int32_t block_type;
    int32_t mixed_block;
    int32_t table_select[3];
    int32_t subblock_gain[3];
    int32_t region1_start;  // lines
    int32_t region2_start;
    int32_t preflag;
    int32_t scalefac_scale;
    int32_t count1_table;
};

struct MpaLayer3State {
    uint8_t reservoir[8192 + 64];  // the tail past the held bytes is kept zero
    int32_t held;
    int32_t main_data_begin;
    int32_t crc_bytes;
    int32_t channels_coded;  // in the current frame
    int32_t mode_extension;
    int32_t scfsi[2];
    MpaLayer3Channel side[2][2];  // [granule][channel]
    uint8_t scalefac_long[2][22];
    uint8_t scalefac_short[2][13][3];
    uint8_t illegal_long[22];  // MPEG-2 intensity positions meaning "no intensity"
    uint8_t illegal_short[13];
    int32_t intensity_scale;
    int32_t nonzero[2];
    int16_t long_bands[23];
    int16_t short_bands[14];
    int32_t line_limit;
    int32_t long_limit;
    int32_t short_limit;
    int32_t sub_bands_transformed;
    int32_t mixed_long_bands;
    int32_t rate_by_50;
    int32_t lsf;        // MPEG-2 or MPEG-2.5
    int32_t sync25;     // MPEG-2.5
    int32_t channels_out;
    int32_t output_mode;  // as in the Layers I and II output modes
    int32_t frame_mode;   // the output mode of the current frame, or a one-channel frame's own
    int32_t half_output_bytes;
    int32_t fill_byte;
    int32_t previous_sub_bands[2];  // sub-bands transformed in the previous granule
    float spectrum[2][576];
    float overlap[2][18][32];  // per channel, by time sample and sub-band
    float rows[18 * 32];
};

struct MpaDecoder {
    MpaBitReader bits;
    int32_t frame_bytes;
    int32_t padding_bytes;
    int32_t output_bytes;
    int32_t values_per_channel;
    int32_t joint_bound;
    MpaOutputInfo info;
    MpaFrameFunction decode;
    MpaRowsOutput rows_output;
    // Layers I and II by the frame's channel count: the stream's own layout, or a
    // frame of the other count decoded into it (mixed down, or one channel given to
    // both outputs when duplicate_mono is set).
    MpaRowsOutput rows_for_channels[2];
    int32_t duplicate_mono;
    MpaGranuleOutput granule_output;
    int32_t reduction;
    int32_t convert;
    int32_t channels_coded;  // of the first frame, which sets the output layout
    int32_t output_mode;
    int32_t sub_band_count;
    int32_t sub_band_limit;
    int32_t sub_band_cap;  // the limit from the rate and reduction, before a Layer II table lowers it
    int32_t layer2_table;  // index into mpa_layer2_tables
    int32_t configured;
    MpaFrameHeader stream;  // the first frame's header: every frame must match it
    float sample[2304];
    MpaSynthesis synthesis;
    MpaLayer3State layer3;
    MpaEqualizer *equalizer;
};

static_assert(std::is_trivially_copyable<MpaDecoder>::value, "decoder states are copied byte for byte");

// Frame bytes without padding, or 0 when the bytes hold no usable header. The bit
// rate comes out in bits per second.
int32_t mpa_parse_header(const uint8_t *bytes, int32_t length, MpaFrameHeader *header, int32_t *bitrate);
// Finds the first sync in the buffer and parses the header there.
int32_t mpa_find_frame(const uint8_t *bytes, int32_t length, MpaFrameHeader *header, int32_t *bitrate,
                       int32_t *offset);
// Bytes without padding of the frame at bytes when its header belongs to the
// stream whose first header is given: the same version, layer and sample rate,
// and a bit-rate index valid for the stream (free format, which keeps free_bytes,
// only in a free-format stream). 0 when it does not: a sync word inside data.
int32_t mpa_stream_frame_bytes(const MpaFrameHeader *stream, int32_t free_bytes, const uint8_t *bytes,
                               int32_t length);
// Sample rate in Hz of a header (MPEG-2.5 halved); 0 for the reserved index.
int32_t mpa_header_sample_rate(const MpaFrameHeader *header);

void mpa_decoder_reset(MpaDecoder *state, int allocate_equalizer);
void mpa_decoder_free(MpaDecoder *state);
int mpa_decoder_configure(MpaDecoder *state, const MpaFrameHeader *header, int32_t frame_bytes, int32_t reduction,
                          int32_t transform, int32_t convert, int32_t frequency_limit);
void mpa_decoder_output_info(const MpaDecoder *state, MpaOutputInfo *info);
// Decodes the frame at bytes; length is what the caller holds from there on, and
// the frame is read as if zeros followed it. A result whose consumed count is
// above length names a frame cut off by the end of the data. (0, 0) when no frame
// begins at bytes.
MpaDecodeResult mpa_decode_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output);

// Stage entry points (one source file each).
MpaDecodeResult mpa_decode_layer1_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output);
MpaDecodeResult mpa_decode_layer2_frame(MpaDecoder *state, const uint8_t *bytes, int32_t length, void *output);
int mpa_configure_layer3(MpaDecoder *state, const MpaFrameHeader *header, int32_t frame_bytes, int32_t reduction,
                         int32_t transform, int32_t convert, int32_t frequency_limit);
MpaDecodeResult mpa_decode_layer3_frame_mpeg1(MpaDecoder *state, const uint8_t *bytes, int32_t length,
                                              void *output);
MpaDecodeResult mpa_decode_layer3_frame_mpeg2(MpaDecoder *state, const uint8_t *bytes, int32_t length,
                                              void *output);

// Synthesis and output (mpa_synth.cpp).
void mpa_synthesis_init(MpaDecoder *state);
// Output functions by output mode + 5 x reduction (width: 0 16-bit, 1 8-bit, 2 float).
MpaRowsOutput mpa_rows_output_function(int32_t output_mode, int32_t reduction, int32_t width);
// By (channels out - 1) + 2 x reduction.
MpaGranuleOutput mpa_granule_output_function(int32_t channels_out, int32_t reduction, int32_t width);
// Bytes per output value for a convert code.
int32_t mpa_bytes_per_value(int32_t convert);
