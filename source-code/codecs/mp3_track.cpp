// The MP3 track player over the library's audio streams, timers and samples, and
// the refilling that fed streams share with it.
#include "codecs/mp3_track.h"
#include "codecs/mp3_tags.h"

#include <allegro.h>

#include <algorithm>
#include <cstdint>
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

int32_t channels_of(const Mp3Playback *p) { return p->stereo ? 2 : 1; }

// Files joined end to end keep their tags between the frames: a track steps over
// them whole rather than searching through them byte by byte.
Mp3Input track_input(const Mp3Track *t)
{
    return {t->read_position, t->data_start + t->data_length, 0, mp3_tags_all, 0};
}

// Reads the Xing header of the first frame when there is one; every field must
// lie inside the bytes available.
XingVbrInfo *read_xing(const MpaFrameHeader &h, const uint8_t *p, int64_t end)
{
    bool mono = h.mode == 3;
    int64_t offset = h.version_bit ? (mono ? 21 : 36) : (mono ? 13 : 21);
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

// The bytes the decoder takes for the frame at b: -1 when fewer than four bytes
// are there, 0 when no frame of the stream begins there (a sync word inside data
// does not count). Every frame carries its own size; free format keeps the first's.
int32_t frame_size_at(const Mp3Playback *p, const uint8_t *b, int64_t remaining)
{
    if (remaining < 4)
        return -1;
    int32_t size = mpa_stream_frame_bytes(&p->first_header, p->frame_bytes, b, 4);
    if (size <= 0)
        return 0;
    return size + ((b[2] & 2) ? (p->layer == 1 ? 4 : 1) : 0);
}

// Where frames are searched for after damage, a header counts only when the
// next frame's header, a tag or the end of the data follows the frame it
// announces: a sync word inside garbage or a foreign stream would otherwise be
// decoded as a burst of noise. A frame whose follower has not been fed yet is
// taken as it stands.
bool confirmed_frame_at(const Mp3Playback *p, const uint8_t *b, int64_t remaining, int kinds)
{
    int32_t size = frame_size_at(p, b, remaining);
    if (size <= 0)
        return false;
    int64_t after = remaining - size;
    if (after < 4)
        return true;
    return frame_size_at(p, b + size, after) > 0 || mp3_tag_size_at(b + size, after, kinds) > 0;
}

// Where the first frame of a file begins when it does not stand where the
// front tags end: a file with a second ID3v2 tag, padding or junk after its tag,
// or a tag whose size is wrong by a few bytes. A header counts only when two
// more frames of the same stream follow it (or a tag, or the end of the data),
// so a sync pattern inside a picture or other data is not taken for the start.
// The offset from bytes, or -1 when no frame is found.
int64_t first_frame_offset(const uint8_t *bytes, int64_t length)
{
    auto clamp = [](int64_t n) { return static_cast<int32_t>(n < INT32_MAX ? n : INT32_MAX); };
    for (int64_t at = 0; at + 4 <= length; at++) {
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0)
            continue;
        MpaFrameHeader header;
        int32_t bitrate = 0;
        int32_t frame_bytes = mpa_parse_header(bytes + at, clamp(length - at), &header, &bitrate);
        if (frame_bytes <= 0)
            continue;
        int64_t next = at;
        bool confirmed = true;
        for (int follower = 0; follower < 3 && confirmed; follower++) {
            int32_t size = mpa_stream_frame_bytes(&header, frame_bytes, bytes + next, clamp(length - next));
            if (size <= 0) {
                confirmed = follower > 0 && (length - next < 4 || mp3_tag_size_at(bytes + next, length - next, mp3_tags_all) > 0);
                break;
            }
            next += size + ((bytes[next + 2] & 2) ? (header.layer_code == 3 ? 4 : 1) : 0);
            if (next >= length)
                break;
        }
        if (confirmed)
            return at;
    }
    return -1;
}

// Frames from data start to the end by their headers: what a whole conversion
// holds, the Xing frame included (a Xing count leaves it out, and a variable
// rate without a count has none to go by).
int64_t count_frames(const Mp3Track *t)
{
    int64_t count = 0;
    int64_t position = 0;
    bool searching = false;
    while (position < t->data_length) {
        int64_t remaining = t->data_length - position;
        const uint8_t *b = t->data_start + position;
        int64_t tag = mp3_tag_size_at(b, remaining, mp3_tags_all);
        if (tag > 0) {
            position += tag;
            searching = false;
            continue;
        }
        int32_t size = frame_size_at(t, b, remaining);
        if (size < 0 || size > remaining)
            break;
        if (size == 0 || (searching && !confirmed_frame_at(t, b, remaining, mp3_tags_all))) {
            position++;
            searching = true;
            continue;
        }
        position += size;
        searching = false;
        count++;
    }
    return count;
}

