/*
 * Exercises damage and shields, timed effects, flight, projectiles, beams, player keys and culling
 * by calling the engine step by step, without its game loop. The fixture writes a small data tree
 * into a temporary folder, sets the engine's globals and makes one sector and one ship type, which
 * the tests fill and alter. Results come back as entity fields, as effects appended to the sector,
 * as lines in the trace log and as the vertices a beam dumps. Cases that could hang or end the
 * program run in a forked child and report by exit code and standard error.
 */
#include "world/records.h"

#include "core/engine.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "platform/input.h"
#include "sound/sounds.h"
#include "support/data_tree.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"
#include "world/game_loop.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// One sector with the entities a test makes, and the definitions they use.
class Entities : public ::testing::Test {
protected:
    Entities() : tree(dir)
    {
        vektest::use_memory_screen(320, 200);
        tree.add_texture("flash", 8, 8, 0, 0, 255);
        tree.add_texture("boom", 8, 8, 255, 128, 0);
        tree.add_texture("shot", 4, 4, 255, 255, 0);
        tree.append("data/sprites.cat", "defs = data\\sprites\\defs.txt\n");
        vektest::write_file(dir / "data/sprites/defs.txt", "flash = data\\sprites\\flash.txt\nboom = data\\sprites\\boom.txt\n"
                                                           "shot = data\\sprites\\shot.txt\n");
        // The type_id links a sprite to its entry in types.cat below; the tests tell a flash from
        // an explosion by 70 and 71.
        vektest::write_file(dir / "data/sprites/flash.txt", "identifier = Flash\ntype_id = 70\n");
        vektest::write_file(dir / "data/sprites/boom.txt", "identifier = Boom\ntype_id = 71\n");
        vektest::write_file(dir / "data/sprites/shot.txt", "identifier = Shot\nwidth = 1\ntype_id = 1\n");
        tree.append("data/types.cat", "1 = data\\types\\shot.txt\n70 = data\\types\\flash.txt\n71 = data\\types\\boom.txt\n");
        vektest::write_file(dir / "data/types/shot.txt", "identifier = Shot\ninitial_health = 1\n");
        vektest::write_file(dir / "data/types/flash.txt", "identifier = Flash\n");
        vektest::write_file(dir / "data/types/boom.txt", "identifier = Boom\n");
        tree.append("data/sound.cat", "down = data\\sounds\\down.wav\n");
        digital_sound_driver = 0;  // sounds are traced, not heard
        map_type = 0;
        // These two have to agree: at 30 frames a second one frame adds 30 x 1/30 = 1 to an
        // accelerating ship's speed, and a flash of two seconds lasts 60 updates.
        frame_time = 1.0f / 30;
        frames_per_second = 30;
        run_mode = run_mode_game;
        sector = sector_list.add_new();
        sector->set_key("0");
        // The type is looked up by key in a global list, so the values that tests alter, such as
        // initial_shield and explosion_sprite, are set afresh for each test.
        ship_type = entity_type_list.find_or_create("50");
        ship_type->initial_health = 100;
        ship_type->initial_shield = 100;
        ship_type->shield_modulus = 50;
        ship_type->max_speed = 20;
        ship_type->acceleration = 30;
        ship_type->health_regen_modulus = 0.1f;
        ship_type->shield_regen_modulus = 0;
        std::snprintf(ship_type->shield_sprite, sizeof ship_type->shield_sprite, "flash");
        std::snprintf(ship_type->explosion_sprite, sizeof ship_type->explosion_sprite, "boom");
        std::snprintf(ship_type->sound_shields_down, sizeof ship_type->sound_shields_down, "down");
        // Type 50 has no definition file in the tree above; it is filled in by hand and marked as
        // loaded.
        ship_type->loaded = 1;
    }
    ~Entities() override
    {
        // These globals outlive the fixture and would go on pointing at this test's entities. The
        // trace is closed here because the members, and with them the folder that holds the log,
        // are destroyed only after this body.
        camera_entity = target_entity = nullptr;
        trace_close();
    }
    // Sets neither health nor shield: the tests count on a new entity having 100 health, and set
    // the shield themselves where it matters.
    Entity *ship(float z = 0)
    {
        Entity *e = sector->entities.add_new();
        e->type = ship_type;
        e->position.z = z;
        return e;
    }
    int count_in_log(const std::string &text)
    {
        std::string log = vektest::read_file(dir / "allegro.log");
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            n++;
        return n;
    }
    // Has to stay declared before tree, whose constructor takes it: members are built in the order
    // of declaration.
    vektest::TempDir dir;
    vektest::DataTree tree;
    Sector *sector = nullptr;
    EntityType *ship_type = nullptr;
};

}  // namespace

