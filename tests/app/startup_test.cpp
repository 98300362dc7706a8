/*
 * Checks how the command line becomes a CommandLine: the run mode, the catalogue, the program
 * folder and the file to load. The tests call the parser directly through one helper, with a
 * made-up executable path, so no child program is started. Arguments are read from left to right,
 * and a later option can depend on an earlier one, as when a value continues over several words or
 * -mode=filetypes ends the reading. The catalogue also depends on the working directory, which the
 * last test changes and restores.
 */
#include "app/startup.h"

#include "core/engine.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in front, as main would receive it, so tests list only the real arguments.
// The vector is a copy, so the insertion stays local. The program folder comes from executable,
// not from that first name.
CommandLine parse(std::vector<const char *> args, const char *executable = "/opt/vek/vekeng")
{
    args.insert(args.begin(), "vekeng");
    return parse_command_line(static_cast<int>(args.size()), args.data(), executable);
}

}  // namespace

// Mode words match in exact case, so "Editor" is not the editor. An unknown or empty word means
// the game, with the default catalogue as long as no catalogue bears that name.
TEST(CommandLine, ModeWords)
{
    struct Case {
        const char *argument;
        int mode;
    } cases[] = {
        {"-mode=edit", run_mode_editor},   {"-mode=editor", run_mode_editor}, {"-mode=config", run_mode_config},
        {"-mode=setup", run_mode_setup},   {"-mode=test", run_mode_test},     {"-mode=sfd", run_mode_sfd},
        {"-mode=anything", run_mode_game}, {"-mode=", run_mode_game},         {"-mode=Editor", run_mode_game},
    };
    for (const Case &c : cases) {
        CommandLine line = parse({c.argument});
        EXPECT_EQ(line.run_mode, c.mode) << c.argument;
        EXPECT_STREQ(line.catalogue, "data\\default.cat") << c.argument;
        EXPECT_FALSE(line.register_file_types);
    }
    CommandLine none = parse({});
    EXPECT_EQ(none.run_mode, run_mode_game);
    EXPECT_STREQ(none.program_directory, "/opt/vek");
    EXPECT_STREQ(none.load_file_name, "");
    // The last mode word wins.
    EXPECT_EQ(parse({"-mode=editor", "-mode=sfd"}).run_mode, run_mode_sfd);
}

TEST(CommandLine, JoinedValues)
{
    // Words without a leading "-" are added to the value before them with one space: "my", "ship"
    // and "model.v3d" become "my ship model.v3d".
    CommandLine line = parse({"-load=my", "ship", "model.v3d", "-path=/games/vek", "engine", "-mode=editor"});
    EXPECT_STREQ(line.load_file_name, "my ship model.v3d");
    EXPECT_STREQ(line.program_directory, "/games/vek engine");
    EXPECT_EQ(line.run_mode, run_mode_editor) << "an argument beginning with \"-\" is an option again";

    // "stray" comes before any option and "b" follows an unknown one, so neither may end up in a
    // value.
    CommandLine stray = parse({"stray", "-load=a.v3d", "-unknown", "b"});
    EXPECT_STREQ(stray.load_file_name, "a.v3d");

    // Long values are cut to their 512-byte buffers.
    std::string long_word(2000, 'w');
    std::string argument = "-path=" + long_word;
    // The first word alone overfills the buffer, so 511 characters and the closing null remain and
    // the joined second word finds no room.
    CommandLine cut = parse({argument.c_str(), long_word.c_str()});
    EXPECT_EQ(std::string(cut.program_directory).size(), 511u);
    std::string mode = "-mode=" + long_word;
    EXPECT_STREQ(parse({mode.c_str()}).catalogue, "data\\default.cat");
}

TEST(CommandLine, FileTypesStopsTheReading)
{
    CommandLine line = parse({"-mode=filetypes", "-path=/elsewhere", "-mode=editor"});
    EXPECT_TRUE(line.register_file_types);
    EXPECT_STREQ(line.program_directory, "/opt/vek") << "a later -path= is never read";
    EXPECT_EQ(line.run_mode, run_mode_game);
}

// Cuts at the last separator of either kind, provided it is not the first character.
TEST(CommandLine, ProgramFolder)
{
    EXPECT_EQ(program_folder_of("/usr/games/vekeng"), "/usr/games");
    EXPECT_EQ(program_folder_of("C:\\Games\\Vek\\vekeng.exe"), "C:\\Games\\Vek");
    EXPECT_EQ(program_folder_of("vekeng"), "vekeng") << "a path without separator stays whole";
    EXPECT_EQ(program_folder_of("/vekeng"), "/vekeng") << "a separator in the first position does not count";
}

TEST(CommandLine, ModeWordCatalogue)
{
    vektest::TempDir dir;
    vektest::write_file(dir / "data/campaign.cat", "text = data\\text.cat\n");
    char before[1024];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    // A mode word is looked up as data\word.cat from the working directory, so all three parses
    // must run before the change back.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    CommandLine present = parse({"-mode=campaign"});
    CommandLine case_differs = parse({"-mode=Campaign"});
    CommandLine missing = parse({"-mode=other"});
    // Going back before the checks means that a failing one cannot leave later tests in a deleted
    // folder.
    ASSERT_EQ(chdir(before), 0);

    EXPECT_STREQ(present.catalogue, "data\\campaign.cat");
    EXPECT_EQ(present.run_mode, run_mode_game);
    EXPECT_STREQ(case_differs.catalogue, "data\\Campaign.cat") << "found as on Windows, spelled as given";
    EXPECT_STREQ(missing.catalogue, "data\\default.cat");
    EXPECT_EQ(missing.run_mode, run_mode_game);
}
