// The program itself, run as a child: the roads that end before the screen opens.
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Splits text at each newline. A final newline adds no empty line, so "a\nb\n" gives two lines,
// while "a\n\nb" gives three with an empty one in the middle. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// The ten scripted answers are used up in the order of the questions. The second and the last are
// "no", so .v3d and .ms3d are refused and the other eight extensions are registered.
TEST(Program, RegistersFileTypesWithScriptedAnswers)
{
    vektest::TempDir dir;
    std::string registry = dir / "registry", questions = dir / "questions";
    // The two arguments after -mode=filetypes are there to be ignored. The environment puts the
    // registry store, the question log and the desktop files inside the temporary folder, where
    // the checks below read them.
    vektest::ChildResult result = vektest::run_child(
        {vektest::vekeng_binary(), "-mode=filetypes", "-path=/nonexistent", "-mode=editor"}, dir.path(),
        {"VEK_REGISTRY_FILE=" + registry, "VEK_QUESTION_LOG=" + questions, "XDG_DATA_HOME=" + (dir / "share"),
         "VEK_ANSWERS=yes,no,yes,yes,yes,yes,yes,yes,yes,no"});
    ASSERT_FALSE(result.timed_out);
    // Exit code 1 is the expected end of a registration run, not a sign that it failed.
    EXPECT_EQ(result.exit_code, 1);

    std::vector<std::string> asked = lines_of(vektest::read_file(questions));
    const char *order[] = {".hob", ".v3d", ".lws", ".sod", ".mod", ".nif", ".md2", ".md3", ".peo", ".ms3d"};
    // Must be an ASSERT, since the loop below indexes ten entries.
    ASSERT_EQ(asked.size(), 10u);
    // Cutting at the last tab drops the final field of the log line, so only the question itself
    // is compared.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(asked[i].substr(0, asked[i].rfind('\t')), std::string("Question\tShall we associate with ") + order[i]);

    std::string store = vektest::read_file(registry);
    for (const char *extension : {".hob", ".lws", ".sod", ".mod", ".nif", ".md2", ".md3", ".peo"})
        EXPECT_NE(store.find(std::string(extension) + " = vek3d\n"), std::string::npos) << extension;
    // Searching for the name with " = " matches just an assignment.
    EXPECT_EQ(store.find(".v3d = "), std::string::npos) << "a No skips only its extension";
    EXPECT_EQ(store.find(".ms3d = "), std::string::npos);

    // The program folder is the executable's: the -path= after the mode word is never read.
    std::string binary = vektest::vekeng_binary();
    // With a binary at /build/vekeng this gives /build. The registry values add backslash paths to
    // that folder as it stands, so they mix both separators.
    std::string folder = binary.substr(0, binary.rfind('/'));
    EXPECT_NE(store.find("vek3d\\DefaultIcon = " + folder + "\\source-code\\engine-icon.ico\n"), std::string::npos) << store;
    EXPECT_NE(store.find("vek3d\\Shell\\open = &View this Vek engine 3d file\n"), std::string::npos);
    EXPECT_NE(store.find("vek3d\\Shell\\open\\command = " + folder + "\\vekeng.exe -mode=editor -load=%1\n"),
              std::string::npos);

    // A Linux desktop learns the association too.
    std::string desktop = vektest::read_file(dir / "share/applications/vek3d.desktop");
    // The desktop entry starts the binary under its Linux name and takes the file as %f, where the
    // registry command uses vekeng.exe and %1.
    EXPECT_NE(desktop.find("Exec=" + folder + "/vekeng -mode=editor -load=%f"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("model/x-vek3d-hob;"), std::string::npos);
    std::string mime = vektest::read_file(dir / "share/mime/packages/vek3d.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.md3\"/>"), std::string::npos);
    // The refusal of .v3d has to reach the MIME package as well as the registry.
    EXPECT_EQ(mime.find("*.v3d"), std::string::npos);

    EXPECT_FALSE(vektest::file_exists(dir / "allegro.log")) << "no data check, no initialisation";
}

TEST(Program, AllNoAnswersStillWriteTheProgId)
{
    vektest::TempDir dir;
    std::string registry = dir / "registry";
    vektest::ChildResult result =
        vektest::run_child({vektest::vekeng_binary(), "-mode=filetypes"}, dir.path(),
                           {"VEK_REGISTRY_FILE=" + registry, "XDG_DATA_HOME=" + (dir / "share"),
                            "VEK_ANSWERS=no,no,no,no,no,no,no,no,no,no"});
    EXPECT_EQ(result.exit_code, 1);
    std::string store = vektest::read_file(registry);
    // Three lines are the icon, the open verb and its command; an extension registered in spite of
    // its "no" would add a fourth.
    EXPECT_EQ(lines_of(store).size(), 3u) << store;
    EXPECT_NE(store.find("vek3d\\Shell\\open = "), std::string::npos);
}

// The folder is empty, so the search for data fails first. The message must appear both in the log
// and on the error stream, and the program must end by itself.
TEST(Program, MissingDataIsFatal)
{
    vektest::TempDir dir;
    vektest::ChildResult result =
        vektest::run_child({vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(), {}, 30);
    ASSERT_FALSE(result.timed_out) << "nothing may wait for a click";
    EXPECT_EQ(result.exit_code, 1);
    std::vector<std::string> log = lines_of(vektest::read_file(dir / "allegro.log"));
    // Guards the indexing of log[0] and log[1] below.
    ASSERT_GE(log.size(), 2u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log[0].rfind("Allegro says...", 0), 0u) << log[0];
    EXPECT_EQ(log[0], "Allegro says...2") << "the run time's error number (no such file)";
    EXPECT_EQ(log[1], "I can't find my data. Have you gone through install.txt?");
    EXPECT_NE(result.err.find("Error (see allegro.log): I can't find my data. Have you gone through install.txt?"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(dir.path() + "/allegro.log"), std::string::npos) << "the log is named";
}

TEST(Program, DataFoundWithAnyCase)
{
    // "data" spelled in another case is still the data folder.
    vektest::TempDir dir;
    vektest::make_folders(dir / "DATA");
    // The DATA folder has nothing in it, so the run still exits with 1. What proves the folder was
    // found is that the log lacks the missing data message.
    vektest::ChildResult result = vektest::run_child({vektest::vekeng_binary(), "-path=" + dir.path()}, dir.path(),
                                                     {"DISPLAY="}, 30);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(vektest::read_file(dir / "allegro.log").find("I can't find my data"), std::string::npos);
}
