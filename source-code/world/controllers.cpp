#include "world/records.h"

// The player's controller reads the mouse and keyboard and commands the camera
// entity; it is filled in with the entity simulation.
void PlayerController::think(Entity *) {}
