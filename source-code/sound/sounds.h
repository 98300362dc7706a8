// Sounds, music and CD audio played by catalogue name.
#pragma once

void free_all_sounds();
