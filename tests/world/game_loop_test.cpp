/*
 * The tests call the per-frame pieces of the game loop one at a time against global state, then
 * run a complete scene chain in a forked child. The fixture gives each test a fresh data folder
 * and memory screen and resets the win, loss and camera globals, because the functions under test
 * talk to each other through those. Sounds are checked through the text of allegro.log, so the log
 * path has to work before the sound checks mean anything. The child copies that same log to its
 * standard output, where the parent reads the order of scenes and loop endings.
 */
#include "world/game_loop.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "platform/input.h"
#include "sound/sounds.h"
#include "support/data_tree.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"
#include "world/records.h"
#include "world/world.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Collects the text from each match of start up to the end of its line; the match may begin in the
// middle of a line. A last line without a newline still counts: end is then npos, substr takes the
// rest and the next find gives up.
std::vector<std::string> lines_with(const std::string &log, const std::string &start)
{
    std::vector<std::string> found;
    size_t at = 0;
    while ((at = log.find(start, at)) != std::string::npos) {
        size_t end = log.find('\n', at);
        found.push_back(log.substr(at, end - at));
        // Searching on from the newline lets one line contribute a single entry even if start
        // occurs in it twice.
        at = end;
    }
    return found;
}

class GameParts : public ::testing::Test {
protected:
    GameParts() : tree(dir)
    {
        vektest::use_memory_screen(320, 200);
        digital_sound_driver = 0;
        frame_time = 1.0f / 30;
        camera_entity = nullptr;
        map_won = map_lost = 0;
    }
    ~GameParts() override
    {
        // The destructor body runs before the members go, so the level is cleared and the log
        // closed while the temporary folder still exists.
        clear_level();
        trace_close();
    }
    // Puts an event straight into the global list without a map file. The list keeps the event,
    // and the tests go on reading its dead flag through the returned pointer after check_events.
    MapEvent *event(int type, int a, int special = 0, const char *c = nullptr)
    {
        MapEvent *e = map_event_list.add_new();
        e->type = type;
        e->specials.a = a;
        e->special_id = special;
        e->set_special_c(c);
        return e;
    }
    // Must stay declared before tree, which is constructed from it.
    vektest::TempDir dir;
    vektest::DataTree tree;
};

}  // namespace

TEST_F(GameParts, MapEvents)
{
    tree.append("data/sound.cat", "alarm = data\\sounds\\alarm.wav\n");
    // A count of 3 survives two checks and dies on the third. Both events name the same sound and
    // differ in their special id, so the single log line below shows that just one of them played
    // it.
    MapEvent *countdown = event(map_event_countdown, 3, 0, "alarm");
    MapEvent *silent = event(map_event_countdown, 3, 1, "alarm");
    check_events();
    check_events();
    EXPECT_EQ(countdown->dead, 0);
    check_events();
    EXPECT_EQ(countdown->dead, 1) << "fires on the third frame";
    EXPECT_EQ(silent->dead, 1) << "a special id still dies";
    EXPECT_EQ(lines_with(vektest::read_file(dir / "allegro.log"), "Playing sound: data/sounds/alarm.wav").size(), 1u);

    Sector *sector = sector_list.add_new();
    Entity *ours = sector->entities.add_new();
    ours->team_id = 1;
    camera_entity = ours;
    MapEvent *gone = event(map_event_team_eliminated, 2);
    MapEvent *here = event(map_event_team_eliminated, 1);
    // Team 2 has no entity and its event fires at once, which sets map_won; team 1 still has ours,
    // so its event stays alive.
    check_events();
    EXPECT_EQ(gone->dead, 1) << "a team without entities is gone on the first frame";
    EXPECT_EQ(map_won, 1);
    EXPECT_EQ(here->dead, 0);
    ours->dead = 1;
    check_events();
    EXPECT_EQ(here->dead, 1) << "dead entities do not count";

    MapEvent *player = event(map_event_player_dead, 0);
    // The entity is still flagged dead from the step above, yet the map is not lost while health
    // is 1. The player-dead event goes by health, not by the flag.
    ours->health = 1;
    check_events();
    EXPECT_EQ(map_lost, 0);
    ours->health = 0;
    check_events();
    EXPECT_EQ(map_lost, 1);
    EXPECT_EQ(player->dead, 1);
    camera_entity = nullptr;
}

