// The game: the loaded map's state, the game loop, the scene chain, maps and
// saved games. The menus start and continue games through these.
#pragma once

#include <cstdint>

struct BITMAP;
struct Entity;

extern Entity *camera_entity;
extern Entity *target_entity;
extern int32_t map_type;          // 0 space battle, 1 first person
extern int32_t current_scene;     // -2 during the intro: the chain does not go on
extern uint8_t map_won, map_lost, leave_requested;
extern uint8_t crosshair_on;
extern int32_t infobar_size;      // -1 none, 0 full, 1 mini
extern char map_music[512];
extern uint8_t skybox_on;
extern int32_t mixing_start, mixing_end, mixing_likeliness;
// The crosshair picture of the game's screen, loaded by the game set-up.
extern BITMAP *targeting_picture;

// Maps and saved games.
void clear_level();
void load_map(const char *name, bool from_saves);
// Writes the running world as the saved game of that name; false (after a
// message) when the name cannot be one.
bool save_game(const char *name);
// Why a name cannot be a saved game, or null.
const char *save_name_refusal(const char *name);

// The game loop plays the loaded map until ESC, a win or a loss.
void run_game_loop();
// The scene chain: go on from scene n; play one scene file.
void next_scene(int n);
void play_scene(const char *file);
void show_briefing(const char *file);
void show_credits();

void add_debug_message(const char *text);
