/*
 * Maps are written as text, loaded into the global lists and checked field by field, then saved,
 * cleared and loaded again to see what survives the trip. The fixture builds a small data tree
 * whose catalogues lead from ids to files for types, weapons and sprites, and each test registers
 * its own map in the scene catalogue before loading it. Saving writes a map file and a preview
 * picture and registers the name in a second catalogue. Refused save names and a map without a
 * usable camera are covered too, the latter in a forked child because the load ends the process.
 */
#include "world/game.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "platform/input.h"
#include "sound/sounds.h"
#include "support/data_tree.h"
#include "support/display.h"
#include "support/support.h"
#include "world/records.h"
#include "world/world.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// A world to load: types, weapons, sprites, a model and the pictures a map
// load shows.
class Maps : public ::testing::Test {
protected:
    Maps() : tree(dir, "objects = data\\models\\\nsave_dir = data\\saves\\\n")
    {
        vektest::use_memory_screen(320, 200);
        tree.add_picture("loading_screen", 320, 200, 0, 0, 90);
        for (const char *name : {"infobar_spacebattle", "infobar_minispacebattle", "infobar_firstperson",
                                 "infobar_minifirstperson"})
            tree.add_picture(name, 64, 48, 255, 0, 255);
        tree.add_cube_model("box.v3d", 5);
        tree.add_texture("spark", 16, 8, 255, 255, 0);
        // The left side is the id that a map's type_id refers to: 3 is the ship, 1 the shot. The
        // ship's weapon_0 = 4 leads in the same way through weapons.cat to gun.txt and its 12
        // rounds.
        tree.append("data/types.cat", "3 = data\\types\\ship.txt\n1 = data\\types\\shot.txt\n");
        vektest::write_file(dir / "data/types/ship.txt", "identifier = Ship\ninitial_health = 80\ninitial_shield = 50\n"
                                                          "max_speed = 20\nno_weapons = 1\nweapon_0 = 4\n");
        vektest::write_file(dir / "data/types/shot.txt", "identifier = Shot\ninitial_health = 1\n");
        tree.append("data/weapons.cat", "4 = data\\weapons\\gun.txt\n5 = data\\weapons\\other.txt\n");
        vektest::write_file(dir / "data/weapons/gun.txt", "identifier = Gun\ntype = 0\ninitial_ammo = 12\n"
                                                           "projectile_sprite = spark\ndamage_per_hit = 5\n");
        vektest::write_file(dir / "data/weapons/other.txt", "identifier = Other\ntype = 0\ninitial_ammo = 3\n");
        tree.append("data/sprites.cat", "defs = data\\sprites\\defs.txt\n");
        vektest::write_file(dir / "data/sprites/defs.txt", "spark = data\\sprites\\spark.txt\n");
        vektest::write_file(dir / "data/sprites/spark.txt", "identifier = Spark\nwidth = 0\ntype_id = 1\n");
        vektest::write_file(dir / "data/saves.cat", "# saves\n");
        // The file cache outlives a single test, so it is emptied once the tree is written;
        // contents cached earlier cannot stand in for these files.
        file_cache_free_all();
        cd_volume = -1;
    }
    ~Maps() override
    {
        // The level goes first, while the data folder still exists. The texts of the map's actions
        // are released by a call of their own.
        clear_level();
        free_map_action_texts();
        trace_close();
    }
    // Writes the map and registers it, because load_map takes a catalogue name and not a path.
    void map(const std::string &name, const std::string &text)
    {
        vektest::write_file(dir / ("data/maps/" + name + ".map"), text);
        tree.append("data/scenes.cat", name + " = data\\maps\\" + name + ".map\n");
    }
    vektest::TempDir dir;
    vektest::DataTree tree;
};