TEST_F(Entities, DamageThroughTheShield)
{
    // The shield takes the full damage and stops at 0, while health loses damage x (1 -
    // shield_modulus / 100 x shield / initial_shield), cut to a whole number. With shield 61 that
    // is 40 x 0.695 = 27.8, so 27 are lost and 73 remain. With shield 200 the factor is 1 - 0.5 x
    // 2 = 0 and nothing is lost. A flash appears only when more than 20 shield is left.
    struct Case {
        int shield, damage, health_after, shield_after;
        bool flash;
    } cases[] = {
        {50, 40, 70, 10, false},   // 40 x (1 - 0.5 x 0.5) = 30
        {61, 40, 73, 21, true},    // 40 x (1 - 0.5 x 0.61), truncated; left at 21: a flash
        {60, 40, 72, 20, false},   // left at 20: none
        {0, 40, 60, 0, false},     // no shield: the whole hit
        {200, 10, 100, 190, true}, // more shield than the type's: the hit never heals
    };
    for (const Case &c : cases) {
        Entity *victim = ship();
        victim->shield = c.shield;
        // New entities go to the end of the list, so the count before the hit is also the index of
        // the flash, if one is made.
        int before = sector->entities.count();
        victim->take_damage(c.damage, victim);
        EXPECT_EQ(victim->health, c.health_after) << c.shield << "/" << c.damage;
        EXPECT_EQ(victim->shield, c.shield_after);
        bool flashed = sector->entities.count() > before;
        EXPECT_EQ(flashed, c.flash) << c.shield << "/" << c.damage;
        if (flashed) {
            Entity *flash = sector->entities.at(before);
            EXPECT_EQ(flash->type->type_id, 70);
            EXPECT_EQ(flash->specials.a, 60) << "two seconds of frames";
            EXPECT_EQ(flash->owner, victim);
            EXPECT_EQ(flash->collision, 0);
        }
    }
    // A type without a shield of its own divides by nothing.
    ship_type->initial_shield = 0;
    // With initial_shield 0 the share of shield cannot be worked out and is taken as 1: 10 x (1 -
    // 0.5) = 5 is lost.
    Entity *bare = ship();
    bare->shield = 30;
    bare->take_damage(10, bare);
    EXPECT_EQ(bare->health, 95) << "the shield counts as full";
}

TEST_F(Entities, ShieldsDownPlaysOnceAndDeathExplodes)
{
    Entity *victim = ship();
    victim->shield = 15;
    target_entity = victim;
    // The shield goes from 15 to 5, to 0 and stays at 0. The second hit empties it and plays the
    // sound; the third finds it empty and must not play it again.
    victim->take_damage(10, victim);
    victim->take_damage(10, victim);
    victim->take_damage(10, victim);
    EXPECT_EQ(count_in_log("Playing sound: data/sounds/down.wav"), 1) << "only the hit that empties the shield";
    victim->take_damage(500, victim);
    EXPECT_EQ(victim->dead, 1);
    EXPECT_EQ(target_entity, nullptr) << "a dead target is let go";
    Entity *boom = sector->entities.at(sector->entities.count() - 1);
    EXPECT_EQ(boom->type->type_id, 71);
    EXPECT_EQ(boom->position.z, victim->position.z);
    EXPECT_FLOAT_EQ(boom->sprite_visual->sprite->width, 1.0f) << "as wide as a victim without a visual";

    // A type without an explosion sprite shows nothing.
    ship_type->explosion_sprite[0] = '\0';
    // Counted before the ship is made, so one more entity afterwards is the ship itself and no
    // explosion. The hit also has no attacker, which take_damage has to accept.
    int before = sector->entities.count();
    ship()->take_damage(500, nullptr);
    EXPECT_EQ(sector->entities.count(), before + 1);
}

