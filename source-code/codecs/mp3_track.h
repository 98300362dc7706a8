// MP3 tracks: MPEG audio (Layers I, II and III) that the caller holds whole in
// memory, streamed through one of the library's audio streams (refilled by a
// library timer when autopoll is on) or decoded at once into a library sample.
//
// A track keeps pointers into the caller's file image and never copies it: the
// image must outlive the track. With autopoll on and the track playing, the
// caller touches nothing of the track but mp3_track_stop_autopoll, and stops
// autopoll before mp3_track_stop, mp3_track_destroy or mp3_track_to_sample.
// Yes and no are answered with -1 and 0.
#pragma once

#include "codecs/mpa_decoder.h"

#include <atomic>
#include <cstdint>

struct AUDIOSTREAM;
struct SAMPLE;

struct XingVbrInfo {
    int32_t flags;  // 1 frame count, 2 byte count, 4 table of contents, 8 VBR scale
    int32_t frame_count;
    int32_t byte_count;
    int32_t vbr_scale;  // -1 when absent
    uint8_t toc[100];
};

// What tracks and fed streams share: the decoder configured from the first
// frame, the output layout, and the library stream with its refill timer.
struct Mp3Playback {
    MpaDecoder decoder;
    MpaFrameHeader first_header;
    XingVbrInfo *xing;
    int32_t needs_reinit;  // -1 after a rewind or seek
    int32_t reduction;
    int32_t convert;
    int32_t out_bytes_per_frame;
    int32_t frame_bytes;  // first frame, without padding
    int32_t bitrate;      // bits per second
    int32_t layer;        // 1, 2 or 3; -1 for the reserved code
    int32_t frame_count;
    int32_t current_frame;
    // Shared with the library's timer thread.
    std::atomic<AUDIOSTREAM *> audio_stream;
    int32_t frequency;
    int32_t stereo;  // -1 two channels, 0 one
    int32_t bits;
    std::atomic<int32_t> loop;
    int32_t frames_per_buffer;
    std::atomic<int32_t> autopoll;
    int32_t autopoll_period;
    std::atomic<int32_t> drain_count;
    // The holder's timer callback and the parameter it is installed with.
    void (*refill_callback)(void *);
    void *refill_param;
};

struct Mp3Track : Mp3Playback {
    const uint8_t *data_start;     // first byte after the ID3v2 tag
    const uint8_t *read_position;  // where the next frame is decoded from
    int32_t data_length;           // the image less the tags at both ends
    int32_t id3v2_size;
    int32_t id3v1_size;
    int32_t trailing_tags_size;  // APEv2 and Lyrics3 tags before the ID3v1 tag
};

Mp3Track *mp3_track_create(const void *image, int32_t length);
Mp3Track *mp3_track_create_ex(const void *image, int32_t length, int32_t reduction, int32_t convert);
// 0 started or already playing, -1 buffer shorter than one frame's output or no
// audio stream from the library. Speed 1000 is normal speed.
int mp3_track_play(Mp3Track *track, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed, int32_t loop);
int mp3_track_play_normal(Mp3Track *track, int32_t buffer_length, int32_t volume, int32_t pan);
void mp3_track_stop(Mp3Track *track);
void mp3_track_start_autopoll(Mp3Track *track, int32_t period_ms);
void mp3_track_stop_autopoll(Mp3Track *track);
// One stream refill: 0 refilled or nothing to do, 1 finished, -1 not playing,
// -2 synchronisation lost, -4 the decoder refused to re-initialise.
int mp3_track_poll(Mp3Track *track);
void mp3_track_refill_callback(void *track);
// The whole track as an unsigned library sample, or null.
SAMPLE *mp3_track_to_sample(Mp3Track *track);
void mp3_track_destroy(Mp3Track *track);

void mp3_track_rewind(Mp3Track *track);
void mp3_track_seek_frame(Mp3Track *track, int32_t frame);
void mp3_track_seek_ms(Mp3Track *track, int32_t ms);
void mp3_track_seek_secs(Mp3Track *track, int32_t seconds);
void mp3_track_seek_byte(Mp3Track *track, int32_t byte);
void mp3_track_skip_frames(Mp3Track *track, int32_t count);
void mp3_track_skip_ms(Mp3Track *track, int32_t ms);
void mp3_track_skip_secs(Mp3Track *track, int32_t seconds);
void mp3_track_skip_bytes(Mp3Track *track, int32_t bytes);
int mp3_track_reinit(Mp3Track *track);
void mp3_track_make_unsigned(Mp3Track *track, void *buffer);

