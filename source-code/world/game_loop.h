// The pieces of the game loop: simulation steps, the infobar, debug messages.
#pragma once

void check_events();
void update_all_entities();
void play_ambient_sound();
void purge_the_dead();

// The infobar of a map type at the current infobar size; draw_infobar shows it.
void load_infobar(int map_type);
void draw_infobar();
void draw_debug_messages(int x, int y, int n);

// The hypertext database over the running game, centred on a w x h screen.
void show_database_over_game(int w, int h);