TEST_F(Entities, EffectsLiveTheirTime)
{
    Entity *flash = sector->add_sprite_entity("flash");
    // The count goes down by one with each update, and the update that uses up the last one marks
    // the entity dead.
    flash->specials.a = 120;
    for (int i = 0; i < 119; i++)
        flash->update();
    EXPECT_EQ(flash->dead, 0);
    flash->update();
    EXPECT_EQ(flash->dead, 1) << "deleted after 120 updates";

    Entity *spent = sector->add_sprite_entity("flash");
    spent->specials.a = 0;
    spent->update();
    EXPECT_EQ(spent->dead, 1) << "an effect with no time left dies at once";
}

TEST_F(Entities, SpeedTurnsAndRegeneration)
{
    Entity *e = ship();
    e->speed = 20;
    e->accelerate();
    EXPECT_EQ(e->speed, 20.0f) << "at max speed";
    e->speed = -20;
    e->decelerate();
    EXPECT_EQ(e->speed, -20.0f);
    e->speed = 0;
    e->accelerate();
    EXPECT_FLOAT_EQ(e->speed, 1.0f);
    e->full_reverse();
    EXPECT_EQ(e->speed, -20.0f);

    // With a frame of one second a single call turns by a whole second's worth: 22 degrees for a
    // plain turn and 44 for a fast one. The front starts along z, so its sideways part is the sine
    // of the angle.
    frame_time = 1.0f;
    e->orientation = Orientation();
    e->yaw_right();
    EXPECT_NEAR(e->orientation.front.x, std::sin(22 * 3.141592654 / 180), 1e-5);
    e->orientation = Orientation();
    e->pitch_up_fast();
    EXPECT_NEAR(e->orientation.front.y, std::sin(44 * 3.141592654 / 180), 1e-5);

    // At 60 frames a second 0.1 per cent a second is lost to truncation.
    frame_time = 1.0f / 60;
    // Each call would add 100 x 0.1 / 100 / 60, about 0.0017, which truncates to 0, so even 600
    // calls leave 50. Further down, 10 per cent over a one-second frame adds 10, reckoned from the
    // initial health of 100 and not from the present 50.
    e->health = 50;
    for (int i = 0; i < 600; i++)
        e->regenerate();
    EXPECT_EQ(e->health, 50);
    frame_time = 1.0f;
    ship_type->health_regen_modulus = 10;
    e->regenerate();
    EXPECT_EQ(e->health, 60);

    Entity *still = ship();
    still->position = Vector3(1, 2, 3);
    EXPECT_EQ(still->move(), nullptr);
    EXPECT_EQ(still->position.x, 1.0f) << "no speed, no velocity: nothing moves";
}

TEST_F(Entities, ProjectilesHitOthersButNeverTheirShooter)
{
    frame_time = 1.0f;
    Entity *shooter = ship(0), *victim = ship(10);
    Entity *shot = sector->add_sprite_entity("shot");
    shot->owner = shooter;
    shot->position = Vector3(0, 0, 0.5f);  // inside the shooter
    shot->speed = 4;
    shot->specials.a = 25;
    EXPECT_EQ(shot->move(), nullptr) << "the shooter is never hit";
    EXPECT_EQ(shooter->health, 100);
    // The shot goes 4 units a move, from 0.5 to 4.5 and then 8.5. The third move would end at
    // 12.5, past the victim at 10, so the hit has to be found along the way and not just at the
    // end point.
    shot->move();
    Entity *hit = shot->move();
    EXPECT_EQ(hit, victim);
    EXPECT_EQ(shot->dead, 1) << "dies the frame it hits";
    EXPECT_LT(victim->health, 100);
    EXPECT_EQ(victim->velocity.x, 0.0f);
}

