#include "sound/sounds.h"

void free_all_sounds() {}
