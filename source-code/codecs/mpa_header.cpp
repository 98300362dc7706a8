// MPEG audio frame headers: the four header bytes, frame sizes (free format by
// search) and the sync search.
#include "codecs/mpa_decoder.h"
#include "codecs/mpa_tables.h"

#include <cstring>

namespace {

// Sample rates by [version bit][index]; 1 stands for the reserved index.
const int32_t sample_rates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

// Frame sizes are computed from the rate divided by 50 (integer arithmetic).
int32_t rate_by_50(const MpaFrameHeader &h) { return sample_rates[h.version_bit][h.sample_rate_index] / 50; }

int32_t frame_bytes_for(const MpaFrameHeader &h, int32_t kbps)
{
    int32_t r = rate_by_50(h);
    switch (h.layer_code) {
    case 3:
        return (kbps * 240 / r) * 4;
    case 2:
        return kbps * 2880 / r;
    default:
        if (h.version_bit)
            return kbps * 2880 / r;
        return h.sync_kind == 2 ? kbps * 45 * 64 / r : kbps * 45 * 32 / r;
    }
}

int32_t bitrate_from_bytes(const MpaFrameHeader &h, int32_t bytes)
{
    int64_t r = rate_by_50(h);
    int64_t b = bytes;
    switch (h.layer_code) {
    case 3:
        return static_cast<int32_t>(b * r * 1000 / 960);
    case 2:
        return static_cast<int32_t>(b * r * 1000 / 2880);
    default:
        if (h.version_bit)
            return static_cast<int32_t>(b * r * 1000 / 2880);
        return static_cast<int32_t>(h.sync_kind == 2 ? b * r * 500 / 1440 : b * r * 1000 / 1440);
    }
}

int32_t padding_of(const uint8_t *frame, int32_t layer_code)
{
    if (!(frame[2] & 2))
        return 0;
    return layer_code == 3 ? 4 : 1;
}

// Free format: the distance to the next frame start whose first two bytes repeat
// the first frame's, confirmed by every further frame start in the window. The
// first candidate may lie anywhere in the window; after a rejected one the search
// goes on only from below 2,000 bytes.
int32_t free_format_size(const uint8_t *bytes, int32_t length, int32_t layer_code)
{
    int32_t window = length < 10000 ? length : 10000;
    int32_t first_padding = padding_of(bytes, layer_code);
    for (int32_t d = 24; d < window - 3; d++) {
        if (bytes[d] != bytes[0] || bytes[d + 1] != bytes[1])
            continue;
        int32_t size = d - first_padding;
        if (size <= 0)
            return 0;
        bool accepted = true;
        int32_t frames = 0;
        int32_t p = 0;
        for (;;) {
            p += size + padding_of(bytes + p, layer_code);
            if (p >= window - 3)
                break;
            if (bytes[p] != bytes[0] || bytes[p + 1] != bytes[1]) {
                accepted = false;
                break;
            }
            frames++;
        }
        if (accepted && frames > 0)
            return size;
        if (d + 1 >= 2000)
            return 0;
    }
    return 0;
}

}  // namespace

int32_t mpa_header_sample_rate(const MpaFrameHeader *header)
{
    if (header->sample_rate_index < 0 || header->sample_rate_index > 2)
        return 0;
    int32_t rate = sample_rates[header->version_bit ? 1 : 0][header->sample_rate_index];
    return header->sync_kind == 2 ? rate / 2 : rate;
}

int32_t mpa_parse_header(const uint8_t *bytes, int32_t length, MpaFrameHeader *header, int32_t *bitrate)
{
    MpaFrameHeader h;
    std::memset(&h, 0, sizeof h);
    if (header)
        *header = h;
    if (bitrate)
        *bitrate = 0;
    if (!bytes || length < 4 || bytes[0] != 0xFF)
        return 0;
    if (bytes[1] >= 0xF0)
        h.sync_kind = 1;
    else if (bytes[1] >= 0xE0)
        h.sync_kind = 2;
    else
        return 0;
    h.version_bit = (bytes[1] >> 3) & 1;
    h.layer_code = (bytes[1] >> 1) & 3;
    h.protection_bit = bytes[1] & 1;
    h.bitrate_index = bytes[2] >> 4;
    h.sample_rate_index = (bytes[2] >> 2) & 3;
    h.padding_bit = (bytes[2] >> 1) & 1;
    h.private_bit = bytes[2] & 1;
    h.mode = bytes[3] >> 6;
    h.mode_extension = (bytes[3] >> 4) & 3;
    h.copyright = (bytes[3] >> 3) & 1;
    h.original = (bytes[3] >> 2) & 1;
    h.emphasis = bytes[3] & 3;
    if (h.layer_code == 0 || h.sample_rate_index == 3 || h.bitrate_index == 15)
        return 0;
    // MPEG-2.5 exists only for Layer III.
    if (h.sync_kind == 2 && h.layer_code != 1)
        return 0;
    int32_t kbps = mpa_bitrate_kbps[h.version_bit][3 - h.layer_code][h.bitrate_index];
    int32_t frame_bytes;
    int32_t rate;
    if (h.bitrate_index == 0) {
        frame_bytes = free_format_size(bytes, length, h.layer_code);
        if (frame_bytes <= 0)
            return 0;
        rate = bitrate_from_bytes(h, frame_bytes);
    } else {
        frame_bytes = frame_bytes_for(h, kbps);
        rate = kbps * 1000;
    }
    if (header)
        *header = h;
    if (bitrate)
        *bitrate = rate;
    return frame_bytes;
}

int32_t mpa_stream_frame_bytes(const MpaFrameHeader *stream, int32_t free_bytes, const uint8_t *bytes, int32_t length)
{
    if (!bytes || length < 4 || bytes[0] != 0xFF)
        return 0;
    // Sync, version and layer: the second byte without its protection bit.
    int32_t expected = 0xE0 | (stream->sync_kind == 1 ? 0x10 : 0) | (stream->version_bit << 3) | (stream->layer_code << 1);
    if ((bytes[1] & 0xFE) != expected || ((bytes[2] >> 2) & 3) != stream->sample_rate_index)
        return 0;
    MpaFrameHeader h = *stream;
    h.bitrate_index = bytes[2] >> 4;
    h.mode = bytes[3] >> 6;
    if (h.bitrate_index == 15 || (h.bitrate_index == 0) != (stream->bitrate_index == 0))
        return 0;
    // MPEG-1 Layer II allows only some bit rates with each channel count.
    if (h.layer_code == 2 && h.version_bit &&
        mpa_layer2_table_select[h.sample_rate_index][h.mode == 3 ? 1 : 0][h.bitrate_index] < 0)
        return 0;
    if (h.bitrate_index == 0)
        return free_bytes;
    return frame_bytes_for(h, mpa_bitrate_kbps[h.version_bit][3 - h.layer_code][h.bitrate_index]);
}

int32_t mpa_find_frame(const uint8_t *bytes, int32_t length, MpaFrameHeader *header, int32_t *bitrate,
                       int32_t *offset)
{
    for (int32_t i = 0; i + 1 < length; i++) {
        if (bytes[i] == 0xFF && (bytes[i + 1] & 0xE0) == 0xE0) {
            if (offset)
                *offset = i;
            return mpa_parse_header(bytes + i, length - i, header, bitrate);
        }
    }
    return 0;
}