TEST_F(Entities, BeamReachAndLength)
{
    frame_time = 1.0f;  // the probe steps one unit at a time
    Weapon *lance = weapon_list.find_or_create("beam");
    lance->type = 1;
    lance->damage_per_second = 9;
    std::snprintf(lance->beam_picture, sizeof lance->beam_picture, "default");
    std::snprintf(lance->beam_end_picture, sizeof lance->beam_end_picture, "default");
    lance->loaded = 1;
    Entity *shooter = ship(0);
    WeaponSlot *slot = shooter->weapon_slots.add_new();
    slot->weapon = lance;

    // The last two groups of four vertices lie at the two ends of the newest beam, so the distance
    // between their first vertices is its length. This holds only right after an update_beam that
    // drew something.
    auto length = [&]() {
        Vertex3D *a = sector->dump_vertices[sector->dump_vertex_count - 8], *b = sector->dump_vertices[sector->dump_vertex_count - 4];
        return std::sqrt((b->x - a->x) * (b->x - a->x) + (b->y - a->y) * (b->y - a->y) + (b->z - a->z) * (b->z - a->z));
    };
    slot->update_beam(shooter);
    EXPECT_NEAR(length(), 100.0f, 1e-3) << "a beam that hits nothing";

    Entity *target = ship(8);
    target->shield = 0;
    // A time below zero means a finished beam, as the last case shows, so the time is set back
    // before the slot fires again.
    slot->beam_time = 0;
    slot->update_beam(shooter);
    EXPECT_NEAR(length(), 7.0f, 1e-3) << "a hit at step 7";
    // 9 damage a second over a frame of one second, with no shield to soften it: 100 - 9 = 91.
    EXPECT_EQ(target->health, 91) << "damaged once that frame";
    EXPECT_EQ(shooter->health, 100);

    slot->beam_time = -0.5f;
    int before = sector->dump_polygon_count;
    slot->update_beam(shooter);
    EXPECT_EQ(sector->dump_polygon_count, before) << "a finished beam draws nothing";
}

namespace {

// Runs in a forked child, where the exit code is the only result: 0 when one beam has added
// exactly six polygons, otherwise 3. std::_Exit leaves without running destructors or exit
// handlers.
void beam_in_a_first_person_map()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    vektest::use_memory_screen(320, 200);
    map_type = 1;
    frame_time = 0.02f;
    Sector *sector = sector_list.add_new();
    Entity *shooter = sector->entities.add_new();
    Weapon *lance = weapon_list.find_or_create("beam");
    lance->type = 1;
    lance->loaded = 1;
    WeaponSlot *slot = shooter->weapon_slots.add_new();
    slot->weapon = lance;
    slot->update_beam(shooter);
    std::_Exit(sector->dump_polygon_count == 6 ? 0 : 3);
}

void seventeen_beams()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    Sector *sector = sector_list.add_new();
    Matrix4 m;
    for (int i = 0; i < 16; i++)
        sector->add_dump_polygon(m, 10, 5, "default", "default");
    // Written before the seventeenth call so that the parent can tell a stop there from a stop at
    // an earlier beam. The exit with 0 below is reached only if the seventeenth is accepted, which
    // the parent counts as a failure.
    std::fprintf(stderr, "sixteen beams\n");
    sector->add_dump_polygon(m, 10, 5, "default", "default");
    std::_Exit(0);
}

}  // namespace

