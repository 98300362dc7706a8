#include "core/catalogue.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The scanner over one in-memory text: the value of key, or "<none>".
std::string scan(const std::string &text, const char *key)
{
    char value[1024];
    if (!scan_catalogue_text(text.data(), static_cast<int32_t>(text.size()), key, value, sizeof value))
        return "<none>";
    return value;
}

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override { file_cache_free_all(); }
    void TearDown() override
    {
        file_cache_free_all();
        copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    }
    std::string file(const std::string &name, const std::string &contents)
    {
        std::string path = dir / name;
        vektest::write_file(path, contents);
        return path;
    }
    vektest::TempDir dir;
};

}  // namespace

TEST(CatalogueScanner, LineRules)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"Width = 800\n", "800"},                     // letters folded to upper case
        {"width=800\n", "800"},
        {"width  800\n", "800"},                      // two blanks
        {"width 800\n", "800"},
        {"width    800\n", "<none>"},                 // four separators: no value within reach
        {"width2 = 5\n", "<none>"},                   // the key must end at a blank or "="
        {" width = 1\n", "<none>"},                   // keys only at the start of a line
        {"\twidth = 1\n", "<none>"},
        {"width\t800\n", "<none>"},                   // a tab is not a separator
        {"width=\nx = 1\n", "x = 1"},                 // the start may lie on the next line
        {"width = \r\nwidth = 7\n", "7"},             // nothing on the first line: search goes on
        {"width = 800\r\n", "800"},                   // a final CR is cut
        {"width = 800", "800"},                       // value at the end of the data
        {"# width = 1\nwidth = 2\nwidth = 3\n", "2"}, // first matching line wins; comments inert
        {"[width]\nwidth = ok\n", "ok"},
        {"widt\nwidth = a b c \n", "a b c "},         // blanks inside and after the value stay
        {"WIDTH=a=b\n", "a=b"},
        {"width=", "<none>"},                         // no position past the end is a candidate
        {"xwidth = 1\nwidth = 9", "9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scan(c.text, "width"), c.expected) << "text: " << c.text;
    // Only a to z fold: other characters compare as they are.
    EXPECT_EQ(scan("KEY_A = 1\n", "key_a"), "1");
    EXPECT_EQ(scan("K\xe9Y = 1\n", "k\xc9y"), "<none>");
}

TEST(CatalogueScanner, LongValuesAreCut)
{
    std::string text = "key = " + std::string(3000, 'v') + "\n";
    EXPECT_EQ(scan(text, "key").size(), 1023u);
    char small[8];
    ASSERT_TRUE(scan_catalogue_text(text.data(), static_cast<int32_t>(text.size()), "key", small, sizeof small));
    EXPECT_STREQ(small, "vvvvvvv");
}

TEST_F(Catalogue, DefaultsAndNumbers)
{
    std::string path = file("a.txt", "count = 12\nratio = 2.5\nzero = 0\n");
    const char *fallback = "fallback";
    EXPECT_EQ(text_get_string(path.c_str(), "missing", fallback), fallback) << "the default pointer itself";
    EXPECT_EQ(text_get_string((dir / "nope.txt").c_str(), "count", fallback), fallback);
    EXPECT_EQ(text_get_int(path.c_str(), "count", 5), 12);
    EXPECT_EQ(text_get_int(path.c_str(), "missing", 5), 5);
    EXPECT_FLOAT_EQ(text_get_float(path.c_str(), "ratio", 0), 2.5f);
    EXPECT_FLOAT_EQ(text_get_float(path.c_str(), "missing", 1.25f), 1.25f);
    EXPECT_EQ(cat_file_int(path.c_str(), "zero"), 0);
    EXPECT_STREQ(cat_file_lookup(path.c_str(), "missing"), "");
}

