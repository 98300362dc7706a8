/*
 * Starts the run modes: each runner readies what its mode needs and hands control to a menu, the
 * game loop or the setup utility. setup_game_mode and run_main_menu can return to their caller,
 * while the other modes end the program themselves, each by its own kind of exit.
 */
#include "core/engine.h"

#include "core/catalogue.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "menus/menu.h"
#include "setup/setup_shell.h"
#include "world/game.h"

#include <allegro.h>

#include <cstdlib>

// Null until setup_game_mode has loaded it.
BITMAP *targeting_picture = nullptr;
Vertex3D skybox_corners[8];
Polygon3D skybox_faces[6];

// Builds a cube reaching 1,000,000 units from the origin along each axis. Faces point into
// skybox_corners, so moving a corner moves each face that shares it. Face 0 uses corners 0 to 3,
// the side at positive z.
void build_skybox()
{
    const float r = 1000000.0f;
    const float corners[8][3] = {{-r, r, r},  {r, r, r},  {r, -r, r},  {-r, -r, r},
                                 {-r, r, -r}, {r, r, -r}, {r, -r, -r}, {-r, -r, -r}};
    const int faces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {2, 6, 7, 3}};
    for (int i = 0; i < 8; i++)
        skybox_corners[i].set(corners[i][0], corners[i][1], corners[i][2]);
    for (int f = 0; f < 6; f++) {
        Polygon3D &face = skybox_faces[f];
        Texture *texture = face.texture;  // set by the map loader; kept across rebuilds
        face = Polygon3D();
        for (int c = 0; c < 4; c++)
            face.corners[c] = &skybox_corners[faces[f][c]];
        face.u[0] = 0, face.v[0] = 0;
        face.u[1] = 1, face.v[1] = 0;
        face.u[2] = 1, face.v[2] = 1;
        face.u[3] = 0, face.v[3] = 1;
        face.texture = texture;
    }
}

void setup_game_mode()
{
    set_display_mode(800, 600);
    load_mouse_pointer(cat_string("other", "gamecursor"));
    targeting_picture = load_bitmap32(cat_string("other", "target"));
    // fatal_error does not return, so apply_colour_key is never given a null picture.
    if (!targeting_picture)
        fatal_error("Targeting pic missing");
    apply_colour_key(targeting_picture);
    build_skybox();
}

void run_main_menu()
{
    if (cat_int("text", "general", "disable_demo") == 0) {
        current_scene = -2;
        char intro[512];
        // play_scene gets a local copy, so the name does not depend on how long cat_string's
        // result lasts.
        copy_text(intro, cat_string("scenes", "introdemo"), sizeof intro);
        play_scene(intro);
    }
    open_menu("main");
}

void run_editor_mode() { missing_subsystem("model editor"); }

// The program ends as soon as open_menu returns, by the end that skips the exit screen and save.
void run_config_mode()
{
    set_display_mode(320, 200);
    load_mouse_pointer(cat_string("other", "gamecursor"));
    open_menu("config1");
    quiet_end();
}

// The utility runs before any engine initialisation; whatever it answers, the
// library is shut down and the program ends.
void run_setup_mode()
{
    run_setup_utility();
    allegro_exit();
    std::exit(1);
}

// Ends through exit_program once the loop returns, so the exit screen and save steps run if
// registered.
void run_test_mode()
{
    load_map("test", false);
    run_game_loop();
    exit_program();
}

void run_sfd_mode() { missing_subsystem("database browser"); }