TEST(EntitiesRoads, FirstPersonBeamEndsAndBeamLimit)
{
    // A probe that never ends would hang the whole test program, and the beam limit ends the
    // process with code 1, so both run in children.
    vektest::TempDir dir;
    vektest::ChildResult beam = vektest::run_forked(dir.path(), beam_in_a_first_person_map);
    EXPECT_FALSE(beam.timed_out) << "the probe's steps are counted, not its stopped speed";
    EXPECT_EQ(beam.exit_code, 0) << beam.err;

    vektest::ChildResult many = vektest::run_forked(dir.path(), seventeen_beams);
    EXPECT_EQ(many.exit_code, 1);
    EXPECT_NE(many.err.find("Too many dump polygons"), std::string::npos);
    EXPECT_NE(many.err.find("sixteen beams"), std::string::npos) << "sixteen are drawn";
}

TEST_F(Entities, PlayerKeys)
{
    Entity *player = ship(0);
    player->player_controller = new PlayerController;
    player->player_type = 1;
    camera_entity = player;
    // The slots are filled in the order 7, 3, so slot 0 holds id 7 and slot 1 holds id 3. The
    // number keys go by rank of keyboard id, not by slot, which this order makes visible.
    for (int id : {7, 3}) {
        Weapon *w = weapon_list.find_or_create(std::to_string(id).c_str());
        w->keyboard_id = id;
        w->loaded = 1;
        WeaponSlot *slot = player->weapon_slots.add_new();
        slot->weapon = w;
        slot->set_name(("gun" + std::to_string(id)).c_str());
    }
    ship(40);
    ship(80);
    debug_mode = 1;
    // Each think() below uses up one key, and the mouse line takes no call of its own. The calls
    // and checks therefore have to follow the order of this script.
    input_load_script_text("mouse 160 100\nkey 1\nkey 2\nkey 3\nkey T\nkey F3\nkey P\nkey ESC\n");
    crosshair_on = 1;
    leave_requested = map_won = 0;
    auto think = [&] { player->get_controller()->think(player); };
    think();
    EXPECT_EQ(player->selected_slot, 1) << "rank 1: the lowest keyboard id (3)";
    think();
    EXPECT_EQ(player->selected_slot, 0) << "rank 2: keyboard id 7";
    think();
    EXPECT_EQ(player->selected_slot, 0) << "no third weapon: nothing selected";
    think();
    EXPECT_EQ(crosshair_on, 0);
    think();
    // Index 0 is the player and 1 and 2 are the ships at 40 and 80, so F3 picks the one at 80.
    EXPECT_EQ(target_entity, sector->entities.at(2)) << "F3 targets entity 2";
    think();
    EXPECT_EQ(map_won, 1) << "P wins in debug mode";
    think();
    EXPECT_EQ(leave_requested, 1);
    EXPECT_EQ(debug_message_count() > 0, true);
    // Message 0 is the newest: gun3 was selected first and gun7 after it.
    EXPECT_STREQ(debug_message(0), "Weapon selected: gun7");
    debug_mode = 0;
}

TEST(Culling, FarPlaneBehindAndScreen)
{
    vektest::use_memory_screen(320, 200);
    set_perspective(0, 0, 320, 200);
    far_plane = 1000;
    Vector3 extent(5, 5, 5);
    // Each d is the entity's place relative to the camera, with z as depth. The extent of 5 widens
    // the limits: 1000 + 5 = 1005 is still seen, while at -5 the front just reaches the camera and
    // is not; at -4 it reaches 1 unit ahead.
    struct Case {
        Vector3 d;
        bool seen;
    } cases[] = {
        {Vector3(0, 0, 100), true},
        {Vector3(0, 0, 1005), true},   // at the far plane plus its depth extent
        {Vector3(0, 0, 1005.5f), false},
        {Vector3(0, 0, -5), false},    // behind the camera
        {Vector3(0, 0, -4), true},     // reaching in front
        {Vector3(1000, 0, 100), false}, // off to the right
        {Vector3(0, -400, 100), false}, // below
    };
    for (const Case &c : cases)
        EXPECT_EQ(entity_in_view(c.d, extent, 320, 200), c.seen) << c.d.x << "," << c.d.y << "," << c.d.z;
    // The far plane is a global, so it is put far out again for whatever runs next.
    far_plane = 10000000.0f;
}
