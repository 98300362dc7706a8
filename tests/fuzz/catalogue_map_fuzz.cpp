// fuzz-sources: core/*.cpp platform/*.cpp codecs/*.cpp graphics/*.cpp sound/*.cpp objects/*.cpp world/*.cpp menus/*.cpp editor/*.cpp
// fuzz-libs: allegro allegrogl loadpng gl glu libpng zlib
// The catalogue reader and the map reader on arbitrary text: the input is a map
// file, and what follows a line "--" in it is a second file the map may include
// (dr_0_include = data\maps\inc.txt). The map is loaded from a small data tree,
// as a scene or as a saved game, and played for a few frames on a memory
// screen. A fatal end is one of the answers a map may get: the end steps throw
// it back here. No input may crash, hang or touch memory it does not own.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/image_loaders.h"
#include "sound/sounds.h"
#include "world/game.h"
#include "world/game_loop.h"
#include "world/records.h"
#include "world/world.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }

namespace {

struct EndOfRun {};

void end_here() { throw EndOfRun(); }
void quiet_fault(const char *, const char *) {}

void write(const std::string &path, const std::string &text)
{
    std::string folder = path.substr(0, path.rfind('/'));
    std::string command = "mkdir -p '" + folder + "'";
    if (std::system(command.c_str()) != 0)
        std::abort();
    std::ofstream(path, std::ios::binary) << text;
}

void picture(const std::string &path, int w, int h, int r, int g, int b)
{
    write(path, "");
    BITMAP *bitmap = create_bitmap_ex(32, w, h);
    clear_to_color(bitmap, makeacol32(r, g, b, 255));
    save_bitmap(path.c_str(), bitmap, nullptr);
    destroy_bitmap(bitmap);
}

// The tree every input is loaded in, made once under the working folder (the
// fuzzer's own: it reads and writes its corpus there by relative paths).
void set_up()
{
    setenv("VEK_NO_DIALOGS", "1", 1);
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        std::abort();
    set_color_depth(32);
    register_image_loaders();

    write("data/default.cat", "text = data\\text.cat\nother = data\\other.cat\nscenes = data\\scenes.cat\n"
                              "saves = data\\scenes.cat\ntypes = data\\types.cat\nweapons = data\\weapons.cat\n"
                              "sprites = data\\sprites.cat\ntextures = data\\textures.cat\nsound = data\\sound.cat\n");
    write("data/text.cat", "general = data\\general.txt\ntech = data\\tech.txt\n"
                           "infobar_spacebattle = data\\bar.txt\ninfobar_minispacebattle = data\\bar.txt\n"
                           "infobar_firstperson = data\\bar.txt\ninfobar_minifirstperson = data\\bar.txt\n");
    write("data/general.txt", "frames_per_second = 30\n");
    write("data/tech.txt", "objects = data\\models\\\nsave_dir = data\\saves\\\n");
    write("data/bar.txt", "no_infobar_hotspots = 3\nhotspot_0_x = 20\nhotspot_0_y = 450\nhotspot_2_x = 600\n");
    write("data/other.cat", "loading_screen = data\\pictures\\screen.tga\ninfobar_spacebattle = data\\pictures\\bar.tga\n"
                            "infobar_minispacebattle = data\\pictures\\bar.tga\n"
                            "infobar_firstperson = data\\pictures\\bar.tga\ninfobar_minifirstperson = data\\pictures\\bar.tga\n");
    write("data/scenes.cat", "fuzz = data\\maps\\fuzz.map\n");
    write("data/types.cat", "1 = data\\types\\shot.txt\n10 = data\\types\\ship.txt\n");
    write("data/types/shot.txt", "identifier = Shot\ninitial_health = 1\n");
    write("data/types/ship.txt", "identifier = Ship\ninitial_health = 80\ninitial_shield = 50\nmax_speed = 20\n"
                                 "no_weapons = 2\nweapon_0 = 1\nweapon_1 = 2\nexplosion_sprite = spark\n"
                                 "shield_sprite = spark\nhardpoint_0_z = 4\n");
    write("data/weapons.cat", "1 = data\\weapons\\gun.txt\n2 = data\\weapons\\beam.txt\n");
    write("data/weapons/gun.txt", "identifier = Gun\ntype = 0\ninitial_ammo = 9\nprojectile_sprite = spark\n"
                                  "damage_per_hit = 5\n");
    write("data/weapons/beam.txt", "identifier = Beam\ntype = 1\ninitial_ammo = 1\nbeam_picture = sky\n"
                                   "beam_end_picture = sky\ndamage_per_second = 30\nbeam_existlength = 2\n");
    write("data/sprites.cat", "defs = data\\sprites\\defs.txt\n");
    write("data/sprites/defs.txt", "spark = data\\sprites\\spark.txt\n");
    write("data/sprites/spark.txt", "identifier = Spark\nwidth = 0\ntype_id = 1\n");
    write("data/textures.cat", "pics = data\\textures\\pics.txt\ndefs = data\\textures\\defs.txt\n");
    write("data/textures/pics.txt", "default = data\\textures\\default.tga\nsky = data\\textures\\default.tga\n"
                                    "spark = data\\textures\\default.tga\n");
    write("data/textures/defs.txt", "default = data\\textures\\default.def\n");
    write("data/textures/default.def", "no_frames = 1\n");
    write("data/sound.cat", "# no sounds\n");
    picture("data/pictures/screen.tga", 320, 200, 0, 0, 90);
    picture("data/pictures/bar.tga", 64, 48, 255, 0, 255);
    picture("data/textures/default.tga", 16, 16, 200, 200, 200);
    // A model of the demo game's own, beside this file in the checkout.
    std::string here(__FILE__);
    std::ifstream cube(here.substr(0, here.rfind('/')) + "/../../data/models/cube.v3d", std::ios::binary);
    std::stringstream bytes;
    bytes << cube.rdbuf();
    write("data/models/box.v3d", bytes.str());

    back_buffer = create_bitmap_ex(32, 320, 200);
    present_target = create_bitmap_ex(32, 320, 200);
    z_buffer = create_zbuffer(back_buffer);
    set_zbuffer(z_buffer);
    display_mode = display_software;
    set_translucent_drawing();
    set_perspective(0, 0, 320, 200);
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    file_cache_reset();
    game_width = 320;
    game_height = 200;
    cd_volume = -1;
    build_skybox();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        set_up();
        ready = true;
    }
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t split = text.find("\n--\n");
    write("data/maps/fuzz.map", text.substr(0, split));
    write("data/maps/inc.txt", split == std::string::npos ? "" : text.substr(split + 4));
    cfile_invalidate("data/maps/fuzz.map");
    cfile_invalidate("data/maps/inc.txt");

    // Registering the steps again arms the ends for this input.
    EndSteps steps;
    steps.free_engine = end_here;
    steps.show_fault = quiet_fault;
    set_end_steps(steps);
    try {
        load_map("fuzz", size % 2 == 1);
        for (int frame = 0; frame < 3 && camera_entity; frame++) {
            frame_time = 1.0f / 30;
            draw_game_frame();
            simulate_frame();
            purge_the_dead();
        }
    } catch (const EndOfRun &) {
    }
    clear_level();
    free_map_action_texts();
    return 0;
}
