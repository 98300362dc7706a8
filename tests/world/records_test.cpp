/*
 * These tests cover the records a map is made of: first the values they hold on construction, then
 * what loading from key files makes of them. The fixture writes a chain of catalogues, from a root
 * to types and weapons and on to the single files, and points the global catalogue path at it.
 * Loading a sector pulls in its lights, portals and entities, and the entities in turn fetch their
 * types and weapons from shared global lists. Those lists and the file cache persist between
 * tests, so they are emptied at the end of each one. The skybox geometry is checked separately,
 * without files.
 */
#include "world/records.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A catalogue with types and weapons, and a map file, in a folder of their own.
class RecordLoading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Done before the files are written, so that nothing cached by an earlier test is read in
        // their place.
        file_cache_free_all();
        // The root names one catalogue per kind of record; an entity's type_id 7 is resolved
        // through types.cat to cruiser.txt, and weapon ids 11 and 12 through weapons.cat.
        write("root.cat", "types = " + (dir / "types.cat") + "\nweapons = " + (dir / "weapons.cat") + "\n");
        write("types.cat", "7 = " + (dir / "cruiser.txt") + "\n");
        write("cruiser.txt",
              "identifier = Cruiser\ninitial_health = 250\ninitial_shield = 80\nmax_speed = 40.5\n"
              "acceleration = 3\nshield_modulus = 0.25\nno_weapons = 2\nweapon_0 = 11\nweapon_1 = 12\n"
              "hardpoint_0_x = 1.5\nhardpoint_9_z = -2\n");
        write("weapons.cat", "11 = " + (dir / "laser.txt") + "\n12 = " + (dir / "lance.txt") + "\n");
        write("laser.txt", "identifier = Laser\ntype = 1\ninitial_ammo = 40\nreload_time = 2\nkeyboard_id = 3\n"
                           "beam_picture = beam\ndamage_per_second = 25\nbeam_existlength = 1.5\n");
        write("lance.txt", "identifier = Lance\ntype = 1\ninitial_ammo = 9\n");
        copy_text(current_catalogue, (dir / "root.cat").c_str(), sizeof current_catalogue);
    }
    void TearDown() override
    {
        // Sectors go first because their entities point at weapons and types that live in the
        // other lists.
        sector_list.destroy_all();
        map_event_list.destroy_all();
        weapon_list.destroy_all();
        entity_type_list.destroy_all();
        file_cache_free_all();
        // The path is a global and would otherwise go on naming this test's deleted folder.
        copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    }
    void write(const std::string &name, const std::string &text) { vektest::write_file(dir / name, text); }
    // Loads one sector from the given text. "sector_0_" is put in front of each key that is read,
    // and the last argument becomes the record's own key. The global list keeps the sector, so
    // callers must not delete it.
    Sector *load_sector(const std::string &map)
    {
        write("map.txt", map);
        Sector *sector = sector_list.add_new();
        sector->load("sector_0_", (dir / "map.txt").c_str(), "0");
        return sector;
    }
    vektest::TempDir dir;
};

}  // namespace