// Leaves out no_sectors, far_plane, health and no_weapons on purpose, so that loading has to fill
// in defaults. Entity 0 is a sprite and entity 1 the ship that the camera keys name.
const char *minimal_map =
    "music = theme\nmixing_start = 2\nmixing_end = 3\nmixing_likeliness = 12.7\nmap_type = 0\n"
    "no_events = 1\nevent_0_type = 1\nevent_0_param_a = 9\nevent_0_param_d = done\n"
    "camera_sector = 0\ncamera_entity = 1\naction_map_win = cheer\n"
    "sector_0_no_entitys = 2\nsector_0_r = 10\nsector_0_g = 20\nsector_0_b = 30\n"
    "sector_0_entity_0_entity_type = 1\nsector_0_entity_0_link = spark\nsector_0_entity_0_type_id = 1\n"
    "sector_0_entity_0_up_d_y = 2\n"
    "sector_0_entity_1_link = box.v3d\nsector_0_entity_1_type_id = 3\nsector_0_entity_1_player_type = 1\n"
    "sector_0_entity_1_speed = 2.7\nsector_0_entity_1_weapons_0_ammo = 7\nsector_0_entity_1_team_id = 4\n";

}  // namespace

TEST_F(Maps, MinimalMapFieldByField)
{
    map("mini", minimal_map);
    // With false the name is looked up among the scenes; the round-trip test passes true to load
    // from the saved games.
    load_map("mini", false);
    EXPECT_EQ(sector_list.count(), 1) << "no no_sectors: one sector";
    EXPECT_EQ(far_plane, 10000000.0f) << "far_plane absent";
    EXPECT_STREQ(map_music, "theme");
    EXPECT_EQ(mixing_start, 2);
    // The map says 12.7; the fraction is dropped, not rounded.
    EXPECT_EQ(mixing_likeliness, 12);
    EXPECT_EQ(skybox_on, 0);
    ASSERT_EQ(map_event_list.count(), 1);
    EXPECT_STREQ(map_event_list.at(0)->specials.d, "done");

    Sector *sector = sector_list.at(0);
    EXPECT_EQ(sector->ambient.blue, 30);
    ASSERT_EQ(sector->entities.count(), 2);
    // List positions follow the entity numbers in the keys, which is what lets camera_entity = 1
    // pick the ship.
    Entity *spark = sector->entities.at(0), *ship = sector->entities.at(1);
    EXPECT_EQ(camera_entity, ship);
    // The target starts out as the camera entity itself, not as null.
    EXPECT_EQ(target_entity, ship);
    ASSERT_NE(spark->sprite_visual, nullptr);
    EXPECT_STREQ(spark->get_name(), "Spark") << "an entity takes its visual's name";
    EXPECT_FLOAT_EQ(spark->sprite_visual->sprite->width, 16.0f) << "width 0: the picture's width";
    EXPECT_FLOAT_EQ(spark->sprite_visual->extent_y, 8.0f);
    EXPECT_FLOAT_EQ(spark->orientation.up.y, 1.0f) << "an axis given as (0, 2, 0) becomes (0, 1, 0)";
    EXPECT_FLOAT_EQ(spark->orientation.right.x, 1.0f);

    ASSERT_NE(ship->model, nullptr);
    EXPECT_EQ(ship->model->polygon_count(), 6);
    EXPECT_STREQ(ship->get_name(), "Cube");
    EXPECT_EQ(ship->health, 80) << "health absent: the type's";
    EXPECT_EQ(ship->speed, 2.0f) << "2.7 moves at 2";
    EXPECT_EQ(ship->team_id, 4);
    // The slot comes from the type's weapon 4 with 12 rounds, and the map's weapons_0_ammo then
    // replaces that number with 7.
    ASSERT_EQ(ship->weapon_slots.count(), 1) << "no_weapons absent: the type's weapons";
    EXPECT_EQ(ship->weapon_slots.at(0)->ammo, 7) << "weapons_0_ammo still sets the first slot";
    EXPECT_NE(ship->player_controller, nullptr);
}

