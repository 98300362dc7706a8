// Fed MP3 streams: MPEG audio that its user hands over in blocks instead of a
// whole image, played through one of the library's audio streams like a track.
//
// The user asks for the buffer to fill next (mp3_feed_get_buffer), fills it and
// hands it back, as long as one is asked for: the feed asks until it holds what
// one refill can take, so a refill finds the data short (-3, which stops the
// stream) only when the feeding has fallen behind. While autopoll is on and the
// feed plays, the caller's thread feeds and calls nothing else but
// mp3_feed_stop_autopoll, which comes before mp3_feed_stop and mp3_feed_destroy.
// Yes and no are answered with -1 and 0.
#pragma once

#include "codecs/mp3_track.h"

#include <mutex>

struct Mp3Feed : Mp3Playback {
    uint8_t *input[2];           // the blocks the user fills, block length bytes each
    uint8_t *merge;              // the data not yet decoded, blocks one after the other
    int32_t block_length;        // the length of the first block
    int32_t merge_capacity;
    int32_t next_input;          // the input buffer named next
    int32_t held;                // bytes of data in the merge buffer
    int32_t read_offset;         // where the next frame is decoded from, in the merge buffer
    int32_t complete;            // -1 once the final block is in
    int32_t first_frame_offset;  // where the first frame stood in the first block
    int32_t largest_frame;       // the most bytes one frame of the stream can take
    std::mutex lock;             // feeding against refills on the timer thread
};

// A feed from its first block, which the first frame is searched for anywhere
// in; complete says the block is all the data. Null when no frame is found or
// the decoder refuses it.
Mp3Feed *mp3_feed_create(const void *block, int32_t length, int32_t complete, int32_t reduction, int32_t convert);
// The buffer to fill next (block length bytes), or null when no block is wanted
// or the data is complete.
void *mp3_feed_get_buffer(Mp3Feed *feed);
// Hands the filled buffer back: count -1 while more data follows, else the byte
// count of the final block.
void mp3_feed_release_buffer(Mp3Feed *feed, int32_t count);
// One stream refill: 0 refilled or nothing to do, 1 finished, -1 not playing,
// -2 synchronisation lost, -3 the data ran out while more is expected, -4 the
// decoder refused to re-initialise. The last three stop the stream.
int mp3_feed_poll(Mp3Feed *feed);
// Where the user should go on feeding from (counted from the start of the fed
// data) to play from a frame or time; total length is the length of all the
// data. Nothing moves. -1 outside the stream.
int32_t mp3_feed_seek_frame(const Mp3Feed *feed, int32_t frame, int32_t total_length);
int32_t mp3_feed_seek_ms(const Mp3Feed *feed, int32_t ms, int32_t total_length);
int32_t mp3_feed_seek_secs(const Mp3Feed *feed, int32_t seconds, int32_t total_length);
// 0 started or already playing, -1 buffer shorter than one frame's output, no
// memory to hold one refill's data, or no audio stream from the library. A feed
// never loops.
int mp3_feed_play(Mp3Feed *feed, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed);
void mp3_feed_stop(Mp3Feed *feed);
void mp3_feed_start_autopoll(Mp3Feed *feed, int32_t period_ms);
void mp3_feed_stop_autopoll(Mp3Feed *feed);
void mp3_feed_refill_callback(void *feed);
void mp3_feed_destroy(Mp3Feed *feed);
