/*
 * Checks get_texture() and resolve_texture_file() against a small data tree on disk: which picture
 * a name leads to, how it is enlarged or animated, and what happens when it is missing. The tests
 * write pictures and append lines to pics.txt and defs.txt, then look names up and inspect the
 * shared Texture record, the catalogue entry or the log. Two cases that end the process run in a
 * child, where the exit code and the error output show the outcome.
 */
#include "world/records.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "objects/texture_files.h"
#include "support/data_tree.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Reads the file afresh at each call, while the trace is still open, so a test can look for a
// message right after the lookup that caused it.
std::string log_of(const vektest::TempDir &dir) { return vektest::read_file(dir / "allegro.log"); }

// dir is declared before tree because the tree is built from it. TearDown() closes the trace while
// the directory object still exists, since members are destroyed only afterwards.
class Textures : public ::testing::Test {
protected:
    Textures() : tree(dir, "special_texture_path = data\\special\\\n") {}
    void TearDown() override { trace_close(); }
    vektest::TempDir dir;
    vektest::DataTree tree;
};

}  // namespace

TEST_F(Textures, LoadedOnceSharedAndKeyed)
{
    tree.add_texture("hull", 64, 64, 50, 60, 70, "frame_delay_length = 0.5\nno_frames = 0\nself_lit = 1\n");
    Texture *hull = get_texture("hull");
    ASSERT_NE(hull->frames[0], nullptr);
    EXPECT_EQ(hull->frames[0]->w, 64) << "a power of two is kept";
    EXPECT_EQ(hull->no_frames, 1) << "0 frames become 1";
    EXPECT_EQ(hull->frame_delay_length, 0.5f);
    EXPECT_EQ(hull->self_lit, 1);
    EXPECT_STREQ(hull->get_name(), "hull");
    EXPECT_STREQ(hull->get_file(), "data/textures/hull.tga");
    EXPECT_EQ(geta32(getpixel(hull->frames[0], 3, 3)), 255) << "colour-keyed: opaque";
    EXPECT_EQ(get_texture("hull"), hull) << "two users share one record";
    EXPECT_EQ(texture_list.count(), 1) << "the default texture is read only when needed";
}

TEST_F(Textures, SidesThatAreNotPowersOfTwoAreEnlarged)
{
    // If either side is not a power of two, both sides go to the next power above them, even a
    // side that already was one: 100x64 gives 128x128 and 256x100 gives 512x128. Only a picture
    // with two fitting sides keeps its size, like the 64x64 hull.
    struct Case {
        int w, h, expected_w, expected_h;
    } cases[] = {{100, 64, 128, 128}, {256, 100, 512, 128}, {3, 1, 4, 2}};
    int n = 0;
    for (const Case &c : cases) {
        // Each case takes a new name, because a name looked up before would return its existing
        // record.
        std::string name = "odd" + std::to_string(n++);
        tree.add_texture(name, c.w, c.h, 1, 2, 3);
        Texture *texture = get_texture(name.c_str());
        ASSERT_NE(texture->frames[0], nullptr);
        EXPECT_EQ(texture->frames[0]->w, c.expected_w) << c.w << "x" << c.h;
        EXPECT_EQ(texture->frames[0]->h, c.expected_h) << c.w << "x" << c.h;
    }
}