TEST_F(Catalogue, IncludeRules)
{
    std::string first = file("first.txt", "sector_??_name = wildcard in first\nshared = first\n");
    std::string second = file("second.txt", "sector_12_name = direct in second\nonly_second = 2\nnumber = 7\n");
    std::string nested = file("nested.txt", "deep_key = from nested\nsector_??_kind = nested wildcard\n");
    std::string middle = file("middle.txt", "dr_includes = 1\ndr_0_include = " + nested + "\n");
    std::string root = file("root.txt",
                            "dr_includes = 4\n"
                            "dr_0_include = \n"                     // empty: skipped
                            "dr_1_include = " + first + "\n"
                            "dr_1_start = 7\ndr_1_length = 2\n"
                            "dr_2_include = " + second + "\n"
                            "dr_3_include = " + middle + "\n"
                            "dr_3_start = 7\ndr_3_length = 2\n"
                            "number = 0\n"
                            "own = mine\n");

    EXPECT_STREQ(cat_file_lookup(root.c_str(), "own"), "mine");
    // A wildcard hit in the first include beats a direct hit in the second.
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "sector_12_name"), "wildcard in first");
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "only_second"), "2");
    // Nested includes take the including entry's range as their default.
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "deep_key"), "from nested");
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "sector_40_kind"), "nested wildcard");
    // A numeric 0 in the file counts as absent: an include may supply the value.
    EXPECT_EQ(cat_file_int(root.c_str(), "number"), 7);
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "absent"), "");
}

TEST_F(Catalogue, WildcardDefaultsAndBadRanges)
{
    std::string include = file("inc.txt", "??speed = 3\nab??ef = mid\n");
    std::string root = file("root.txt", "dr_includes = 1\ndr_0_include = " + include + "\n");
    // With start 0 and length 0 the wildcard key is "??" and the whole key.
    EXPECT_STREQ(cat_file_lookup(root.c_str(), "speed"), "3");

    // Ranges from the file that leave the key have no wildcard form.
    for (const char *range : {"dr_0_start = -3\ndr_0_length = 2\n", "dr_0_start = 5\ndr_0_length = 9\n",
                              "dr_0_start = 2\ndr_0_length = -1\n", "dr_0_start = 2147483647\ndr_0_length = 2\n"}) {
        std::string bad = file("bad.txt", "dr_includes = 1\ndr_0_include = " + include + "\n" + range);
        file_cache_free_all();
        EXPECT_STREQ(cat_file_lookup(bad.c_str(), "abcdef"), "") << range;
    }
    std::string good = file("good.txt", "dr_includes = 1\ndr_0_include = " + include + "\ndr_0_start = 2\ndr_0_length = 2\n");
    EXPECT_STREQ(cat_file_lookup(good.c_str(), "abcdef"), "mid");
}

TEST_F(Catalogue, CyclesEnd)
{
    std::string self = dir / "self.txt";
    file("self.txt", "dr_includes = 1\ndr_0_include = " + self + "\n");
    std::string a = dir / "a.txt", b = dir / "b.txt";
    file("a.txt", "dr_includes = 1\ndr_0_include = " + b + "\n");
    file("b.txt", "dr_includes = 1\ndr_0_include = " + a + "\n");
    EXPECT_STREQ(cat_file_lookup(self.c_str(), "anything"), "");
    EXPECT_STREQ(cat_file_lookup(a.c_str(), "anything"), "");
    EXPECT_EQ(cat_file_int(a.c_str(), "anything"), 0);

    // "$$" indirections that lead back to themselves read as absent.
    std::string map = file("map.txt", "loop = $$loop\nping = $$pong\npong = $$ping\ntitle = Vek\n");
    std::string text = file("text.cat", "text_map = " + map + "\n");
    std::string root = file("root.cat", "text = " + text + "\nname = $$title\nloop = $$loop\nping = $$ping\n");
    copy_text(current_catalogue, root.c_str(), sizeof current_catalogue);
    EXPECT_STREQ(cat_string("name"), "Vek");
    EXPECT_STREQ(cat_string("loop"), "");
    EXPECT_STREQ(cat_string("ping"), "");
}

