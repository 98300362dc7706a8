// The MP3 track player over the library's audio streams, timers and samples.
#include "codecs/mp3_track.h"

#include <allegro.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint32_t big_endian32(const uint8_t *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int32_t read_offset(const Mp3Track *t) { return static_cast<int32_t>(t->read_position - t->data_start); }

int32_t channels_of(const Mp3Track *t) { return t->stereo ? 2 : 1; }

// Reads the Xing header of the first frame when there is one; every field must
// lie inside the frame data.
XingVbrInfo *read_xing(const Mp3Track *t)
{
    const MpaFrameHeader &h = t->first_header;
    bool mono = h.mode == 3;
    int64_t offset = h.version_bit ? (mono ? 21 : 36) : (mono ? 13 : 21);
    int64_t end = t->data_length;
    const uint8_t *p = t->data_start;
    if (offset + 8 > end || std::memcmp(p + offset, "Xing", 4) != 0)
        return nullptr;
    XingVbrInfo *x = static_cast<XingVbrInfo *>(std::calloc(1, sizeof(XingVbrInfo)));
    if (!x)
        return nullptr;
    x->vbr_scale = -1;
    x->flags = static_cast<int32_t>(big_endian32(p + offset + 4));
    int64_t at = offset + 8;
    if (x->flags & 1) {
        if (at + 4 > end)
            goto broken;
        x->frame_count = static_cast<int32_t>(big_endian32(p + at));
        at += 4;
    }
    if (x->flags & 2) {
        if (at + 4 > end)
            goto broken;
        x->byte_count = static_cast<int32_t>(big_endian32(p + at));
        at += 4;
    }
    if (x->flags & 4) {
        if (at + 100 > end)
            goto broken;
        std::memcpy(x->toc, p + at, 100);
        at += 100;
    }
    if (x->flags & 8) {
        if (at + 4 > end)
            goto broken;
        x->vbr_scale = static_cast<int32_t>(big_endian32(p + at));
    }
    return x;
broken:
    // A header cut short names nothing usable.
    x->flags = 0;
    return x;
}

// The smallest frame any stream can have (MPEG-2 Layer III at 8 kbit/s and 24 kHz);
// a count implying smaller frames is not believed.
const int32_t smallest_frame_bytes = 24;

bool xing_count_believable(const Mp3Track *t)
{
    return t->xing && (t->xing->flags & 1) && t->xing->frame_count > 0 &&
           t->xing->frame_count <= t->data_length / smallest_frame_bytes + 1;
}

// Decodes the frame at the read position into out, stepping on one byte at a time
// while no frame begins there. 1 decoded, 0 the data ended, -1 synchronisation lost.
int decode_next(Mp3Track *t, uint8_t *out, int32_t *produced)
{
    int32_t steps_allowed = 4 * t->frame_bytes - 1;
    for (int32_t steps = 0;; steps++) {
        int32_t remaining = t->data_length - read_offset(t);
        if (remaining <= 0)
            return 0;
        MpaDecodeResult r = mpa_decode_frame(&t->decoder, t->read_position, remaining, out);
        if (r.consumed > remaining) {
            // A frame cut off by the end of the data (or by the ID3v1 tag) ends it.
            std::memset(out, 0, static_cast<size_t>(r.produced));
            t->read_position = t->data_start + t->data_length;
            return 0;
        }
        if (r.consumed > 0) {
            t->read_position += r.consumed;
            t->current_frame++;
            *produced = r.produced;
            return 1;
        }
        if (steps >= steps_allowed)
            return -1;
        t->read_position++;
    }
}

// Frames from data start to the end by their headers, for a track without a
// believable frame count.
int64_t count_frames(const Mp3Track *t)
{
    int64_t count = 0;
    int32_t position = 0;
    while (position + 4 <= t->data_length) {
        const uint8_t *p = t->data_start + position;
        int32_t remaining = t->data_length - position;
        MpaFrameHeader h;
        int32_t bitrate;
        int32_t size = 0;
        if (p[0] == 0xFF && (p[1] & 0xE0) == 0xE0) {
            // Free-format frames keep the first frame's size.
            if ((p[2] >> 4) == 0 && t->first_header.bitrate_index == 0)
                size = t->frame_bytes;
            else if ((p[2] >> 4) != 0)
                size = mpa_parse_header(p, remaining, &h, &bitrate);
        }
        if (size <= 0) {
            position++;
            continue;
        }
        size += (p[2] & 2) ? (t->layer == 1 ? 4 : 1) : 0;
        if (size > remaining)
            break;
        position += size;
        count++;
    }
    return count;
}

}  // namespace

