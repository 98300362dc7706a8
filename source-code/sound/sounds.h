// Sounds, music and CD tracks played by catalogue name: ("sound", name) gives a
// file, and its extension decides how it plays. Loaded clips are kept in a
// 400-slot cache, reused by path.
#pragma once

#include <cstdint>

struct SAMPLE;
struct MIDI;
struct Mp3Track;

enum SoundKind {
    sound_kind_none = -1,
    sound_wave = 0,    // wav, and MP3 decoded whole at load
    sound_mp3_stream = 1,
    sound_midi = 2,
    sound_cd_track = 3,
};

const int sound_cache_slots = 400;

struct SoundClip {
    // The catalogue value with its separators converted; a first capital is
    // lowered (it marks a looping sound), so comparisons see one spelling.
    char path[512] = "";
    // The file as named, opened through the data-path function.
    char file_path[512] = "";
    int kind = sound_kind_none;
    SAMPLE *sample = nullptr;
    MIDI *midi = nullptr;
    int32_t cd_track = 1;
    Mp3Track *mp3 = nullptr;
    unsigned char *mp3_image = nullptr;  // the track points into it: freed after the track
    uint8_t loop = 0;

    bool load();
    int play();
    void stop();
    void release();
};

extern SoundClip *sound_cache[sound_cache_slots];

// Sound settings read at start-up: the drivers installed (-1 autodetect, 0
// none), the CD volume and the MP3 streaming buffers.
extern int32_t digital_sound_driver, midi_sound_driver;
extern int32_t cd_volume, mp3_buffer_size, mp3_refill_time;
extern int32_t cd_current_track;

int play_sound(const char *name);
void stop_sound(const char *name);
// The clip of ("sound", name), loaded into the cache on first use; null when
// the name has no sound.
SoundClip *get_sound(const char *name);
int play_sound_file(const char *path);
// Stops the clip of that path; the empty path stops every cached clip.
void stop_sound_file(const char *path);
SoundClip *find_or_load_sound(const char *path);
void free_all_sounds();

// The 2,000 ms timer that restarts the CD track when it has stopped.
void cd_replay_tick();