TEST_F(Catalogue, ChainsAndValueConversion)
{
    std::string general = file("general.txt",
                               "width = 800\nratio = 1.5\nfolder = objects\\ships\\\nmodel = ships\\a.3ds\n"
                               "dotted = a.b\nplain = objects\\ships\nlong = " + std::string(900, 'x') + "\n");
    std::string text = file("text.cat", "general = " + general + "\n");
    std::string root = file("root.cat", "text = " + text + "\n");
    copy_text(current_catalogue, root.c_str(), sizeof current_catalogue);

    EXPECT_STREQ(cat_string("text", "general", "width"), "800");
    EXPECT_EQ(cat_int("text", "general", "width"), 800);
    EXPECT_FLOAT_EQ(cat_float("text", "general", "ratio"), 1.5f);
    // Paths (a value ending in a separator, or with a three-letter extension) get this platform's separators.
    EXPECT_STREQ(cat_string("text", "general", "folder"), "objects/ships/");
    EXPECT_STREQ(cat_string("text", "general", "model"), "ships/a.3ds");
    EXPECT_STREQ(cat_string("text", "general", "dotted"), "a.b");
    EXPECT_STREQ(cat_string("text", "general", "plain"), "objects\\ships");
    EXPECT_EQ(std::string(cat_string("text", "general", "long")).size(), 511u);

    // A missing link gives the empty text and 0 all the way down.
    EXPECT_STREQ(cat_string("nothing", "general", "width"), "");
    EXPECT_EQ(cat_int("text", "missing", "width"), 0);

    // The chain ends at the first empty key from the second on.
    EXPECT_EQ(key_chain_length("a", "", "c"), 1);
    EXPECT_EQ(key_chain_length("a", "b", "c"), 3);
    EXPECT_EQ(key_chain_length("", "b"), 2);
    EXPECT_STREQ(cat_string("text", "", "general"), text.c_str());
    EXPECT_STREQ(cat_walk_chain(2, "text", "general", "width"), general.c_str());

    // Per-file lookups with a record's prefix.
    EXPECT_STREQ(cat_prefixed_string(general.c_str(), "wid", "th"), "800");
    EXPECT_EQ(cat_prefixed_int(general.c_str(), "wid", "th"), 800);
    EXPECT_FLOAT_EQ(cat_prefixed_float(general.c_str(), "rat", "io"), 1.5f);
}

TEST_F(Catalogue, PrefixedKeysSurviveSharedBuffers)
{
    // Record loaders build keys with the join helpers; the lookups must not
    // overwrite the caller's key while they search includes.
    std::string include = file("inc.txt", "sector_??_name = any sector\n");
    std::string map = file("map.txt", "dr_includes = 1\ndr_0_include = " + include + "\ndr_0_start = 7\ndr_0_length = 2\n");
    const char *key = concat2("sector_12", "_name");
    EXPECT_STREQ(cat_file_lookup(map.c_str(), key), "any sector");
    EXPECT_STREQ(cat_prefixed_string(map.c_str(), concat_int("sector_", 12, "_"), "name"), "any sector");
}

TEST_F(Catalogue, WrittenValuesAreReadBack)
{
    vektest::install_headless_allegro();
    std::string settings = file("settings.txt", "# the engine's settings\nWidth 640\n\n[sound]\nvolume = 3\n");
    // Read once so the file is cached: the writer must drop it.
    EXPECT_EQ(cat_file_int(settings.c_str(), "width"), 640);
    cat_file_write_int(settings.c_str(), "width", 1024);
    cat_file_write_string(settings.c_str(), "display_name", "big screen");
    EXPECT_EQ(cat_file_int(settings.c_str(), "width"), 1024);
    EXPECT_STREQ(cat_file_lookup(settings.c_str(), "display_name"), "big screen");
    std::string written = vektest::read_file(settings);
    EXPECT_NE(written.find("# the engine's settings"), std::string::npos) << "comments are kept";
    EXPECT_NE(written.find("[sound]"), std::string::npos);
    set_config_file("/dev/null");
}