TEST_F(Maps, SavedGamesRoundTrip)
{
    std::string base = minimal_map;
    base.replace(base.find("camera_sector = 0\ncamera_entity = 1\n"), 34, "");
    // Adds a second sector and puts the camera there, so a save that assumed sector 0 would be
    // caught. The camera entity carries weapons 4 and 5 explicitly, instead of taking the type's
    // single one.
    map("two", base +
                   "no_sectors = 2\nskybox = 0\ncamera_sector = 1\ncamera_entity = 0\n"
                   "sector_0_no_spotlights = 1\nsector_0_spotlight_0_r = 200\nsector_0_spotlight_0_coverance = 30\n"
                   "sector_0_spotlight_0_brightness = 2\nsector_0_no_portals = 1\nsector_0_portal_0_target_sector = 1\n"
                   "sector_0_portal_0_1_x = 2.75\n"
                   "sector_1_no_entitys = 1\nsector_1_entity_0_link = box.v3d\nsector_1_entity_0_type_id = 3\n"
                   "sector_1_entity_0_player_type = 1\nsector_1_entity_0_x = 7.5\nsector_1_entity_0_no_weapons = 2\n"
                   "sector_1_entity_0_weapons_0_id = 4\nsector_1_entity_0_weapons_1_id = 5\n");
    load_map("two", false);
    ASSERT_NE(camera_entity, nullptr);
    EXPECT_EQ(camera_entity->position.x, 7.5f) << "the camera lives in sector 1";
    // Weapon 5 starts with 3 rounds. Changing the count after loading shows that the save records
    // the live value, since a default would come back as 3.
    camera_entity->weapon_slots.at(1)->ammo = 2;
    // A projectile in flight: an entity without a controller.
    Entity *shot = sector_list.at(0)->add_sprite_entity("spark");
    // The shot was added behind the two loaded entities, so the save numbers it 2.
    shot->speed = 30;
    shot->position = Vector3(1, 2, 3);

    ASSERT_TRUE(save_game("slot one"));
    std::string save = vektest::read_file(dir / "data/saves/slot_one.sav");
    ASSERT_FALSE(save.empty()) << "blanks become _";
    EXPECT_EQ(save.find("skybox_0_texture"), std::string::npos) << "no skybox, no skybox keys";
    EXPECT_NE(save.find("camera_sector = 1\n"), std::string::npos) << "where the camera really is";
    // Player type 2 is the kind that runs no controller, so writing it keeps the shot from being
    // given one on loading.
    EXPECT_NE(save.find("sector_0_entity_2_player_type = 2.000000\n"), std::string::npos) << "no controller";
    EXPECT_NE(save.find("mixing_likeliness = 12.000000\n"), std::string::npos);
    // rfind with position 0 can match nowhere but at the very start, so this checks that the
    // preview key is the first line.
    EXPECT_EQ(save.rfind("preview = data/saves/slot_one.tga\n", 0), 0u) << save.substr(0, 60);
    // The expected line is 15 characters long, newline included, and must close the file.
    EXPECT_EQ(save.substr(save.size() - 15), "no_sectors = 2\n");
    EXPECT_NE(vektest::read_file(dir / "data/saves.cat").find("slot_one = data/saves/slot_one.sav"), std::string::npos);

    // The preview: 320 x 200, black, red writing in the middle.
    BITMAP *preview = load_bitmap((dir / "data/saves/slot_one.tga").c_str(), nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->w, 320);
    EXPECT_EQ(preview->h, 200);
    EXPECT_EQ(getr32(getpixel(preview, 0, 0)), 0);
    int red = 0;
    // Counts strongly red pixels in a box of 200 x 20 around the centre (160, 100). A threshold is
    // used instead of exact pixels so that the shape of the letters does not matter.
    for (int y = 90; y < 110; y++)
        for (int x = 60; x < 260; x++)
            red += getr32(getpixel(preview, x, y)) > 200 && getg32(getpixel(preview, x, y)) < 50;
    EXPECT_GT(red, 20);
    destroy_bitmap(preview);

    // The old level must be gone first, so that what is checked below can have come from the file
    // alone.
    clear_level();
    load_map("slot_one", true);
    ASSERT_EQ(sector_list.count(), 2);
    ASSERT_NE(camera_entity, nullptr);
    EXPECT_EQ(camera_entity->position.x, 7.5f);
    // Compares pointers: the camera must be the entity inside the loaded list, not a copy with
    // equal values.
    EXPECT_EQ(camera_entity, sector_list.at(1)->entities.at(0));
    ASSERT_EQ(camera_entity->weapon_slots.count(), 2);
    EXPECT_EQ(camera_entity->weapon_slots.at(1)->ammo, 2);
    Sector *first = sector_list.at(0);
    // The sprite, the ship and the shot that was added during play.
    ASSERT_EQ(first->entities.count(), 3);
    EXPECT_STREQ(first->entities.at(2)->get_key(), "2") << "entities come back numbered in list order";
    EXPECT_EQ(first->entities.at(2)->get_controller(), nullptr) << "a projectile never comes back as a player";
    EXPECT_EQ(first->entities.at(2)->speed, 30.0f);
    ASSERT_EQ(first->spotlights.count(), 1);
    EXPECT_EQ(first->spotlights.at(0)->colour.red, 200);
    EXPECT_EQ(first->spotlights.at(0)->brightness, 2.0f);
    ASSERT_EQ(first->portals.count(), 1);
    EXPECT_EQ(first->portals.at(0)->target_sector, 1);
    EXPECT_EQ(first->portals.at(0)->corners[1].x, 2.0f) << "portal corners come back whole";
    ASSERT_EQ(map_event_list.count(), 1);
    EXPECT_EQ(map_event_list.at(0)->specials.a, 9);
}