TEST_F(GameParts, TheDeadCameraStaysUntilTheLevelGoes)
{
    Sector *sector = sector_list.add_new();
    Entity *camera = sector->entities.add_new(), *target = sector->entities.add_new();
    // A third, living entity. After the purge the count of 2 is this one plus the dead camera; the
    // dead target has been removed and its global pointer nulled.
    sector->entities.add_new();
    camera_entity = camera;
    target_entity = target;
    camera->dead = target->dead = 1;
    purge_the_dead();
    EXPECT_EQ(target_entity, nullptr);
    EXPECT_EQ(sector->entities.count(), 2);
    EXPECT_EQ(camera_entity, camera);
    EXPECT_EQ(camera->dead, 1) << "still dead: the player-dead event can read it";
    clear_level();
    EXPECT_EQ(camera_entity, nullptr);
}

TEST_F(GameParts, FrameLimiter)
{
    // A target of 1/50 s is 20 ms, so a frame that took 12 ms leaves 8 to wait. One that took 25
    // ms gives -5: the result is not clamped, and callers must cope with a negative wait.
    target_frame_time = 1.0f / 50;
    EXPECT_EQ(frame_wait_ms(12), 8);
    EXPECT_EQ(frame_wait_ms(25), -5);
    EXPECT_NEAR(frame_seconds(20), 0.02, 1e-6);
    EXPECT_NEAR(frame_seconds(0), 0.001, 1e-6) << "a frame of 0 ms counts as 1 ms";
}

TEST_F(GameParts, DebugRing)
{
    // The string behind c_str() dies at the end of the statement, so the ring has to copy the
    // text. 150 messages overflow it: the count stops at 99 and index 0 is the newest, hence index
    // 4 is message 145.
    for (int i = 0; i < 150; i++)
        add_debug_message(("message " + std::to_string(i)).c_str());
    EXPECT_EQ(debug_message_count(), 99);
    EXPECT_STREQ(debug_message(0), "message 149");
    EXPECT_STREQ(debug_message(4), "message 145");
    add_debug_message("Entity selected: a name far longer than a slot holds");
    EXPECT_EQ(std::string(debug_message(0)).size(), 29u) << "cut to the slot";
}

TEST_F(GameParts, AmbientSoundPicks)
{
    tree.append("data/sound.cat", "5 = data\\sounds\\five.wav\n");
    // Equal start and end leave one sound number to pick, which makes the random choice
    // predictable.
    mixing_start = mixing_end = 5;
    mixing_likeliness = 100000;
    for (int i = 0; i < 5; i++)
        play_ambient_sound();
    std::vector<std::string> played = lines_with(vektest::read_file(dir / "allegro.log"), "Playing sound:");
    ASSERT_EQ(played.size(), 5u);
    for (const std::string &line : played)
        EXPECT_EQ(line, "Playing sound: data/sounds/five.wav");
    // The log is cumulative and is read again from its start, so a count that stays at 5 means
    // this call played nothing.
    mixing_likeliness = 0;
    play_ambient_sound();
    EXPECT_EQ(lines_with(vektest::read_file(dir / "allegro.log"), "Playing sound:").size(), 5u);
}

TEST_F(GameParts, InfobarPositionsScaleWithTheGame)
{
    tree.add_picture("infobar_spacebattle", 64, 48, 255, 0, 255);
    tree.append("data/text.cat", "infobar_spacebattle = data\\text\\bar.txt\n");
    // The file claims 25 hotspots to hit the limit of 20. Positions scale with the game size: 320
    // of 640 becomes 512 of 1024, and 240 of 480 becomes 384 of 768.
    std::string hotspots = "no_infobar_hotspots = 25\nhotspot_0_x = 320\nhotspot_0_y = 240\n";
    vektest::write_file(dir / "data/text/bar.txt", hotspots);
    game_width = 1024;
    game_height = 768;
    infobar_size = 0;
    load_infobar(0);
    EXPECT_EQ(infobar_hotspot_count(), 20) << "at most 20 hotspots";
    int x, y;
    infobar_hotspot(0, x, y);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 384);
    EXPECT_EQ(infobar_picture->w, 1024) << "as large as the game's screen";
    // Set again by hand because the fixture does not reset this global.
    infobar_size = 1;
}

