// A user's road through the editor mode of the program, on a copy of the demo
// data under a script: a mod model (made by the mod exporter) named on the
// command line, every vertex selected and scaled, a hardpoint added and
// locked into the model file, the model saved in another format through the
// save page, and both files read again by model_info.
#include "program_run.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace {

// A box from (-1, -2, -3) to (1, 2, 3), its twelve triangles textured hull.
std::string box_model()
{
    std::ostringstream text;
    text << "material hull\ndiffuse 1 1 1 1\ntexture hull.tga\nmesh box\nuses 0\nn 0 0 1\n";
    for (int i = 0; i < 8; i++)
        text << "v " << (i & 1 ? 1 : -1) << " " << (i & 2 ? 2 : -2) << " " << (i & 4 ? 3 : -3) << " 0 0\n";
    const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                              {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (const auto &f : faces)
        text << "t " << f[0] << " " << f[1] << " " << f[2] << " 0 0 0\n";
    return text.str();
}

// The value after "key: " in model_info's report.
std::string reported(const std::string &report, const std::string &key)
{
    size_t at = report.find(key + ": ");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return report.substr(at, report.find('\n', at) - at);
}

// Key 7 twice (everything was selected by the load: none, then all), scaling
// mode and Ctrl + Right (x by 1.5 about the origin), Shift + 1 (a hardpoint),
// Shift + 5 (lock-in, confirmed), F2 (the save page: the name typed in its
// field, then its save button), Escape and the menu's exit.
const char *const road_script =
    "until Editor loop started\n"
    "mouse 700 500\n"
    "frames 3\n"
    "key 7\n"
    "frames 2\n"
    "key 7\n"
    "frames 2\n"
    "key F8\n"
    "frames 2\n"
    "shifts CTRL\n"
    "key RIGHT\n"
    "frames 2\n"
    "shifts SHIFT\n"
    "key 1\n"
    "frames 3\n"
    "key 5\n"
    "until Prompt: Enter 1 if you are sure you wish to lock in\n"
    "shifts none\n"
    "type 1\n"
    "key ENTER\n"
    "until Locked in\n"
    "frames 2\n"
    "key F2\n"
    "until Menu shown: obsave\n"
    "mouse 200 525\n"
    "click\n"
    "type scout.ms3d\n"
    "key ENTER\n"
    "mouse 650 120\n"
    "click\n"
    "until Button Handled\n"
    "frames 3\n"
    "key ESC\n"
    "until Editor loop ended\n"
    "until Button Handled\n"
    "command 19\n";

}  // namespace

TEST(EditorRoad, OpenScaleAddAHardpointLockInAndSaveAsAnotherFormat)
{
    if (!programrun::have_display())
        GTEST_SKIP() << "no X display";
    vektest::TempDir dir;
    programrun::copy_demo_data(dir);
    programrun::set_line(dir / "data/settings/general.txt", "display", "1146640206");
    programrun::set_line(dir / "data/settings/general.txt", "wave_on", "0");
    vektest::write_file(dir / "box.txt", box_model());
    vektest::ChildResult exported = vektest::run_child(
        {vektest::tools_dir() + "/plugin_host", std::string(VEK_PLUGIN_DIR) + "/sfcwriter.so", "export", "box.txt",
         "data/models/scout.mod"},
        dir.path());
    ASSERT_EQ(exported.out, "result: 0\n") << exported.err;
    vektest::write_file(dir / "script.txt", road_script);

    vektest::ChildResult result = vektest::run_child(
        {vektest::vekeng_binary(), "-path=" + dir.path(), "-mode=editor", "-load=data\\models\\scout.mod"},
        dir.path(), {"VEK_INPUT_SCRIPT=" + (dir / "script.txt"), "VEK_INPUT_TRACE=1", "HOME=" + dir.path()}, 120);
    std::string log = vektest::read_file(dir / "allegro.log");
    ASSERT_FALSE(result.timed_out) << log;
    EXPECT_EQ(result.exit_code, 1) << log;
    programrun::expect_in_order(log, {"Loading: data\\models\\scout.mod\n", "Editor loop started\n",
                          "Prompt: Enter 1 if you are sure you wish to lock in\n", "Locked in 1 hardpoints: ",
                          "Entered a menu 'obsave'", "Button Handled\n", "Editor loop ended\n",
                          "Input script finished\n"});
    EXPECT_EQ(log.find("Lock-in is not possible"), std::string::npos) << log;

    // The saved copy holds the scaled box, the model file the hardpoint.
    vektest::ChildResult saved =
        vektest::run_child({vektest::tools_dir() + "/model_info", "data/models/scout.ms3d"}, dir.path());
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(reported(saved.out, "vertices"), "8") << saved.out;
    EXPECT_EQ(reported(saved.out, "polygons"), "12") << saved.out;
    std::istringstream extents(reported(saved.out, "extents"));
    float x = 0, y = 0, z = 0;
    extents >> x >> y >> z;
    EXPECT_FLOAT_EQ(x, 1.5f) << "x scaled by 1.5";
    EXPECT_FLOAT_EQ(y, 2);
    EXPECT_FLOAT_EQ(z, 3);

    vektest::ChildResult locked =
        vektest::run_child({vektest::tools_dir() + "/model_info", "data/models/scout.mod"}, dir.path());
    ASSERT_EQ(locked.exit_code, 0) << locked.err;
    EXPECT_EQ(reported(locked.out, "hardpoints"), "1") << locked.out;
    EXPECT_NE(locked.out.find("hardpoint: hardpoint1 parent hardpoints at "), std::string::npos) << locked.out;
    EXPECT_EQ(reported(locked.out, "vertices"), "8") << "the model file's own mesh is not rewritten";
}
