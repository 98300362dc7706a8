// Fed MP3 streams: blocks merged into one run of data that the track's refill
// decodes from, frames crossing block boundaries included.
#include "codecs/mp3_feed.h"
#include "codecs/mp3_tags.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// What the feed must hold ahead of the read position for a refill of the given
// frames, with room for one search over damaged data (as far as a track searches)
// and one tag between fed files; never less than one block.
int64_t need_for(const Mp3Feed *f, int64_t frames)
{
    int64_t need = frames * f->largest_frame + 4 * static_cast<int64_t>(f->frame_bytes) + 128;
    return need > f->block_length ? need : f->block_length;
}

bool wants_block(const Mp3Feed *f)
{
    int64_t frames = f->frames_per_buffer > 0 ? f->frames_per_buffer : 1;
    return !f->complete && f->held - f->read_offset <= need_for(f, frames);
}

// Frames may grow to the top bit rate of the stream's version and rate, whatever
// their channel count; free format keeps the first frame's size. Padding included.
int32_t largest_frame_of(const Mp3Feed *f, const uint8_t *first)
{
    int32_t largest = f->frame_bytes;
    for (int index = 1; index < 15 && f->first_header.bitrate_index != 0; index++)
        for (int mode : {0, 3}) {
            const uint8_t b[4] = {first[0], first[1], static_cast<uint8_t>((first[2] & 0x0F) | (index << 4)),
                                  static_cast<uint8_t>((first[3] & 0x3F) | (mode << 6))};
            int32_t size = mpa_stream_frame_bytes(&f->first_header, f->frame_bytes, b, 4);
            if (size > largest)
                largest = size;
        }
    return largest + 4;
}

// Makes the merge buffer hold a refill of the given frames with one more block
// after it; the data not yet decoded moves to its front.
bool make_room(Mp3Feed *f, int64_t frames)
{
    int64_t capacity = need_for(f, frames) + f->block_length;
    if (capacity > 0x7FFFFFFF)
        return false;
    if (capacity <= f->merge_capacity)
        return true;
    uint8_t *grown = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(capacity)));
    if (!grown)
        return false;
    int32_t unread = f->held - f->read_offset;
    if (unread > 0)
        std::memcpy(grown, f->merge + f->read_offset, static_cast<size_t>(unread));
    std::free(f->merge);
    f->merge = grown;
    f->merge_capacity = static_cast<int32_t>(capacity);
    f->held = unread;
    f->read_offset = 0;
    return true;
}

}  // namespace

Mp3Feed *mp3_feed_create(const void *block, int32_t length, int32_t complete, int32_t reduction, int32_t convert)
{
    if (!block || length <= 0)
        return nullptr;
    const uint8_t *bytes = static_cast<const uint8_t *>(block);
    MpaFrameHeader header;
    int32_t bitrate = 0, offset = 0;
    // A sync search, unlike a track: a fed stream may start anywhere.
    int32_t frame_bytes = mpa_find_frame(bytes, length, &header, &bitrate, &offset);
    if (frame_bytes <= 0)
        return nullptr;
    Mp3Feed *f = new (std::nothrow) Mp3Feed();
    if (!f)
        return nullptr;
    if (!mp3_playback_setup(f, &header, frame_bytes, bitrate, bytes + offset, length - offset, reduction, convert)) {
        delete f;
        return nullptr;
    }
    f->refill_callback = mp3_feed_refill_callback;
    f->refill_param = f;
    f->frame_count = f->xing && (f->xing->flags & 1) ? f->xing->frame_count : -1;
    f->block_length = length;
    f->first_frame_offset = offset;
    f->largest_frame = largest_frame_of(f, bytes + offset);
    f->complete = complete ? -1 : 0;
    f->input[0] = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length)));
    f->input[1] = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length)));
    if (!f->input[0] || !f->input[1] || !make_room(f, 1)) {
        mp3_feed_destroy(f);
        return nullptr;
    }
    std::memcpy(f->merge, bytes, static_cast<size_t>(length));
    f->held = length;
    f->read_offset = offset;
    return f;
}