TEST(WorldRecords, ConstructionValues)
{
    Portal portal;
    // A square of side 1, standing on y = 0 and centred on x = 0, with its corners listed in order
    // around the edge.
    const float corners[4][3] = {{0.5f, 0, 0}, {-0.5f, 0, 0}, {-0.5f, 1, 0}, {0.5f, 1, 0}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(portal.corners[i].x, corners[i][0]);
        EXPECT_EQ(portal.corners[i].y, corners[i][1]);
    }
    EXPECT_EQ(portal.open, 1);
    EXPECT_EQ(portal.target_sector, 1);

    EntityType type;
    // -1 marks an unused place in the table, since 0 could be taken for an id.
    for (int id : type.weapon_ids)
        EXPECT_EQ(id, -1);
    EXPECT_EQ(type.max_speed, 100.0f);
    EXPECT_EQ(type.shield_modulus, 0.5f);
    EXPECT_EQ(type.acceleration, 10.0f);

    Entity entity;
    EXPECT_EQ(entity.health, 100);
    EXPECT_EQ(entity.collision, 1);
    EXPECT_EQ(entity.player_type, 3);
    EXPECT_EQ(entity.get_controller(), nullptr) << "no controller until loaded";
    EXPECT_EQ(entity.get_visual(), nullptr);
    // player_type decides whether a controller is handed out, not the pointer: with type 2 the
    // result is null although a controller is set, and with type 5 the same pointer comes back.
    entity.player_type = 2;
    entity.player_controller = new PlayerController;
    EXPECT_EQ(entity.get_controller(), nullptr) << "player type 2 runs no controller";
    entity.player_type = 5;
    EXPECT_EQ(entity.get_controller(), entity.player_controller);

    WeaponSlot slot;
    EXPECT_EQ(slot.ammo, 30);
    Weapon weapon;
    EXPECT_EQ(weapon.initial_ammo, 100);
    EXPECT_EQ(weapon.damage_per_hit, 10);
    EXPECT_EQ(weapon.beam_existlength, 10.0f);
    Spotlight light;
    EXPECT_EQ(light.brightness, 1.0f);
    EXPECT_EQ(light.colour.red, 127);
    Texture texture;
    EXPECT_EQ(texture.frame_delay_length, 1.0f);
    EXPECT_EQ(texture.no_frames, 0);
    Sprite sprite;
    EXPECT_EQ(sprite.solid, 1);
}