int32_t mp3_track_get_frame(const Mp3Track *track);
int32_t mp3_track_get_pos_ms(const Mp3Track *track);
int32_t mp3_track_get_pos_secs(const Mp3Track *track);
int32_t mp3_track_get_frame_count(const Mp3Track *track);
int32_t mp3_track_get_byte_pos(const Mp3Track *track);
int32_t mp3_track_get_length_ms(const Mp3Track *track);
int32_t mp3_track_get_length_secs(const Mp3Track *track);
int32_t mp3_track_get_file_size(const Mp3Track *track);
int32_t mp3_track_get_ms_per_frame(const Mp3Track *track);
int32_t mp3_track_get_bytes_per_sec(const Mp3Track *track);
int32_t mp3_track_get_bitrate(const Mp3Track *track);
int32_t mp3_track_get_layer(const Mp3Track *track);
int32_t mp3_track_get_bits(const Mp3Track *track);
int32_t mp3_track_get_frequency(const Mp3Track *track);
int32_t mp3_track_is_stereo(const Mp3Track *track);
void mp3_track_adjust(Mp3Track *track, int32_t volume, int32_t pan, int32_t speed, int32_t loop);
void *mp3_track_get_output_buffer(Mp3Track *track, int32_t *size);
int32_t mp3_track_is_playing(const Mp3Track *track);
int32_t mp3_track_is_looping(const Mp3Track *track);
void mp3_track_set_loop(Mp3Track *track, int32_t loop);
AUDIOSTREAM *mp3_track_get_audio_stream(const Mp3Track *track);
// Byte offset of a frame from the Xing table of contents; -1 when unusable.
int32_t xing_toc_byte_offset(const Mp3Track *track, int32_t frame);

// Shared by tracks and fed streams.

// Where a refill takes its frames from: the data from position up to end.
struct Mp3Input {
    const uint8_t *position;
    const uint8_t *end;
    int32_t more_coming;  // -1: fed data not yet complete, so running short is not its end
    int32_t skip_tags;    // Mp3TagKinds stepped over wherever they stand
    int32_t ended;        // -1 after a refill that reached the end of the data
};

// Configures the decoder from the first frame's header and fills the output
// fields and the Xing record (looked for in the available bytes of the frame).
// 0 when the decoder refuses; nothing is then left allocated.
int mp3_playback_setup(Mp3Playback *p, const MpaFrameHeader *header, int32_t frame_bytes, int32_t bitrate,
                       const uint8_t *first_frame, int64_t available, int32_t reduction, int32_t convert);
// Frees the equalizer block and the Xing record.
void mp3_playback_release(Mp3Playback *p);
int mp3_playback_play(Mp3Playback *p, int32_t buffer_length, int32_t volume, int32_t pan, int32_t speed,
                      int32_t loop);
void mp3_playback_stop(Mp3Playback *p);
void mp3_playback_start_autopoll(Mp3Playback *p, int32_t period_ms);
void mp3_playback_stop_autopoll(Mp3Playback *p);
// One stream refill from input: as mp3_track_poll, and -3 when data that is
// still coming runs short (the stream is then stopped). Rewinding is the holder's.
int mp3_playback_poll(Mp3Playback *p, Mp3Input *input);
// Decodes the next frame of input into out: 1 decoded, 0 the data ended, -1
// synchronisation lost, -3 the data ran short while more is coming.
int mp3_playback_decode_next(Mp3Playback *p, Mp3Input *input, uint8_t *out, int32_t *produced);
int mp3_playback_reinit(Mp3Playback *p);
void mp3_playback_make_unsigned(const Mp3Playback *p, void *buffer);
int32_t mp3_playback_ms_per_frame(const Mp3Playback *p);
// The table-of-contents offset of a frame in data of the given length; -1 when unusable.
int32_t xing_toc_byte_offset_in(const XingVbrInfo *xing, int32_t frame, int64_t length);