// Hands a filled buffer to the library, made unsigned.
void hand_back(const Mp3Playback *p, AUDIOSTREAM *stream, uint8_t *buffer)
{
    mp3_playback_make_unsigned(p, buffer);
    free_audio_stream_buffer(stream);
}

}  // namespace

int mp3_playback_setup(Mp3Playback *p, const MpaFrameHeader *header, int32_t frame_bytes, int32_t bitrate,
                       const uint8_t *first_frame, int64_t available, int32_t reduction, int32_t convert)
{
    p->decoder.equalizer = nullptr;
    mpa_decoder_reset(&p->decoder, 1);
    convert = convert ? 1 : 0;
    if (frame_bytes <= 0 || !p->decoder.equalizer ||
        !mpa_decoder_configure(&p->decoder, header, frame_bytes, reduction, 0, convert, 24000)) {
        mpa_decoder_free(&p->decoder);
        return 0;
    }
    MpaOutputInfo info;
    mpa_decoder_output_info(&p->decoder, &info);
    p->first_header = *header;
    p->reduction = reduction < 0 ? 0 : reduction > 2 ? 2 : reduction;
    p->convert = convert;
    p->frequency = info.sample_rate;
    p->stereo = info.channels >= 2 ? -1 : 0;
    p->bits = info.bits;
    p->out_bytes_per_frame = info.bits / 8 * info.values_per_frame;
    p->frame_bytes = frame_bytes;
    p->bitrate = bitrate;
    static const int32_t layers[4] = {-1, 3, 2, 1};
    p->layer = layers[header->layer_code & 3];
    p->needs_reinit = 0;
    p->current_frame = 0;
    p->audio_stream = nullptr;
    p->autopoll = 0;
    p->drain_count = 0;
    p->loop = 0;
    p->xing = read_xing(*header, first_frame, available);
    return 1;
}

void mp3_playback_release(Mp3Playback *p)
{
    mpa_decoder_free(&p->decoder);
    std::free(p->xing);
    p->xing = nullptr;
}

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
    // APEv2 and Lyrics3 tags end the frames as the ID3v1 tag does; a large one
    // (cover art, lyrics) read as frame data would stop the track as lost.
    int64_t trailing = mp3_trailing_tags_size(start, data_length);
    data_length -= trailing;
    // The first frame begins where the front tag ends; where it does not, the
    // bytes up to it are skipped with the tag (more tags, padding, junk).
    MpaFrameHeader probe;
    int32_t probe_rate = 0;
    if (data_length >= 4 && mpa_parse_header(start, static_cast<int32_t>(std::min<int64_t>(data_length, INT32_MAX)), &probe,
                                             &probe_rate) <= 0) {
        int64_t skipped = first_frame_offset(start, data_length);
        if (skipped > 0) {
            start += skipped;
            data_length -= skipped;
            id3v2 = static_cast<int32_t>(id3v2 + skipped);
        }
    }
    Mp3Track *t = new (std::nothrow) Mp3Track();
    if (!t)
        return nullptr;
    MpaFrameHeader header;
    int32_t bitrate = 0;
    int32_t frame_bytes = mpa_parse_header(start, static_cast<int32_t>(data_length), &header, &bitrate);
    if (!mp3_playback_setup(t, &header, frame_bytes, bitrate, start, data_length, reduction, convert)) {
        delete t;
        return nullptr;
    }
    t->refill_callback = mp3_track_refill_callback;
    t->refill_param = t;
    t->data_start = start;
    t->read_position = start;
    t->data_length = static_cast<int32_t>(data_length);
    t->id3v2_size = id3v2;
    t->id3v1_size = id3v1;
    t->trailing_tags_size = static_cast<int32_t>(trailing);
    if (t->xing && (t->xing->flags & 1))
        t->frame_count = t->xing->frame_count;
    else
        t->frame_count = t->data_length / frame_bytes;
    return t;
}

int mp3_playback_play(Mp3Playback *p, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed,
                      int32_t loop)
{
    if (p->audio_stream.load())
        return 0;
    int32_t frames = buffer_length / p->out_bytes_per_frame;
    if (frames <= 0)
        return -1;
    p->frames_per_buffer = frames;
    int32_t samples = frames * p->out_bytes_per_frame / channels_of(p) / (p->bits / 8);
    AUDIOSTREAM *stream = play_audio_stream(samples, p->bits, p->stereo ? TRUE : FALSE, p->frequency, volume, pan);
    if (!stream)
        return -1;  // nothing plays, so nothing is reported as started
    if (speed != 1000)
        adjust_sample(stream->samp, volume, pan, speed, TRUE);
    p->loop = loop;
    p->drain_count = 0;
    p->audio_stream = stream;
    // The timer goes in last, after every field the callback reads.
    if (p->autopoll)
        install_param_int(p->refill_callback, p->refill_param, p->autopoll_period);
    return 0;
}

