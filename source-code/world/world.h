// What the engine's spine needs of the world and the game: the lists freed at
// shutdown, the running game saved at exit, and the map's action texts.
#pragma once

#include "world/game.h"

struct BITMAP;

extern BITMAP *infobar_picture;

// Destroys every record of the sector, texture, sprite, weapon and map-event lists
// (entity types live for the whole run).
void free_world_lists();
// Frees the three action texts the last map load kept.
void free_map_action_texts();