namespace {

// The scene chain with its scenes recorded: map scenes run a loop that wins or
// loses as the test says.
void chain_road()
{
    // This body runs in a forked child, so the globals it changes do not leak into other tests.
    vektest::TempDir dir;
    vektest::DataTree tree(dir, "skip_movies = 1\nobjects = data\\models\\\n");
    // The loop plays at the game's size and the menus' 800 x 600: one memory screen of that size.
    vektest::use_memory_screen(800, 600);
    game_width = 800;
    game_height = 600;
    target_frame_time = 0.001f;
    tree.add_picture("loading_screen", 32, 20, 0, 0, 90);
    tree.add_picture("infobar_minispacebattle", 8, 8, 255, 0, 255);
    tree.add_picture("credits", 32, 20, 255, 255, 255);
    tree.add_cube_model("c.v3d", 1);
    // A map that is won on its first frame (team 7 has nobody) and one that is lost.
    std::string body = "sector_0_no_entitys = 1\nsector_0_entity_0_link = c.v3d\ncamera_sector = 0\ncamera_entity = 0\n"
                       "no_events = 1\n";
    vektest::write_file(dir / "data/maps/win.map", body + "event_0_type = 1\nevent_0_param_a = 7\n");
    // The camera entity starts at health -5, so the player-dead event loses the map.
    vektest::write_file(dir / "data/maps/lose.map", body + "event_0_type = 2\nsector_0_entity_0_health = -5\n");
    vektest::write_file(dir / "data/intro.mpg", "not really a movie");
    vektest::write_file(dir / "data/end.end", "");
    // The number in a key is the step in the chain and the suffix is the result of the scene
    // before it. The loss in step 3 therefore leads to scene_4_lose, and the win there to
    // scene_5_win.
    tree.append("data/scenes.cat", "scene_0_win = data\\intro.mpg\n"
                                   "scene_1_win = data\\maps\\win.map\n"
                                   "scene_2_win = data\\maps\\missing.map\n"
                                   "scene_3_win = data\\maps\\lose.map\n"
                                   "scene_4_lose = data\\maps\\win.map\n"
                                   "scene_5_win = data\\end.end\n");
    // The credits wait on the millisecond timer, which a headless run does not
    // have: a key ends them.
    input_load_script_text("key ESC\n");
    // Starting as won at index -1 makes scene_0_win the first key looked up.
    map_won = 1;
    next_scene(-1);
    trace_close();
    std::fputs(vektest::read_file(dir / "allegro.log").c_str(), stdout);
    // _Exit runs no destructors and need not flush streams, so the copied log must be flushed here
    // or the parent could see none of it.
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace

TEST(SceneChain, WinAndLoseRoads)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), chain_road);
    // Checked first, since a chain that hangs would make the remaining comparisons meaningless.
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> road = lines_with(result.out, "Loading scene ");
    std::vector<std::string> ends = lines_with(result.out, "Game loop ended: ");
    // The movie is skipped and the chain goes on after it; a missing map is
    // passed over; a loss takes the lose road; the credits end the chain.
    EXPECT_EQ(road, (std::vector<std::string>{
                        "Loading scene data/intro.mpg", "Loading scene data/maps/win.map",
                        "Loading scene data/maps/missing.map", "Loading scene data/maps/lose.map",
                        "Loading scene data/maps/win.map", "Loading scene data/end.end"}))
        << result.out;
    // Six scenes give three endings: the movie, the missing map and the credits run no game loop.
    EXPECT_EQ(ends, (std::vector<std::string>{"Game loop ended: won", "Game loop ended: lost", "Game loop ended: won"}));
    EXPECT_NE(result.out.find("Credits shown"), std::string::npos);
}