Mp3Track *mp3_track_create(const void *image, int32_t length) { return mp3_track_create_ex(image, length, 0, 0); }

Mp3Track *mp3_track_create_ex(const void *image, int32_t length, int32_t reduction, int32_t convert)
{
    if (!image || length <= 0)
        return nullptr;
    const uint8_t *bytes = static_cast<const uint8_t *>(image);
    int64_t data_length = length;
    int32_t id3v1 = 0, id3v2 = 0;
    if (data_length >= 128 && std::memcmp(bytes + data_length - 128, "TAG", 3) == 0) {
        id3v1 = 128;
        data_length -= 128;
    }
    const uint8_t *start = bytes;
    if (data_length >= 10 && std::memcmp(bytes, "ID3", 3) == 0) {
        int64_t size = (static_cast<int64_t>(bytes[6] & 0x7F) << 21) | ((bytes[7] & 0x7F) << 14) |
                       ((bytes[8] & 0x7F) << 7) | (bytes[9] & 0x7F);
        size += (bytes[5] & 0x10) ? 20 : 10;
        if (size > data_length)
            return nullptr;  // a tag larger than the file is no tag
        id3v2 = static_cast<int32_t>(size);
        start += size;
        data_length -= size;
    }
    Mp3Track *t = new (std::nothrow) Mp3Track();
    if (!t)
        return nullptr;
    t->decoder.equalizer = nullptr;
    mpa_decoder_reset(&t->decoder, 1);
    int32_t bitrate = 0;
    // No sync search: the first frame begins right after the ID3v2 tag.
    int32_t frame_bytes =
        mpa_parse_header(start, static_cast<int32_t>(data_length), &t->first_header, &bitrate);
    convert = convert ? 1 : 0;
    if (frame_bytes <= 0 || !t->decoder.equalizer ||
        !mpa_decoder_configure(&t->decoder, &t->first_header, frame_bytes, reduction, 0, convert, 24000)) {
        mpa_decoder_free(&t->decoder);
        delete t;
        return nullptr;
    }
    MpaOutputInfo info;
    mpa_decoder_output_info(&t->decoder, &info);
    t->data_start = start;
    t->read_position = start;
    t->data_length = static_cast<int32_t>(data_length);
    t->id3v2_size = id3v2;
    t->id3v1_size = id3v1;
    t->reduction = reduction < 0 ? 0 : reduction > 2 ? 2 : reduction;
    t->convert = convert;
    t->frequency = info.sample_rate;
    t->stereo = info.channels >= 2 ? -1 : 0;
    t->bits = info.bits;
    t->out_bytes_per_frame = info.bits / 8 * info.values_per_frame;
    t->frame_bytes = frame_bytes;
    t->bitrate = bitrate;
    static const int32_t layers[4] = {-1, 3, 2, 1};
    t->layer = layers[t->first_header.layer_code & 3];
    t->needs_reinit = 0;
    t->current_frame = 0;
    t->audio_stream = nullptr;
    t->autopoll = 0;
    t->drain_count = 0;
    t->loop = 0;
    t->xing = read_xing(t);
    if (t->xing && (t->xing->flags & 1))
        t->frame_count = t->xing->frame_count;
    else
        t->frame_count = t->data_length / frame_bytes;
    return t;
}

int mp3_track_play(Mp3Track *t, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed, int32_t loop)
{
    if (t->audio_stream.load())
        return 0;
    int32_t frames = buffer_length / t->out_bytes_per_frame;
    if (frames <= 0)
        return -1;
    t->frames_per_buffer = frames;
    int32_t samples = frames * t->out_bytes_per_frame / channels_of(t) / (t->bits / 8);
    AUDIOSTREAM *stream = play_audio_stream(samples, t->bits, t->stereo ? TRUE : FALSE, t->frequency, volume, pan);
    if (!stream)
        return -1;  // nothing plays, so nothing is reported as started
    if (speed != 1000)
        adjust_sample(stream->samp, volume, pan, speed, TRUE);
    t->loop = loop;
    t->drain_count = 0;
    t->audio_stream = stream;
    // The timer goes in last, after every field the callback reads.
    if (t->autopoll)
        install_param_int(mp3_track_refill_callback, t, t->autopoll_period);
    return 0;
}