TEST_F(RecordLoading, SectorWithLightsPortalsAndEntities)
{
    Sector *sector = load_sector(
        "sector_0_no_entitys = 2\nsector_0_no_spotlights = 1\nsector_0_no_portals = 1\n"
        "sector_0_r = 10.9\nsector_0_g = 20\nsector_0_b = 300\n"
        "sector_0_spotlight_0_coverance = 45\nsector_0_spotlight_0_brightness = 3\nsector_0_spotlight_0_r = 200\n"
        "sector_0_spotlight_0_x = 1.5\nsector_0_spotlight_0_d_z = -1\n"
        "sector_0_portal_0_target_sector = 4\nsector_0_portal_0_open = 7\nsector_0_portal_0_3_y = 2.5\n"
        "sector_0_entity_0_entity_type = 2\nsector_0_entity_0_type_id = 7\nsector_0_entity_0_x = 5\n"
        "sector_0_entity_0_speed = 2.7\nsector_0_entity_0_team_id = 1\nsector_0_entity_0_player_type = 0\n"
        "sector_0_entity_0_up_d_y = 2\nsector_0_entity_0_front_d_x = 3\nsector_0_entity_0_front_d_y = 4\n"
        "sector_0_entity_0_special_c = note\nsector_0_entity_0_action_death = explode\n"
        "sector_0_entity_1_entity_type = 2\nsector_0_entity_1_type_id = 7\nsector_0_entity_1_health = 3\nsector_0_entity_1_player_type = 3\n"
        "sector_0_entity_1_no_weapons = 1\nsector_0_entity_1_weapons_0_id = 12\nsector_0_entity_1_weapons_0_ammo = 77\n");

    EXPECT_EQ(sector->ambient.red, 10) << "numbers are truncated";
    // The colour is stored in a byte, so 300 wraps to 300 - 256 = 44; it is not clamped to 255.
    EXPECT_EQ(sector->ambient.blue, static_cast<uint8_t>(300));
    ASSERT_EQ(sector->spotlights.count(), 1);
    Spotlight *light = sector->spotlights.at(0);
    EXPECT_EQ(light->coverance, 45);
    EXPECT_EQ(light->brightness, 3.0f);
    EXPECT_EQ(light->colour.red, 200);
    EXPECT_EQ(light->colour.green, 0) << "an absent key reads as 0";
    EXPECT_EQ(light->position.x, 1.5f);
    EXPECT_EQ(light->direction.z, -1.0f);
    EXPECT_STREQ(light->get_key(), "0");
    ASSERT_EQ(sector->portals.count(), 1);
    Portal *portal = sector->portals.at(0);
    EXPECT_EQ(portal->target_sector, 4);
    EXPECT_EQ(portal->open, 1);
    EXPECT_EQ(portal->corners[3].y, 2.5f);
    // A new portal has 0.5 here. The map gives no such key, and the 0 it reads as replaces the
    // construction value, so a map must spell out each corner that is not 0.
    EXPECT_EQ(portal->corners[0].x, 0.0f) << "every corner key is read";

    ASSERT_EQ(sector->entities.count(), 2);
    Entity *ship = sector->entities.at(0);
    EXPECT_STREQ(ship->get_key(), "0");
    ASSERT_NE(ship->type, nullptr);
    EXPECT_STREQ(ship->type->get_name(), "Cruiser");
    EXPECT_EQ(ship->health, 250) << "the type's initial health when the map gives none";
    EXPECT_EQ(ship->shield, 80);
    EXPECT_EQ(ship->speed, 2.0f) << "a speed of 2.7 moves at 2";
    EXPECT_EQ(ship->position.x, 5.0f);
    EXPECT_EQ(ship->team_id, 1);
    EXPECT_EQ(ship->orientation.right.x, 1.0f) << "an absent axis takes its default";
    EXPECT_EQ(ship->orientation.up.y, 1.0f) << "each axis is normalised";
    // The map gives (3, 4, 0), whose length is 5: 3 / 5 = 0.6 and 4 / 5 = 0.8.
    EXPECT_FLOAT_EQ(ship->orientation.front.x, 0.6f);
    EXPECT_FLOAT_EQ(ship->orientation.front.y, 0.8f);
    EXPECT_NE(ship->passive_controller, nullptr);
    // Player type 0 selects the passive controller.
    EXPECT_EQ(ship->get_controller(), ship->passive_controller);
    EXPECT_STREQ(ship->specials.c, "note");
    EXPECT_STREQ(ship->actions[3], "explode");
    EXPECT_EQ(ship->get_visual(), nullptr) << "an entity of another kind has no visual";

    // Weapons from the type when the map names none.
    ASSERT_EQ(ship->weapon_slots.count(), 2);
    WeaponSlot *laser = ship->weapon_slots.at(0);
    // A slot carries the weapon's id as its key and the weapon's identifier as its name.
    EXPECT_STREQ(laser->get_key(), "11");
    EXPECT_STREQ(laser->get_name(), "Laser");
    // With no ammo in the map the slot starts from the weapon's initial_ammo.
    EXPECT_EQ(laser->ammo, 40);
    ASSERT_NE(laser->weapon, nullptr);
    EXPECT_EQ(laser->weapon->type, 1);
    EXPECT_EQ(laser->weapon->reload_time, 2);
    EXPECT_STREQ(laser->weapon->beam_picture, "beam");
    EXPECT_EQ(laser->weapon->damage_per_second, 25);
    EXPECT_EQ(laser->weapon->damage_per_hit, 10) << "a beam keeps the construction value";

    Entity *second = sector->entities.at(1);
    EXPECT_EQ(second->health, 3);
    // Compares pointers: both entities use the one type object, so a change to it affects both.
    EXPECT_EQ(second->type, ship->type) << "entity types are shared by id";
    EXPECT_NE(second->player_controller, nullptr) << "player type 0 is passive; any other the player's";
    ASSERT_EQ(second->weapon_slots.count(), 1);
    // Ammo belongs to the slot, which holds the map's 77, while the shared weapon 12 has an
    // initial 9.
    EXPECT_EQ(second->weapon_slots.at(0)->ammo, 77);
    EXPECT_EQ(second->weapon_slots.at(0)->weapon, weapon_list.find("12")) << "weapons are shared";
    // Three slots refer to weapons, but the list holds two, because the lance is used by both
    // entities.
    EXPECT_EQ(weapon_list.count(), 2);
}