TEST_F(Textures, AnimationFrames)
{
    // Frame 0 under the name itself, the others under name + number; a
    // missing third picture leaves two frames.
    tree.add_texture("flame", 8, 8, 255, 0, 0, "no_frames = 3\nframe_delay_length = 0.1\n");
    tree.write_picture("data/textures/flame1.tga", 8, 8, 0, 255, 0);
    // flame2 is registered but its file does not exist, so the count drops from the 3 asked for to
    // 2.
    tree.append("data/textures/pics.txt", "flame1 = data\\textures\\flame1.tga\nflame2 = data\\textures\\gone.tga\n");
    Texture *flame = get_texture("flame");
    EXPECT_EQ(flame->no_frames, 2);
    // Frame 0 is pure red and flame1 pure green, so full green here shows that frame 1 came from
    // its own file.
    EXPECT_EQ(getg32(getpixel(flame->frames[1], 0, 0)), 255);

    // Frame 0 may be registered as name + "0" when the name itself is not.
    tree.write_picture("data/textures/spark0.tga", 8, 8, 1, 1, 1);
    tree.write_picture("data/textures/spark1.tga", 8, 8, 2, 2, 2);
    tree.append("data/textures/pics.txt", "spark0 = data\\textures\\spark0.tga\nspark1 = data\\textures\\spark1.tga\n");
    // spark borrows flame's definitions and so asks for 3 frames too; spark2 is not registered,
    // which leaves spark0 and spark1.
    tree.append("data/textures/defs.txt", "spark = data\\textures\\flame.def\n");
    Texture *spark = get_texture("spark");
    EXPECT_EQ(spark->no_frames, 2);
    EXPECT_STREQ(spark->get_file(), "data/textures/spark0.tga");
}

TEST_F(Textures, MissingPictureFallsBackAndIsReadAgain)
{
    Texture *lost = get_texture("lost");
    ASSERT_NE(lost->frames[0], nullptr);
    EXPECT_EQ(getr32(getpixel(lost->frames[0], 0, 0)), 200) << "a copy of the default texture's first frame";
    EXPECT_EQ(lost->no_frames, 1);
    EXPECT_EQ(lost->loaded, 0) << "read again at its next lookup";
    EXPECT_NE(log_of(dir).find("Texture couldn't be loaded: lost\n"), std::string::npos);

    // The picture arrives after the failed lookup. Because loaded stayed 0, the next lookup fills
    // the same record, and pointers handed out earlier now lead to the 16x16 picture.
    tree.add_texture("lost", 16, 16, 9, 8, 7);
    Texture *found = get_texture("lost");
    EXPECT_EQ(found, lost);
    EXPECT_EQ(found->frames[0]->w, 16);
    EXPECT_EQ(found->loaded, 1);

    // A picture that exists but does not load.
    vektest::write_file(dir / "data/textures/broken.tga", "not a picture");
    tree.append("data/textures/pics.txt", "broken = data\\textures\\broken.tga\n");
    get_texture("broken");
    EXPECT_NE(log_of(dir).find("data/textures/broken.tgaTexture exists, but an unknown error occured loading it\n"),
              std::string::npos);
}

namespace {

void load_without_default_picture()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    // The file has to go before the first lookup, since the default picture is read only once a
    // name without a picture needs it.
    std::remove((dir / "data/textures/default.tga").c_str());
    get_texture("anything");
    // Reached only if the lookup returns; status 0 then fails the parent's check for 1. _Exit()
    // also skips the exit handlers inherited from the test runner.
    std::_Exit(0);
}

void too_many_frames()
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir);
    tree.add_texture("many", 8, 8, 1, 1, 1, "no_frames = 101\n");
    get_texture("many");
    std::_Exit(0);
}

}  // namespace

// Each child builds its own tree, so the default picture deleted in the first is present again in
// the second.
TEST(TextureFatal, MissingDefaultAndTooManyFrames)
{
    vektest::TempDir dir;
    vektest::ChildResult result = vektest::run_forked(dir.path(), load_without_default_picture);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("The default texture's picture is missing: data/textures/default.tga"),
              std::string::npos)
        << result.err;
    result = vektest::run_forked(dir.path(), too_many_frames);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("Too many frames in this sprite!"), std::string::npos);
}

