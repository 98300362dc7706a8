// Movie playback for the scene chain: FLI animations through the library's FLI
// player and MPEG-1 video streams through the engine's decoder. Both fill the
// screen, start their companion sounds, and end early on a key or a button.
#pragma once

#include <string>

void play_fli(const char *path);
void play_mpeg(const char *path);

// Where a picture of image_w x image_h is shown on the screen: as large as fits,
// keeping its shape, centred.
void movie_fit(int image_w, int image_h, int screen_w, int screen_h, int &x, int &y, int &w, int &h);

// The pacing of MPEG playback: the lag after a frame that took elapsed_ms of a
// period_ms period; a positive lag is slept off and becomes 0. A frame is shown
// only while the lag is 0 or more.
int movie_lag_after(int lag, int period_ms, int elapsed_ms);

// Why an FLI or FLC file (a host path) must not reach the library's player, or
// null: its header, or a frame or chunk size that reaches past the file.
const char *fli_refusal(const std::string &host);