int mp3_track_play_normal(Mp3Track *t, int32_t buffer_length, int32_t volume, int32_t pan)
{
    return mp3_track_play(t, buffer_length, volume, pan, 1000, 0);
}

void mp3_track_stop(Mp3Track *t)
{
    AUDIOSTREAM *stream = t->audio_stream.exchange(nullptr);
    if (!stream)
        return;
    stop_audio_stream(stream);
    if (t->autopoll)
        remove_param_int(mp3_track_refill_callback, t);
}

void mp3_track_start_autopoll(Mp3Track *t, int32_t period_ms)
{
    t->autopoll_period = period_ms;
    t->autopoll = -1;
    if (t->audio_stream.load())
        install_param_int(mp3_track_refill_callback, t, period_ms);
}

void mp3_track_stop_autopoll(Mp3Track *t)
{
    if (!t->autopoll)
        return;
    t->autopoll = 0;
    remove_param_int(mp3_track_refill_callback, t);
}

void mp3_track_refill_callback(void *track) { mp3_track_poll(static_cast<Mp3Track *>(track)); }

void mp3_track_make_unsigned(Mp3Track *t, void *buffer)
{
    if (t->bits != 16)
        return;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    int32_t words = t->frames_per_buffer * t->out_bytes_per_frame / 4;
    for (int32_t i = 0; i < words; i++) {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        w ^= 0x80008000u;
        std::memcpy(bytes + 4 * i, &w, 4);
    }
}

int mp3_track_poll(Mp3Track *t)
{
    AUDIOSTREAM *stream = t->audio_stream.load();
    if (!stream)
        return -1;
    uint8_t *buffer = static_cast<uint8_t *>(get_audio_stream_buffer(stream));
    if (!buffer)
        return 0;
    std::memset(buffer, 0, static_cast<size_t>(t->frames_per_buffer) * t->out_bytes_per_frame);
    if (t->drain_count > 0) {
        int32_t left = --t->drain_count;
        if (left > 0 || !t->loop) {
            mp3_track_make_unsigned(t, buffer);
            free_audio_stream_buffer(stream);
            if (left > 0)
                return 0;
            mp3_track_stop(t);
            return 1;
        }
        // A looping track fills this buffer from its first frame again.
    }
    if (t->needs_reinit) {
        t->drain_count = 0;
        if (mp3_track_reinit(t) != 0) {
            mp3_track_stop(t);
            mp3_track_rewind(t);
            return -4;
        }
        t->needs_reinit = 0;
    }
    uint8_t *out = buffer;
    for (int32_t f = 0; f < t->frames_per_buffer; f++) {
        int32_t produced = 0;
        int result = decode_next(t, out, &produced);
        if (result == 0)
            break;
        if (result < 0) {
            mp3_track_make_unsigned(t, buffer);
            free_audio_stream_buffer(stream);
            mp3_track_stop(t);
            mp3_track_rewind(t);
            return -2;
        }
        out += produced;
    }
    mp3_track_make_unsigned(t, buffer);
    free_audio_stream_buffer(stream);
    if (read_offset(t) >= t->data_length) {
        mp3_track_rewind(t);
        t->drain_count = 2;
    }
    return 0;
}

