// The pieces of the game loop: simulation steps, the infobar, debug messages.
#pragma once

// One frame's picture: skybox, the camera's sector, the overlays (not presented).
void draw_game_frame();
// One frame's simulation: the map events, every live entity, the ambient sounds.
void simulate_frame();
void check_events();
void update_all_entities();
void play_ambient_sound();
void purge_the_dead();

// The infobar of a map type at the current infobar size; draw_infobar shows it.
void load_infobar(int map_type);
void draw_infobar();
void draw_debug_messages(int x, int y, int n);
int infobar_hotspot_count();
void infobar_hotspot(int i, int &x, int &y);
int debug_message_count();
// A stored message, 0 the newest.
const char *debug_message(int newest_back);
// The frame limiter: how long to rest after a frame of elapsed_ms, and a
// measured frame's length in seconds (a frame of 0 ms counts as 1 ms).
int frame_wait_ms(int elapsed_ms);
float frame_seconds(int measured_ms);

// The hypertext database over the running game, centred on a w x h screen.
void show_database_over_game(int w, int h);