int mp3_track_play(Mp3Track *t, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed, int32_t loop)
{
    return mp3_playback_play(t, buffer_length, volume, pan, speed, loop);
}
int mp3_track_play_normal(Mp3Track *t, int32_t buffer_length, int32_t volume, int32_t pan)
{
    return mp3_track_play(t, buffer_length, volume, pan, 1000, 0);
}

void mp3_playback_stop(Mp3Playback *p)
{
    AUDIOSTREAM *stream = p->audio_stream.exchange(nullptr);
    if (!stream)
        return;
    stop_audio_stream(stream);
    if (p->autopoll)
        remove_param_int(p->refill_callback, p->refill_param);
}

void mp3_track_stop(Mp3Track *t) { mp3_playback_stop(t); }

void mp3_playback_start_autopoll(Mp3Playback *p, int32_t period_ms)
{
    p->autopoll_period = period_ms;
    p->autopoll = -1;
    if (p->audio_stream.load())
        install_param_int(p->refill_callback, p->refill_param, period_ms);
}

void mp3_playback_stop_autopoll(Mp3Playback *p)
{
    if (!p->autopoll)
        return;
    p->autopoll = 0;
    remove_param_int(p->refill_callback, p->refill_param);
}

void mp3_track_start_autopoll(Mp3Track *t, int32_t period_ms) { mp3_playback_start_autopoll(t, period_ms); }
void mp3_track_stop_autopoll(Mp3Track *t) { mp3_playback_stop_autopoll(t); }

void mp3_track_refill_callback(void *track) { mp3_track_poll(static_cast<Mp3Track *>(track)); }

void mp3_playback_make_unsigned(const Mp3Playback *p, void *buffer)
{
    if (p->bits != 16)
        return;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    int32_t words = p->frames_per_buffer * p->out_bytes_per_frame / 4;
    for (int32_t i = 0; i < words; i++) {
        uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        w ^= 0x80008000u;
        std::memcpy(bytes + 4 * i, &w, 4);
    }
}

void mp3_track_make_unsigned(Mp3Track *t, void *buffer) { mp3_playback_make_unsigned(t, buffer); }

int mp3_playback_decode_next(Mp3Playback *p, Mp3Input *in, uint8_t *out, int32_t *produced)
{
    int32_t steps_allowed = 4 * p->frame_bytes - 1;
    int32_t steps = 0;
    bool searching = false;
    for (;;) {
        int64_t remaining = in->end - in->position;
        int64_t tag = mp3_tag_size_at(in->position, remaining, in->skip_tags);
        if (tag > 0) {
            // A tag between joined files, or at the end of one; the next frame
            // begins where it ends.
            if (tag > remaining && in->more_coming)
                return -3;
            in->position += tag < remaining ? tag : remaining;
            searching = false;
            continue;
        }
        if (remaining <= 0)
            return in->more_coming ? -3 : 0;
        if (in->more_coming) {
            // Decoding a frame that is not all there would spoil the decoder's state.
            int32_t size = frame_size_at(p, in->position, remaining);
            if (size < 0 || size > remaining)
                return -3;
        }
        if (searching && !confirmed_frame_at(p, in->position, remaining, in->skip_tags)) {
            if (steps++ >= steps_allowed)
                return -1;
            in->position++;
            continue;
        }
        MpaDecodeResult r = mpa_decode_frame(&p->decoder, in->position, static_cast<int32_t>(remaining), out);
        if (r.consumed > remaining) {
            if (in->more_coming)
                return -3;
            // A frame cut off by the end of the data (or by the ID3v1 tag) ends it.
            std::memset(out, 0, static_cast<size_t>(r.produced));
            in->position = in->end;
            return 0;
        }
        if (r.consumed > 0) {
            in->position += r.consumed;
            p->current_frame++;
            *produced = r.produced;
            return 1;
        }
        if (steps++ >= steps_allowed)
            return -1;
        in->position++;
        searching = true;
    }
}

