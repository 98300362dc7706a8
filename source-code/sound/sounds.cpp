#include "sound/sounds.h"

void free_all_sounds() {}

SoundClip *get_sound(const char *) { return nullptr; }
