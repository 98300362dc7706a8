// The editor mode of the program on a copy of the demo data, in each
// renderer, driven by a script: a model named on the command line, keys, a
// drag, a pull-down row chosen by a click, screenshots, Escape back to the
// editor's menu at 800 x 600, and the exit.
#include "program_run.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The screenshots the run wrote, oldest first.
std::vector<std::string> screenshots(const std::string &folder)
{
    std::vector<std::pair<long long, std::string>> found;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.rfind("shot", 0) != 0 || name.size() < 8 || name.substr(name.size() - 4) != ".tga")
                continue;
            struct stat info;
            stat((folder + "/" + name).c_str(), &info);
            found.push_back({info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, folder + "/" + name});
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto &f : found)
        paths.push_back(f.second);
    return paths;
}

struct Counts {
    int w = 0, h = 0;
    int grid = 0, divider = 0, labels = 0;
};

// Pixels of the grid's blue, the dividers' green and the hardpoint labels' orange.
Counts count_colours(const std::string &path)
{
    Counts counts;
    BITMAP *shot = load_bitmap(path.c_str(), nullptr);
    if (!shot)
        return counts;
    counts.w = shot->w, counts.h = shot->h;
    for (int y = 0; y < shot->h; y++)
        for (int x = 0; x < shot->w; x++) {
            int c = getpixel(shot, x, y), r = getr32(c), g = getg32(c), b = getb32(c);
            counts.grid += r == 0 && g == 0 && b == 255;
            counts.divider += r == 0 && g == 255 && b == 0;
            counts.labels += r == 250 && g == 120 && b == 0;
        }
    destroy_bitmap(shot);
    return counts;
}

// From the editor's menu straight into the loop (a model was named): the move
// speed asked for and typed, a drag in the top view, the Visual pull-down's
// second row (the grid) chosen by clicks, Shift + 5 (lock-in) declined, a
// screenshot before and after the grid goes, Escape, and the menu's exit.
const char *const editor_script =
    "until Editor loop started\n"
    "mouse 700 600\n"
    "frames 3\n"
    "key PRTSCR\n"
    "frames 2\n"
    "key S\n"
    "until Prompt: What would you like the move speed\n"
    "type 20\n"
    "key ENTER\n"
    "frames 2\n"
    "mouse 300 200\n"
    "frames 2\n"
    "press 1\n"
    "mouse 305 202\n"
    "frames 1\n"
    "mouse 310 204\n"
    "frames 1\n"
    "unpress 1\n"
    "frames 1\n"
    "mouse 280 15\n"
    "frames 2\n"
    "click\n"
    "until Menu shown: pulldown_visual\n"
    "mouse 300 47\n"
    "click\n"
    "until Button Handled\n"
    "mouse 700 600\n"
    "frames 3\n"
    "shifts SHIFT\n"
    "key 5_PAD\n"
    "until Prompt: Enter 1 if you are sure you wish to lock in\n"
    "shifts none\n"
    "key ENTER\n"
    "frames 2\n"
    "key PRTSCR\n"
    "frames 2\n"
    "key ESC\n"
    "until Editor loop ended\n"
    "until Button Handled\n"
    "command 19\n";

class EditorProgram : public ::testing::TestWithParam<const char *> {};

}  // namespace

TEST_P(EditorProgram, LoadsTheNamedModelAndRunsUnderAScript)
{
    if (!programrun::have_display())
        GTEST_SKIP() << "no X display";
    vektest::install_headless_allegro();
    vektest::TempDir dir;
    programrun::copy_demo_data(dir);
    programrun::set_line(dir / "data/settings/general.txt", "display", GetParam());
    programrun::set_line(dir / "data/settings/general.txt", "width", "1024");
    programrun::set_line(dir / "data/settings/general.txt", "height", "768");
    programrun::set_line(dir / "data/settings/general.txt", "wave_on", "0");
    // The model in a folder with a blank, named in another letter case and
    // split over two arguments as a file manager would pass it.
    vektest::make_folders(dir / "data/models/my models");
    for (const char *file : {"fighter.v3d", "fighter.v3d.pnt"})
        vektest::write_file(dir / ("data/models/my models/" + std::string(file)),
                            vektest::read_file(dir / ("data/models/" + std::string(file))));
    vektest::write_file(dir / "script.txt", editor_script);

    vektest::ChildResult result =
        vektest::run_child({vektest::vekeng_binary(), "-path=" + dir.path(), "-mode=editor", "-load=data\\MODELS\\my",
                            "Models\\FIGHTER.v3d"},
                           dir.path(),
                           {"VEK_INPUT_SCRIPT=" + (dir / "script.txt"), "VEK_INPUT_TRACE=1", "HOME=" + dir.path()},
                           120);
    std::string log = vektest::read_file(dir / "allegro.log");
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.exit_code, 1) << log;
    programrun::expect_in_order(log, {"Loaded default texture\n", "Set editor options\n",
                          "Loading: data\\MODELS\\my Models\\FIGHTER.v3d\n", "Ready to roll\n", "Entered a menu 'edit'",
                          "Resolution changed\n", "Editor loop started\n",
                          "Prompt: What would you like the move speed to be? (enter for default, currently 50)\n",
                          "Entered a menu 'pulldown_visual'", "Button Handled\n",
                          "Prompt: Enter 1 if you are sure you wish to lock in\n", "Editor loop ended\n", "Resolution changed\n",
                          "Button Handled\n", "Input script finished\n"});
    EXPECT_EQ(log.find("Object format not understood"), std::string::npos) << log;

    std::vector<std::string> shots = screenshots(dir.path());
    ASSERT_EQ(shots.size(), 2u) << log;
    Counts before = count_colours(shots[0]), after = count_colours(shots[1]);
    EXPECT_EQ(before.w, 1024) << "the loop runs at the game's size";
    EXPECT_EQ(before.h, 768);
    EXPECT_GT(before.grid, 2000) << "the demo settings show the grid";
    EXPECT_EQ(after.grid, 0) << "the pull-down's row turned it off";
    EXPECT_GT(before.divider, 1500) << "four views";
    EXPECT_GT(before.labels, 500) << "the hardpoint file beside the model was read";
    EXPECT_GT(after.labels, 500);
}

INSTANTIATE_TEST_SUITE_P(Renderers, EditorProgram, ::testing::Values("1146640206", "1330072646"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param[0] == '1' && info.param[1] == '1' ? "software" : "OpenGL");
                         });
