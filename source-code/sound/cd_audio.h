// CD audio through the command interpreter of platform/mci.h. Results are 0 or
// -1 unless an operation says otherwise. Safe to call from the library's timer
// thread and the main thread at once.
#pragma once

int cdaudio_command(const char *format, ...) __attribute__((format(printf, 1, 2)));
int cdaudio_open();
int cdaudio_close();
int cdaudio_stop();
const char *cdaudio_track_length(unsigned track);  // the interpreter's answer; copy it
int cdaudio_play_track(unsigned track);
int cdaudio_play_range(unsigned first, unsigned last);
int cdaudio_play_from(unsigned track);
int cdaudio_current_track();  // 0 when nothing plays or on an error
int cdaudio_pause();
int cdaudio_resume();
int cdaudio_is_paused();
int cdaudio_track_count(int *first, int *last);
int cdaudio_is_audio_track(unsigned track);
void cdaudio_get_volume(int *left, int *right);
void cdaudio_set_volume(int left, int right);
int cdaudio_open_door();
int cdaudio_close_door();
// The last error's text, for diagnostics.
const char *cdaudio_last_error();
