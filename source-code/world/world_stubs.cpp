#include "world/world.h"

BITMAP *infobar_picture = nullptr;
bool game_in_progress = false;

void free_map_action_texts() {}
void save_game(const char *name) {}