SAMPLE *mp3_track_to_sample(Mp3Track *t)
{
    int64_t frames = t->frame_count;
    if (!xing_count_believable(t))
        frames = count_frames(t);  // a variable rate without a count: count the frames first
    int64_t size = frames * t->out_bytes_per_frame;
    int32_t unit = t->bits / 8 * channels_of(t);
    if (size <= 0 || size > 0x7FFFFFFF)
        return nullptr;
    SAMPLE *sample = create_sample(t->bits, t->stereo ? TRUE : FALSE, t->frequency, static_cast<int>(size / unit));
    if (!sample)
        return nullptr;
    mp3_track_stop(t);
    mp3_track_rewind(t);
    if (t->needs_reinit) {
        if (mp3_track_reinit(t) != 0) {
            destroy_sample(sample);
            return nullptr;
        }
        t->needs_reinit = 0;
    }
    uint8_t *data = static_cast<uint8_t *>(sample->data);
    std::memset(data, 0, static_cast<size_t>(size));
    // The decoder writes a whole frame at a time: decode into a frame buffer
    // whenever the sample's end is nearer than one frame.
    uint8_t frame[1152 * 2 * 2];
    int64_t filled = 0;
    while (read_offset(t) < t->data_length && filled < size) {
        bool whole = filled + t->out_bytes_per_frame <= size;
        int32_t produced = 0;
        int result = decode_next(t, whole ? data + filled : frame, &produced);
        if (result == 0)
            break;
        if (result < 0) {
            mp3_track_rewind(t);
            destroy_sample(sample);
            return nullptr;
        }
        int64_t take = whole ? produced : (size - filled < produced ? size - filled : produced);
        if (!whole)
            std::memcpy(data + filled, frame, static_cast<size_t>(take));
        filled += take;
    }
    mp3_track_rewind(t);
    // The sample ends where the decoded data ends.
    sample->len = static_cast<unsigned long>(filled / unit);
    if (t->bits == 16) {
        for (int64_t i = 0; i + 4 <= filled; i += 4) {
            uint32_t w;
            std::memcpy(&w, data + i, 4);
            w ^= 0x80008000u;
            std::memcpy(data + i, &w, 4);
        }
        if (filled % 4)
            data[filled - 1] ^= 0x80;  // a last lone 16-bit sample
    }
    return sample;
}

void mp3_track_destroy(Mp3Track *t)
{
    if (!t)
        return;
    mp3_track_stop(t);
    mpa_decoder_free(&t->decoder);
    std::free(t->xing);
    delete t;
}

void mp3_track_rewind(Mp3Track *t)
{
    t->read_position = t->data_start;
    t->current_frame = 0;
    t->needs_reinit = -1;
}

void mp3_track_seek_frame(Mp3Track *t, int32_t frame)
{
    if (frame < 0 || frame >= t->frame_count)
        return;
    int32_t offset = xing_toc_byte_offset(t, frame);
    int64_t byte = offset >= 0 ? offset : static_cast<int64_t>(frame) * t->frame_bytes;
    if (byte > t->data_length)
        byte = t->data_length;
    t->read_position = t->data_start + byte;
    t->current_frame = frame;
    t->needs_reinit = -1;
}

void mp3_track_seek_ms(Mp3Track *t, int32_t ms)
{
    int32_t per_frame = mp3_track_get_ms_per_frame(t);
    if (per_frame > 0)
        mp3_track_seek_frame(t, ms / per_frame);
}

void mp3_track_seek_secs(Mp3Track *t, int32_t seconds)
{
    mp3_track_seek_ms(t, static_cast<int32_t>(static_cast<int64_t>(seconds) * 1000));
}

void mp3_track_seek_byte(Mp3Track *t, int32_t byte)
{
    if (byte < -t->id3v2_size || byte >= t->data_length)
        return;
    if (byte < 0)
        byte = 0;
    t->read_position = t->data_start + byte;
    t->current_frame = byte / t->frame_bytes;
    t->needs_reinit = -1;
}

void mp3_track_skip_frames(Mp3Track *t, int32_t count)
{
    int64_t target = static_cast<int64_t>(t->current_frame) + count;
    if (target < 0 || target >= t->frame_count)
        return;
    int32_t offset = xing_toc_byte_offset(t, static_cast<int32_t>(target));
    int64_t byte = offset >= 0 ? offset : read_offset(t) + static_cast<int64_t>(count) * t->frame_bytes;
    if (byte < 0)
        byte = 0;
    if (byte > t->data_length)
        byte = t->data_length;
    t->read_position = t->data_start + byte;
    t->current_frame = static_cast<int32_t>(target);
    t->needs_reinit = -1;
}

void mp3_track_skip_ms(Mp3Track *t, int32_t ms)
{
    int32_t per_frame = mp3_track_get_ms_per_frame(t);
    if (per_frame > 0)
        mp3_track_skip_frames(t, ms / per_frame);
}

void mp3_track_skip_secs(Mp3Track *t, int32_t seconds)
{
    mp3_track_skip_ms(t, static_cast<int32_t>(static_cast<int64_t>(seconds) * 1000));
}

void mp3_track_skip_bytes(Mp3Track *t, int32_t bytes)
{
    int64_t target = static_cast<int64_t>(read_offset(t)) + bytes;
    if (target < INT32_MIN || target > INT32_MAX)
        return;
    mp3_track_seek_byte(t, static_cast<int32_t>(target));
}

