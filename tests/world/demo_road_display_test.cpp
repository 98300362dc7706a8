// The whole demo game under a script, in each renderer: intro, main menu, new
// game, briefing, the battle left with ESC, a save, a load, the battle won,
// the credits, back at the main menu, and the exit.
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

class DemoRoad : public ::testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(DemoRoad, FromTheMainMenuToTheCredits)
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X display";
    vektest::TempDir dir;
    // A copy of the demo data, so the settings and saves it writes stay in the test.
    std::string copy = "cp -r '" + vektest::source_dir() + "/data' '" + dir.path() + "/data'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    std::string settings = vektest::read_file(dir / "data/settings/general.txt");
    size_t at = settings.find("display = ");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, settings.find('\n', at) - at, std::string("display = ") + GetParam());
    vektest::write_file(dir / "data/settings/general.txt", settings);
    vektest::write_file(dir / "road.txt", road_script);

    vektest::ChildResult result = vektest::run_child(
        {vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(),
        {"VEK_INPUT_SCRIPT=" + (dir / "road.txt"), "VEK_INPUT_TRACE=1", "HOME=" + dir.path()}, 240);
    ASSERT_FALSE(result.timed_out) << vektest::read_file(dir / "allegro.log");
    EXPECT_EQ(result.exit_code, 1);
    std::string log = vektest::read_file(dir / "allegro.log");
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
    const char *display = std::getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X display";
    vektest::TempDir dir;
    std::string copy = "cp -r '" + vektest::source_dir() + "/data' '" + dir.path() + "/data'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
    std::string settings = vektest::read_file(dir / "data/settings/general.txt");
    size_t at = settings.find("disable_demo = ");
    ASSERT_NE(at, std::string::npos);
    settings.replace(at, settings.find('\n', at) - at, "disable_demo = 1");
    vektest::write_file(dir / "data/settings/general.txt", settings);
    // A saved game made from the battle map as it stands.
    vektest::make_folders(dir / "data/saves");
    vektest::write_file(dir / "data/saves/earlier.sav",
                        vektest::read_file(dir / "data/maps/battle.map") + "current_scene = 1\n");
    vektest::write_file(dir / "data/saves.cat", vektest::read_file(dir / "data/saves.cat") +
                                                    "earlier = data\\saves\\earlier.sav\n");
    vektest::write_file(dir / "road.txt",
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
                        "until Button Handled\n"
                        "command 1\n"
                        "until Game loop started\n"
                        "frames 5\n"
                        "key ESC\n"
                        "until Game loop ended: left\n"
                        "command 18\n"
                        "until Credits shown\n"
                        "wait 200\n"
                        "key ESC\n");

    vektest::ChildResult result = vektest::run_child(
        {vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(),
        {"VEK_INPUT_SCRIPT=" + (dir / "road.txt"), "VEK_INPUT_TRACE=1", "HOME=" + dir.path()}, 120);
    std::string log = vektest::read_file(dir / "allegro.log");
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
    vektest::write_file(dir / "road.txt",
                        "until Menu shown: main\n"
                        "command 1\n"
                        "until Game loop started\n"
                        "frames 5\n"
                        "key ESC\n"
                        "until Game loop ended: left\n"
                        "command 18\n"
                        "until Credits shown\n"
                        "key ESC\n");
    result = vektest::run_child({vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(),
                                {"VEK_INPUT_SCRIPT=" + (dir / "road.txt"), "HOME=" + dir.path()}, 120);
    log = vektest::read_file(dir / "allegro.log");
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