TEST_F(Maps, UnsafeSaveNamesAreRefused)
{
    map("mini", minimal_map);
    load_map("mini", false);
    std::string before = vektest::read_file(dir / "data/saves.cat");
    // Each refusal is a message that waits for ENTER.
    std::string answers;
    // Nine bad names and the later "evil" use up ten of these twelve keys. The two left over let
    // input_script_finished() stay false; a second prompt per refusal would run the script dry.
    for (int i = 0; i < 12; i++)
        answers += "key ENTER\n";
    input_load_script_text(answers.c_str());
    for (const char *name : {"", "a/b", "a\\b", "..", "up..", "x=y", "c:", "tab\there", "[x]"})
        EXPECT_FALSE(save_game(name)) << name;
    EXPECT_EQ(vektest::read_file(dir / "data/saves.cat"), before) << "nothing registered";
    // A name registered onto the catalogue itself is never written over.
    tree.append("data/saves.cat", "evil = data\\saves.cat\n");
    // The name itself is well formed; it is refused because its entry points at saves.cat, and
    // writing the save there would destroy the list of saved games.
    EXPECT_FALSE(save_game("evil"));
    EXPECT_FALSE(input_script_finished()) << "one ENTER per refusal";
    EXPECT_NE(vektest::read_file(dir / "data/saves.cat").find("evil = "), std::string::npos);
}

namespace {

void load_map_without_camera()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    vektest::use_memory_screen(320, 200);
    tree.add_picture("loading_screen", 32, 20, 0, 0, 90);
    tree.add_picture("infobar_minispacebattle", 8, 8, 255, 0, 255);
    // The map has no entities, so entity 5 of sector 0 cannot exist.
    vektest::write_file(dir / "data/maps/nocam.map", "camera_sector = 0\ncamera_entity = 5\n");
    tree.append("data/scenes.cat", "nocam = data\\maps\\nocam.map\n");
    load_map("nocam", false);
    // Reached just when load_map returns, which makes the exit code of 1 expected by the parent
    // proof that the load itself ended the process.
    std::_Exit(0);
}

}  // namespace

TEST(MapsFatal, CameraKeysThatNameNoEntity)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), load_map_without_camera);
    EXPECT_EQ(result.exit_code, 1);
    // The message has to quote both key values, so that a map author can find the faulty lines.
    EXPECT_NE(result.err.find("names no camera entity (camera_sector \"0\", camera_entity \"5\")"), std::string::npos)
        << result.err;
}