int mp3_track_reinit(Mp3Track *t)
{
    return mpa_decoder_configure(&t->decoder, &t->first_header, t->frame_bytes, t->reduction, 0, t->convert, 24000)
               ? 0
               : -1;
}

int32_t mp3_track_get_frame(const Mp3Track *t) { return t->current_frame; }

int32_t mp3_track_get_pos_ms(const Mp3Track *t)
{
    double samples = static_cast<double>(t->current_frame) * t->out_bytes_per_frame / (channels_of(t) * t->bits / 8);
    return static_cast<int32_t>(samples / t->frequency * 1000.0);
}

int32_t mp3_track_get_pos_secs(const Mp3Track *t) { return mp3_track_get_pos_ms(t) / 1000; }
int32_t mp3_track_get_frame_count(const Mp3Track *t) { return t->frame_count; }
int32_t mp3_track_get_byte_pos(const Mp3Track *t) { return t->id3v2_size + read_offset(t); }

int32_t mp3_track_get_length_ms(const Mp3Track *t)
{
    return static_cast<int32_t>(static_cast<int64_t>(mp3_track_get_ms_per_frame(t)) * t->frame_count);
}

int32_t mp3_track_get_length_secs(const Mp3Track *t) { return mp3_track_get_length_ms(t) / 1000; }
int32_t mp3_track_get_file_size(const Mp3Track *t) { return t->data_length + t->id3v2_size + t->id3v1_size; }

int32_t mp3_track_get_ms_per_frame(const Mp3Track *t)
{
    return static_cast<int32_t>(static_cast<double>(t->out_bytes_per_frame) / mp3_track_get_bytes_per_sec(t) * 1000.0);
}

int32_t mp3_track_get_bytes_per_sec(const Mp3Track *t) { return channels_of(t) * t->bits / 8 * t->frequency; }
int32_t mp3_track_get_bitrate(const Mp3Track *t) { return t->bitrate; }
int32_t mp3_track_get_layer(const Mp3Track *t) { return t->layer; }
int32_t mp3_track_get_bits(const Mp3Track *t) { return t->bits; }
int32_t mp3_track_get_frequency(const Mp3Track *t) { return t->frequency; }
int32_t mp3_track_is_stereo(const Mp3Track *t) { return t->stereo; }

void mp3_track_adjust(Mp3Track *t, int32_t volume, int32_t pan, int32_t speed, int32_t loop)
{
    AUDIOSTREAM *stream = t->audio_stream.load();
    if (!stream)
        return;
    adjust_sample(stream->samp, volume, pan, speed, TRUE);
    t->loop = loop;
}

void *mp3_track_get_output_buffer(Mp3Track *t, int32_t *size)
{
    AUDIOSTREAM *stream = t->audio_stream.load();
    if (!stream)
        return nullptr;
    if (size)
        *size = t->frames_per_buffer * t->out_bytes_per_frame;
    return stream->samp->data;
}

int32_t mp3_track_is_playing(const Mp3Track *t) { return t->audio_stream.load() ? -1 : 0; }
int32_t mp3_track_is_looping(const Mp3Track *t) { return t->audio_stream.load() ? t->loop.load() : 0; }

void mp3_track_set_loop(Mp3Track *t, int32_t loop)
{
    if (t->audio_stream.load())
        t->loop = loop;
}

AUDIOSTREAM *mp3_track_get_audio_stream(const Mp3Track *t) { return t->audio_stream.load(); }

int32_t xing_toc_byte_offset(const Mp3Track *t, int32_t frame)
{
    const XingVbrInfo *x = t->xing;
    if (!x || !(x->flags & 1) || !(x->flags & 4) || frame < 0 || frame >= x->frame_count)
        return -1;
    int64_t frames = x->frame_count, length = t->data_length;
    auto point_frame = [&](int i) { return frames * x->toc[i] / 256; };
    int i = 0;
    while (i < 100 && point_frame(i) < frame)
        i++;
    if (i == 100)
        return t->data_length;
    int64_t byte_i = i * length / 100, frame_i = point_frame(i);
    int64_t byte_next = i < 99 ? (i + 1) * length / 100 : length - 1;
    int64_t frame_next = i < 99 ? point_frame(i + 1) : frames - 1;
    if (frame_next == frame_i)
        return static_cast<int32_t>(byte_i);
    return static_cast<int32_t>(byte_i + (byte_next - byte_i) * (frame - frame_i) / (frame_next - frame_i));
}
