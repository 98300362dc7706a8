/*
 * Carries out the run mode that vek_main has chosen: most runners set a screen and a pointer and
 * then open a menu page, while the test mode loads a map and runs the game loop. setup_game_mode
 * has to come before run_main_menu and run_test_mode, which set no screen themselves. The main
 * menu and the editor return to vek_main; the config, setup, test and sfd runners end the program.
 */
#include "app/runners.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/text.h"
#include "core/trace.h"
#include "editor/editor.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/pointer.h"
#include "menus/menu.h"
#include "objects/texture.h"
#include "setup/setup_shell.h"
#include "world/game.h"
#include "world/records.h"

#include <allegro.h>

#include <cstdlib>

void setup_game_mode()
{
    set_display_mode(800, 600);
    load_mouse_pointer(cat_string("other", "gamecursor"));
    targeting_picture = load_bitmap32(cat_string("other", "target"));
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
        copy_text(intro, cat_string("scenes", "introdemo"), sizeof intro);
        play_scene(intro);
    }
    open_menu("main");
}

void run_editor_mode()
{
    set_display_mode(800, 600);
    load_mouse_pointer(cat_string("other", "cursor"));
    get_texture("default");
    trace("Loaded default texture\n");
    trace("Set editor options\n");
    editor_sector = sector_list.add_new();
    Entity *entity = editor_sector->entities.add_new();
    entity->entity_type = 0;
    // The editor's document is also the model of an ordinary entity in a sector of its own, so
    // editor_document and entity->model are one object.
    editor_document = new EditorDocument;
    entity->model = editor_document;
    if (load_file_name[0]) {
        tracef("Loading: %s\n", load_file_name);
        editor_document->load_object(load_file_name, "");
        // 11 is the id of run_editor in the menu command table; it is left pending before the
        // "edit" page opens.
        pending_menu_command = 11;
    } else {
        trace("Created a new object\n");
    }
    copy_text(object_browser_key, "objects", sizeof object_browser_key);
    trace("Ready to roll\n");
    open_menu("edit");
}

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

void run_test_mode()
{
    load_map("test", false);
    run_game_loop();
    exit_program();
}

void run_sfd_mode()
{
    set_display_mode(800, 600);
    load_mouse_pointer(cat_string("other", "gamecursor"));
    open_menu("sfd");
    quiet_end();
}