TEST_F(RecordLoading, EntityTypeTable)
{
    EntityType *type = entity_type_list.find_or_create("7");
    // The empty prefix means that the keys in a type's file stand bare, unlike those in a map.
    type->load("", (dir / "cruiser.txt").c_str(), "7");
    EXPECT_EQ(type->type_id, 7);
    EXPECT_EQ(type->max_speed, 40.5f);
    EXPECT_EQ(type->acceleration, 3.0f);
    EXPECT_EQ(type->shield_modulus, 0.25f);
    EXPECT_EQ(type->health_regen_modulus, 0.0f) << "every key is read: absent reads as 0";
    EXPECT_EQ(type->weapon_ids[0], 11);
    EXPECT_EQ(type->weapon_ids[1], 12);
    // The file lists two weapons, so the third place keeps its -1.
    EXPECT_EQ(type->weapon_ids[2], -1);
    EXPECT_EQ(type->hardpoints[0].x, 1.5f);
    EXPECT_EQ(type->hardpoints[9].z, -2.0f);
    // A second load does nothing.
    type->max_speed = 1;
    // max_speed was set to 1 by hand; a real second read would bring back 40.5. This is what lets
    // several entities ask for the same type without resetting it.
    type->load("", (dir / "cruiser.txt").c_str(), "7");
    EXPECT_EQ(type->max_speed, 1.0f);

    // More weapons than the table holds are cut at ten.
    write("many.txt", "no_weapons = 25\nweapon_0 = 1\nweapon_9 = 10\nweapon_10 = 11\n");
    EntityType *many = entity_type_list.find_or_create("8");
    many->load("", (dir / "many.txt").c_str(), "8");
    // Of the 25 announced, indexes 0 to 9 are read. weapon_10 is in the file but ignored, and
    // index 10 keeps its -1.
    EXPECT_EQ(many->weapon_ids[9], 10);
    EXPECT_EQ(many->weapon_ids[10], -1);
}

TEST_F(RecordLoading, MapEventParameters)
{
    write("events.txt", "event_0_type = 1\nevent_0_special_id = 0\nevent_0_param_a = 2\nevent_0_param_d = lost\n");
    MapEvent *event = map_event_list.add_new();
    event->load("event_0_", (dir / "events.txt").c_str(), "0");
    EXPECT_EQ(event->type, map_event_team_eliminated);
    EXPECT_EQ(event->specials.a, 2);
    // An absent text parameter is a null pointer and not an empty string, so code that uses it
    // must test for null first.
    EXPECT_EQ(event->specials.c, nullptr);
    EXPECT_STREQ(event->specials.d, "lost");
}

TEST(Skybox, CubeCornersFacesAndCoordinates)
{
    build_skybox();
    // Face 0 is the far +z face c0 c1 c2 c3; every corner is a million out on each axis.
    EXPECT_EQ(skybox_faces[0].corners[0], &skybox_corners[0]);
    EXPECT_EQ(skybox_faces[1].corners[0], &skybox_corners[7]);
    EXPECT_EQ(skybox_faces[5].corners[3], &skybox_corners[3]);
    EXPECT_EQ(skybox_corners[0].x, -1000000.0f);
    EXPECT_EQ(skybox_corners[6].z, -1000000.0f);
    EXPECT_EQ(skybox_corners[6].x, 1000000.0f);
    // A face uses four corners; the next pointer in its table stays null.
    EXPECT_EQ(skybox_faces[3].corners[4], nullptr);
    // Read in pairs, these give (0,0), (1,0), (1,1), (0,1): once around the edge of the picture,
    // in the same order for each of the six faces.
    const float u[] = {0, 1, 1, 0}, v[] = {0, 0, 1, 1};
    for (int f = 0; f < 6; f++)
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(skybox_faces[f].u[c], u[c]);
            EXPECT_EQ(skybox_faces[f].v[c], v[c]);
        }
}
