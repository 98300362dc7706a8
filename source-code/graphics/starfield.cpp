/*
 * Animates stars flying towards the viewer. init_starfield must run first to set the count and the
 * places; draw_starfield then moves each star one step nearer per frame and lets draw_star project
 * and draw it. A star that is used up gets a new random place in the same slot, so the count stays
 * constant.
 */
#include "graphics/starfield.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "platform/input.h"
#include "platform/window_close.h"

#include <allegro.h>

StarField star_field;

void init_starfield()
{
    int count = cat_int("text", "tech", "starfield_stars");
    star_field.count = count < 0 ? 0 : count > max_stars ? max_stars : count;
    for (int i = 0; i < star_field.count; i++)
        respawn_star(i);
}

void respawn_star(int index)
{
    Star &star = star_field.stars[index];
    star.x = random_int(80) - 40;
    star.y = random_int(80) - 40;
    star.z = random_int(40);
    // The draw can give 0, which is replaced in all three: x and y become 1, and a depth of 0
    // becomes the farthest, 40.
    if (star.x == 0)
        star.x = 1;
    if (star.y == 0)
        star.y = 1;
    if (star.z == 0)
        star.z = 40;
}

void draw_starfield(BITMAP *bitmap)
{
    end_if_window_closed();
    clear_to_colour(bitmap, make_colour(0, 0, 0, 255));
    for (int i = 0; i < star_field.count; i++) {
        if (input_mouse_b() || input_keypressed())
            return;
        Star &star = star_field.stars[i];
        star.z--;
        if (star.z < 1)
            respawn_star(i);
        draw_star(i, bitmap);
    }
}

void draw_star(int index, BITMAP *bitmap)
{
    const Star &star = star_field.stars[index];
    float x = static_cast<float>(star.x), y = static_cast<float>(star.y);
    int w = bitmap->w, h = bitmap->h;
    // Neighbouring segments share an end: at depth 10 red spans 30 to 50, green 20 to 30 and blue
    // 15 to 20, so the streak has no gaps.
    auto segment = [&](int near_depth, int far_depth, int colour) {
        float x1, y1, x2, y2;
        project_point(x1, y1, x, y, static_cast<float>(star.z + near_depth), w, h);
        project_point(x2, y2, x, y, static_cast<float>(star.z + far_depth), w, h);
        draw_line(bitmap, static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2), static_cast<int>(y2),
                  colour);
    };
    begin_2d();
    segment(20, 40, make_colour(255, 0, 0, 255));
    segment(10, 20, make_colour(0, 255, 0, 255));
    segment(5, 10, make_colour(0, 0, 255, 255));
    end_2d();

    float near_x, near_y;
    // Tested after drawing, so the star's last streak still shows before its slot is reused.
    project_point(near_x, near_y, x, y, static_cast<float>(star.z + 5), w, h);
    if (near_x < 0 || near_y < 0 || near_x > screen_width() || near_y > screen_height())
        respawn_star(index);
}