void *mp3_feed_get_buffer(Mp3Feed *f)
{
    std::lock_guard<std::mutex> hold(f->lock);
    return wants_block(f) ? f->input[f->next_input] : nullptr;
}

void mp3_feed_release_buffer(Mp3Feed *f, int32_t count)
{
    std::lock_guard<std::mutex> hold(f->lock);
    if (!wants_block(f))
        return;
    int32_t bytes = count < 0 || count > f->block_length ? f->block_length : count;
    if (f->held + static_cast<int64_t>(bytes) > f->merge_capacity) {
        int32_t unread = f->held - f->read_offset;
        std::memmove(f->merge, f->merge + f->read_offset, static_cast<size_t>(unread));
        f->held = unread;
        f->read_offset = 0;
    }
    std::memcpy(f->merge + f->held, f->input[f->next_input], static_cast<size_t>(bytes));
    f->held += bytes;
    f->next_input ^= 1;
    if (count >= 0)
        f->complete = -1;
}

int mp3_feed_poll(Mp3Feed *f)
{
    std::lock_guard<std::mutex> hold(f->lock);
    Mp3Input in = {f->merge + f->read_offset, f->merge + f->held, f->complete ? 0 : -1, mp3_tags_id3v1, 0};
    int result = mp3_playback_poll(f, &in);
    f->read_offset = static_cast<int32_t>(in.position - f->merge);
    return result;
}

int32_t mp3_feed_seek_frame(const Mp3Feed *f, int32_t frame, int32_t total_length)
{
    int64_t length = static_cast<int64_t>(total_length) - f->first_frame_offset;
    if (length <= 0 || frame < 0)
        return -1;
    int64_t frames = f->frame_count >= 0 ? f->frame_count : length / f->frame_bytes;
    if (frame >= frames)
        return -1;
    int32_t toc = xing_toc_byte_offset_in(f->xing, frame, length);
    int64_t byte = toc >= 0 ? toc : static_cast<int64_t>(frame) * f->frame_bytes;
    if (byte > length)
        byte = length;
    return static_cast<int32_t>(f->first_frame_offset + byte);
}

int32_t mp3_feed_seek_ms(const Mp3Feed *f, int32_t ms, int32_t total_length)
{
    int32_t per_frame = mp3_playback_ms_per_frame(f);
    return per_frame > 0 ? mp3_feed_seek_frame(f, ms / per_frame, total_length) : -1;
}

int32_t mp3_feed_seek_secs(const Mp3Feed *f, int32_t seconds, int32_t total_length)
{
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    if (ms > 0x7FFFFFFF || ms < 0)
        return -1;
    return mp3_feed_seek_ms(f, static_cast<int32_t>(ms), total_length);
}

int mp3_feed_play(Mp3Feed *f, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed)
{
    if (f->audio_stream.load())
        return 0;
    int32_t frames = buffer_length / f->out_bytes_per_frame;
    if (frames <= 0)
        return -1;
    {
        std::lock_guard<std::mutex> hold(f->lock);
        if (!make_room(f, frames))
            return -1;
    }
    return mp3_playback_play(f, buffer_length, volume, pan, speed, 0);
}

void mp3_feed_stop(Mp3Feed *f) { mp3_playback_stop(f); }
void mp3_feed_start_autopoll(Mp3Feed *f, int32_t period_ms) { mp3_playback_start_autopoll(f, period_ms); }
void mp3_feed_stop_autopoll(Mp3Feed *f) { mp3_playback_stop_autopoll(f); }
void mp3_feed_refill_callback(void *feed) { mp3_feed_poll(static_cast<Mp3Feed *>(feed)); }

void mp3_feed_destroy(Mp3Feed *f)
{
    if (!f)
        return;
    mp3_feed_stop(f);
    std::free(f->input[0]);
    std::free(f->input[1]);
    std::free(f->merge);
    mp3_playback_release(f);
    delete f;
}
