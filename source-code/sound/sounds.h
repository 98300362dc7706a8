// Sounds, music and CD audio played by catalogue name.
#pragma once

void free_all_sounds();

struct SoundClip;

// The clip of ("sound", name), loaded into the cache on first use; null when
// the name has no sound.
SoundClip *get_sound(const char *name);
