// The whole demo game under a script, in each renderer: intro, main menu, new
// game, briefing, the battle left with ESC, a save, a load, the battle won,
// the credits, back at the main menu, and the exit.
#include "support/demo_copy.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *road_script =
    "mouse 400 300\n"
    "until Menu shown: main\n"
    "command 0\n"
    "until Menu shown: mission\n"
    "command 5\n"
    "until Game loop started\n"
    "frames 20\n"
    "key ESC\n"
    "until Game loop ended: left\n"
    "command 2\n"
    "until Menu shown: save\n"
    "mouse 200 493\n"
    "click\n"
    "type first flight\n"
    "key ENTER\n"
    "command 15\n"
    "until Button Handled\n"
    "command 3\n"
    "until Menu shown: load\n"
    "mouse 100 108\n"
    "click\n"
    "command 104\n"
    "until Game loop started\n"
    "mouse 400 300\n"
    "hold SPACE\n"
    "until Game loop ended: won\n"
    "release SPACE\n"
    "until Credits shown\n"
    "wait 300\n"
    "key ESC\n"
    "until Button Handled\n"
    "command 18\n"
    "until Credits shown\n"
    "wait 200\n"
    "key ESC\n";

// The lines of the log in the order given, each found after the one before.
bool in_order(const std::string &log, const std::vector<std::string> &wanted, std::string &missing)
{
    size_t at = 0;
    for (const std::string &line : wanted) {
        at = log.find(line, at);
        if (at == std::string::npos) {
            missing = line;
            return false;
        }
        at += line.size();
    }
    return true;
}

// From a menu with the game's world in memory or a "continue" save: continue,
// leave the battle, exit through the credits.
const char *continue_then_exit =
    "command 1\n"
    "until Game loop started\n"
    "frames 5\n"
    "key ESC\n"
    "until Game loop ended: left\n"
    "command 18\n"
    "until Credits shown\n"
    "wait 200\n"
    "key ESC\n";

// Sets one line "key = value" of the copied general settings.
void set_setting(const vektest::TempDir &dir, const std::string &key, const std::string &value)
{
    std::string path = dir / "data/settings/general.txt";
    std::string settings = vektest::read_file(path);
    size_t at = settings.find(key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    settings.replace(at, settings.find('\n', at) - at, key + " = " + value);
    vektest::write_file(path, settings);
}

// A copy of the demo data, so the settings and saves a run writes stay in the test.
void copy_demo_data(const vektest::TempDir &dir) { vektest::copy_demo_data(dir.path()); }

// Runs the program on the copy under script; its trace log.
std::string play(const vektest::TempDir &dir, const std::string &script, int seconds, vektest::ChildResult &result)
{
    vektest::write_file(dir / "road.txt", script);
    result = vektest::run_child({vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(),
                                {"VEK_INPUT_SCRIPT=" + (dir / "road.txt"), "VEK_INPUT_TRACE=1", "HOME=" + dir.path()},
                                seconds);
    return vektest::read_file(dir / "allegro.log");
}

bool have_display()
{
    const char *display = std::getenv("DISPLAY");
    return display && display[0];
}

class DemoRoad : public ::testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(DemoRoad, FromTheMainMenuToTheCredits)
{
    if (!have_display())
        GTEST_SKIP() << "no X display";
    vektest::TempDir dir;
    copy_demo_data(dir);
    set_setting(dir, "display", GetParam());
    vektest::ChildResult result;
    std::string log = play(dir, road_script, 240, result);
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.exit_code, 1);
    std::string missing;
    EXPECT_TRUE(in_order(log, {"< Finished generic initialisation >", "Loading scene data/movies/intro.fli",
                           "Menu shown: main", "Loading scene data/briefings/mission.brf", "Menu shown: mission",
                           "Loading scene data/maps/battle.map", "Game loop started", "Game loop ended: left",
                           "Menu shown: save", "Menu shown: load", "Game loop started", "Game loop ended: won",
                           "Loading scene data/credits.end", "Credits shown", "Credits shown",
                           "Input script finished"},
                           missing))
        << "missing, or out of order: " << missing << "\n" << log;

    // The save: its file, its preview and its entry in the saves catalogue.
    std::string save = vektest::read_file(dir / "data/saves/first_flight.sav");
    EXPECT_NE(save.find("camera_entity = 0\n"), std::string::npos);
    EXPECT_NE(save.find("no_sectors = 1\n"), std::string::npos);
    EXPECT_TRUE(vektest::file_exists(dir / "data/saves/first_flight.tga"));
    EXPECT_NE(vektest::read_file(dir / "data/saves.cat").find("first_flight = "), std::string::npos);
    // After the finished chain there is no world to keep: no "continue" save.
    EXPECT_FALSE(vektest::file_exists(dir / "data/saves/continue.sav"));
}

// A game loaded from the main menu, before any new game, is a game in
// progress: it can be saved, and the exit keeps it as "continue".
TEST(DemoRoadLoaded, ALoadedGameCanBeSavedAndIsKeptAtTheExit)
{
    if (!have_display())
        GTEST_SKIP() << "no X display";
    vektest::TempDir dir;
    copy_demo_data(dir);
    set_setting(dir, "disable_demo", "1");
    // A saved game made from the battle map as it stands.
    vektest::make_folders(dir / "data/saves");
    vektest::write_file(dir / "data/saves/earlier.sav",
                           vektest::read_file(dir / "data/maps/battle.map") + "current_scene = 1\n");
    vektest::write_file(dir / "data/saves.cat", vektest::read_file(dir / "data/saves.cat") +
                           "earlier = data\\saves\\earlier.sav\n");
    vektest::ChildResult result;
    std::string log = play(dir,
                           "mouse 400 300\n"
                           "until Menu shown: main\n"
                           "command 3\n"
                           "until Menu shown: load\n"
                           "mouse 100 108\n"
                           "click\n"
                           "command 104\n"
                           "until Game loop started\n"
                           "frames 10\n"
                           "key ESC\n"
                           "until Game loop ended: left\n"
                           "command 2\n"
                           "until Menu shown: save\n"
                           "mouse 200 493\n"
                           "click\n"
                           "type later\n"
                           "key ENTER\n"
                           "command 15\n"
                           "until Button Handled\n" +
                               std::string(continue_then_exit),
                           120, result);
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.exit_code, 1);
    std::string missing;
    EXPECT_TRUE(in_order(log, {"Menu shown: load", "Game loop started", "Game loop ended: left", "Menu shown: save",
                               "Button Handled", "Game loop started", "Game loop ended: left", "Credits shown",
                               "Input script finished"},
                         missing))
        << "missing, or out of order: " << missing << "\n" << log;
    EXPECT_TRUE(vektest::file_exists(dir / "data/saves/later.sav")) << log;
    std::string kept = vektest::read_file(dir / "data/saves/continue.sav");
    EXPECT_NE(kept.find("current_scene = 1\n"), std::string::npos) << "the exit kept the loaded game";

    // The next start continues from that save.
    log = play(dir, "until Menu shown: main\n" + std::string(continue_then_exit), 120, result);
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(in_order(log, {"Menu shown: main", "Game loop started", "Game loop ended: left", "Credits shown"},
                         missing))
        << "missing, or out of order: " << missing << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoRoad, ::testing::Values("1146640206", "1330072646"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[1] == '1' ? "software" : "OpenGL");
                         });
