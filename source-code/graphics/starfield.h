// The star field behind the end credits: up to 50 stars fly towards the
// viewer, each a streak of three coloured segments through the software
// perspective projection, replaced by a new random star when it passes the
// viewer or leaves the picture.
#pragma once

#include <cstdint>

struct BITMAP;

const int max_stars = 50;

struct Star {
    int32_t x = 0, y = 0, z = 0;  // x and y in -40 to 39, never 0; z in 1 to 40
};

struct StarField {
    Star stars[max_stars];
    int count = 0;
};

extern StarField star_field;

// The count from ("text", "tech", "starfield_stars"), cut to 0 to 50, and a
// random place for every live star.
void init_starfield();
// One frame onto the caller's bitmap. A key or mouse button ends the pass
// early; the remaining stars are neither moved nor drawn in that frame.
void draw_starfield(BITMAP *bitmap);
void respawn_star(int index);
void draw_star(int index, BITMAP *bitmap);
