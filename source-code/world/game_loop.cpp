#include "world/game_loop.h"

#include "world/game.h"
#include "world/records.h"

void check_events() {}
void update_all_entities() {}
void play_ambient_sound() {}
void purge_the_dead() {}
void load_infobar(int) {}
void draw_infobar() {}
void draw_debug_messages(int, int, int) {}
void show_database_over_game(int, int) {}
