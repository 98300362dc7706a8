/*
 * Defines the shared state of the loaded map, with the values it holds before any map, controller
 * or loop changes it.
 */
#include "world/game.h"

#include "core/engine.h"
#include "world/records.h"

Entity *camera_entity = nullptr;
Entity *target_entity = nullptr;
int32_t map_type = 0;
int32_t current_scene = 0;
uint8_t map_won = 0, map_lost = 0, leave_requested = 0;
uint8_t crosshair_on = 1;
int32_t infobar_size = 1;
char map_music[512] = "";
uint8_t skybox_on = 0;
int32_t mixing_start = 0, mixing_end = 0, mixing_likeliness = 0;
BITMAP *targeting_picture = nullptr;