int mp3_playback_poll(Mp3Playback *p, Mp3Input *in)
{
    in->ended = 0;
    AUDIOSTREAM *stream = p->audio_stream.load();
    if (!stream)
        return -1;
    uint8_t *buffer = static_cast<uint8_t *>(get_audio_stream_buffer(stream));
    if (!buffer)
        return 0;
    std::memset(buffer, 0, static_cast<size_t>(p->frames_per_buffer) * p->out_bytes_per_frame);
    if (p->drain_count > 0) {
        int32_t left = --p->drain_count;
        if (left > 0 || !p->loop) {
            hand_back(p, stream, buffer);
            if (left > 0)
                return 0;
            mp3_playback_stop(p);
            return 1;
        }
        // A looping track fills this buffer from its first frame again.
    }
    if (p->needs_reinit) {
        p->drain_count = 0;
        if (mp3_playback_reinit(p) != 0) {
            mp3_playback_stop(p);
            return -4;
        }
        p->needs_reinit = 0;
    }
    uint8_t *out = buffer;
    for (int32_t f = 0; f < p->frames_per_buffer; f++) {
        int32_t produced = 0;
        int result = mp3_playback_decode_next(p, in, out, &produced);
        if (result == 0)
            break;
        if (result < 0) {
            hand_back(p, stream, buffer);
            mp3_playback_stop(p);
            return result == -1 ? -2 : -3;
        }
        out += produced;
    }
    hand_back(p, stream, buffer);
    if (!in->more_coming && in->position >= in->end) {
        in->ended = -1;
        p->drain_count = 2;
    }
    return 0;
}

int mp3_track_poll(Mp3Track *t)
{
    Mp3Input in = track_input(t);
    int result = mp3_playback_poll(t, &in);
    t->read_position = in.position;
    // The end of the data, lost synchronisation and a refused decoder rewind.
    if (in.ended || result == -2 || result == -4)
        mp3_track_rewind(t);
    return result;
}

SAMPLE *mp3_track_to_sample(Mp3Track *t)
{
    int64_t size = count_frames(t) * t->out_bytes_per_frame;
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
    Mp3Input in = track_input(t);
    while (in.position < in.end && filled < size) {
        bool whole = filled + t->out_bytes_per_frame <= size;
        int32_t produced = 0;
        int result = mp3_playback_decode_next(t, &in, whole ? data + filled : frame, &produced);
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
    mp3_playback_release(t);
    delete t;
}

void mp3_track_rewind(Mp3Track *t)
{
    t->read_position = t->data_start;
    t->current_frame = 0;
    t->needs_reinit = -1;
}

namespace {

// Puts the read position at byte (kept inside the data) as the start of frame;
// the decoder starts afresh there.
void move_to_frame(Mp3Track *t, int64_t byte, int32_t frame)
{
    if (byte < 0)
        byte = 0;
    if (byte > t->data_length)
        byte = t->data_length;
    t->read_position = t->data_start + byte;
    t->current_frame = frame;
    t->needs_reinit = -1;
}

}  // namespace

void mp3_track_seek_frame(Mp3Track *t, int32_t frame)
{
    if (frame < 0 || frame >= t->frame_count)
        return;
    int32_t offset = xing_toc_byte_offset(t, frame);
    move_to_frame(t, offset >= 0 ? offset : static_cast<int64_t>(frame) * t->frame_bytes, frame);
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
    move_to_frame(t, offset >= 0 ? offset : read_offset(t) + static_cast<int64_t>(count) * t->frame_bytes,
                  static_cast<int32_t>(target));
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

int mp3_playback_reinit(Mp3Playback *p)
{
    return mpa_decoder_configure(&p->decoder, &p->first_header, p->frame_bytes, p->reduction, 0, p->convert, 24000)
               ? 0
               : -1;
}

int mp3_track_reinit(Mp3Track *t) { return mp3_playback_reinit(t); }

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
int32_t mp3_track_get_file_size(const Mp3Track *t)
{
    return t->data_length + t->id3v2_size + t->trailing_tags_size + t->id3v1_size;
}

int32_t mp3_playback_ms_per_frame(const Mp3Playback *p)
{
    double bytes_per_second = static_cast<double>(channels_of(p)) * p->bits / 8 * p->frequency;
    return static_cast<int32_t>(p->out_bytes_per_frame / bytes_per_second * 1000.0);
}

int32_t mp3_track_get_ms_per_frame(const Mp3Track *t) { return mp3_playback_ms_per_frame(t); }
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
    return xing_toc_byte_offset_in(t->xing, frame, t->data_length);
}

int32_t xing_toc_byte_offset_in(const XingVbrInfo *x, int32_t frame, int64_t length)
{
    if (!x || !(x->flags & 1) || !(x->flags & 4) || frame < 0 || frame >= x->frame_count)
        return -1;
    int64_t frames = x->frame_count;
    auto point_frame = [&](int i) { return frames * x->toc[i] / 256; };
    int i = 0;
    while (i < 100 && point_frame(i) < frame)
        i++;
    if (i == 100)
        return static_cast<int32_t>(length);
    int64_t byte_i = i * length / 100, frame_i = point_frame(i);
    int64_t byte_next = i < 99 ? (i + 1) * length / 100 : length - 1;
    int64_t frame_next = i < 99 ? point_frame(i + 1) : frames - 1;
    if (frame_next == frame_i)
        return static_cast<int32_t>(byte_i);
    return static_cast<int32_t>(byte_i + (byte_next - byte_i) * (frame - frame_i) / (frame_next - frame_i));
}