TEST_F(Textures, ResolutionCandidatesInOrder)
{
    vektest::make_folders(dir / "data/models/ships");
    // The same name lies in both folders, so the path in the catalogue entry tells which one was
    // searched first.
    tree.write_picture("data/special/shared.tga", 4, 4, 1, 1, 1);
    tree.write_picture("data/models/ships/shared.tga", 4, 4, 2, 2, 2);
    tree.write_picture("data/models/ships/Panel.BMP", 4, 4, 3, 3, 3);
    tree.write_picture("loose.tga", 4, 4, 4, 4, 4);
    const char *model = "data/models/ships/cruiser.3ds";

    // A: the special texture folder comes first.
    EXPECT_STREQ(resolve_texture_file("shared.tga", model, false), "shared.tga");
    // The resolver returns just the key; the chosen path has to be read back from the catalogue.
    EXPECT_EQ(cat_string("textures", "pics", "shared.tga"), std::string("data/special/shared.tga"));
    // B: the model's folder; with probing, an extension is found, in another case on disk.
    EXPECT_STREQ(resolve_texture_file("panel", model, true), "panel");
    EXPECT_EQ(cat_string("textures", "pics", "panel"), std::string("data/models/ships/panel.bmp"));
    // The entry says panel.bmp while the disk holds Panel.BMP, so opening the picture must ignore
    // case as well.
    EXPECT_TRUE(get_texture("panel")->frames[0] != nullptr) << "found on Linux despite the case";
    // Without probing the bare name finds nothing.
    EXPECT_STREQ(resolve_texture_file("panel2", model, false), "default");
    // C: the name alone.
    EXPECT_STREQ(resolve_texture_file("loose.tga", "cruiser.3ds", false), "loose.tga");
    // Each newly met name shares the default texture's definitions.
    EXPECT_EQ(cat_string("textures", "defs", "loose.tga"), std::string("data/textures/default.def"));
    EXPECT_NE(log_of(dir).find("Texture: loose.tga  mapped to  loose.tga\n"), std::string::npos);
}

TEST_F(Textures, RegisteredOnceAndAgainWhenTheFileIsGone)
{
    tree.write_picture("data/models/a.tga", 4, 4, 1, 1, 1);
    resolve_texture_file("a.tga", "data/models/m.v3d", false);
    std::string pics = vektest::read_file(dir / "data/textures/pics.txt");
    resolve_texture_file("a.tga", "data/models/m.v3d", false);
    EXPECT_EQ(vektest::read_file(dir / "data/textures/pics.txt"), pics) << "a registered name writes nothing";

    // An entry whose file is gone does not settle the lookup: the search runs again, and the new
    // path must win over the old data/models/a.tga.
    std::remove((dir / "data/models/a.tga").c_str());
    tree.write_picture("data/special/a.tga", 4, 4, 1, 1, 1);
    EXPECT_STREQ(resolve_texture_file("a.tga", "data/models/m.v3d", false), "a.tga");
    EXPECT_EQ(cat_string("textures", "pics", "a.tga"), std::string("data/special/a.tga")) << "registered anew";
}

TEST_F(Textures, UnsafeNamesAreRefused)
{
    tree.write_picture("data/models/ok.tga", 4, 4, 1, 1, 1);
    std::string before = vektest::read_file(dir / "data/textures/pics.txt");
    // An accepted name becomes the left side of a "name = path" line in pics.txt, where a line
    // break, =, bracket, space or # could change the meaning; the first name would even add its
    // own default line. The climbing names are judged by their parts, backslashes included:
    // data\..\..\x.tga goes one folder down and two up.
    for (const char *name : {"bad\ndefault = x", "a=b", "[section]", "two words", "#hash", "../../etc/x.tga",
                             "data\\..\\..\\x.tga", ""}) {
        EXPECT_STREQ(resolve_texture_file(name, "data/models/m.v3d", false), "default") << name;
    }
    EXPECT_EQ(vektest::read_file(dir / "data/textures/pics.txt"), before) << "nothing written";
    EXPECT_NE(log_of(dir).find("refused: it climbs out of the data tree"), std::string::npos);
    EXPECT_STREQ(resolve_texture_file("ok.tga", "data/models/m.v3d", false), "ok.tga") << "dots inside a name are fine";
    // Null means the name is accepted. Two dots climb only as a whole path part, not inside a
    // longer name.
    EXPECT_STREQ(texture_name_refusal("my..texture"), nullptr);
}
