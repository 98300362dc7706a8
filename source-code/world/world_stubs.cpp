/*
 * Defines a null info bar picture and an empty action-text release.
 */
#include "world/world.h"

BITMAP *infobar_picture = nullptr;

void free_map_action_texts() {}
