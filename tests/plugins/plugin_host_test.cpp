// The host tool that stands in for the modeller: its commands, outputs and
// exit codes, and the model text form it reads and dumps.
#include "plugin_support.h"

using namespace plugintest;

namespace {

// Runs the host tool as a child process and judges it by exit code, standard output and standard
// error. A plug-in's own result is printed, while the exit code tells whether the tool could do
// its work: 0 once the plug-in has run, even with result -1, 1 for a library that cannot be
// loaded, and 2 for bad usage or model text. The dump test also calls make_model and model_text in
// this process, then hands the dump to the tool to check that both read the same form.
vektest::ChildResult host(const std::vector<std::string> &arguments, const std::string &folder = "")
{
    std::vector<std::string> argv = {plugin_host_path()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return vektest::run_child(argv, folder);
}

// The odd lines are there for the parser: comments, several number notations, a negative zero, an
// empty "alpha" value, and a material and a mesh without names. Only one blank separates a keyword
// from its text, so the first mesh is named " two blanks" with a leading blank.
const char model[] =
    "# a comment line\n"
    "material hull_!noalpha\n"
    "ambient 0.1 0.2 0.3 1\n"
    "diffuse 0x1p-1 1e-1 .25 1   # hexadecimal and exponent notation\n"
    "specular 1 1 1 1\n"
    "emissive 0 0 0 0\n"
    "shininess 8\n"
    "transparency 0.5\n"
    "texture C:\\maps\\ship hull.tga\n"
    "alpha \n"
    "material\n"
    "mesh  two blanks\n"
    "uses 0\n"
    "v 1 2 3 0.25 0.75\n"
    "v -0 1e10 -1.5 0 1\n"
    "v 0.1 0.2 0.3 0.4 0.5\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\n"
    "mesh\n";

}  // namespace

TEST(PlugInHost, InfoNamesKindAndTitle)
{
    struct Row {
        const char *library, *out;
    } rows[] = {
        {"sfcreader", "kind: 1\ntitle: SFC...\n"},
        {"sodwriter", "kind: 2\ntitle: Armada SOD...\n"},
        {"sod2writer", "kind: 2\ntitle: Armada 2 SOD...\n"},
        {"nifwriter", "kind: 2\ntitle: Bridge Commander NIF...\n"},
        {"sfcwriter", "kind: 2\ntitle: Star Fleet Command MOD...\n"},
    };
    for (const Row &row : rows) {
        vektest::ChildResult child = host({library_path(row.library), "info"});
        EXPECT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, row.out);
    }
}

TEST(PlugInHost, ExportImportAndTheirResults)
{
    vektest::TempDir folder;
    vektest::write_file(folder / "model.txt", model);
    vektest::write_file(folder / "empty.txt", "# nothing\n");

    // This export has to come first, because the import further down reads the ship.mod it writes.
    vektest::ChildResult done = host({library_path("sfcwriter"), "export", folder / "model.txt", folder / "ship.mod"});
    EXPECT_EQ(done.exit_code, 0) << done.err;
    EXPECT_EQ(done.out, "result: 0\n");
    EXPECT_TRUE(vektest::file_exists(folder / "ship.mod"));

    // The word "cancel" in place of a path makes the dialog report a cancel. The plug-in's result
    // is 0, the same as for a finished export.
    vektest::ChildResult cancelled = host({library_path("sodwriter"), "export", folder / "model.txt", "cancel"});
    EXPECT_EQ(cancelled.out, "result: 0\n");

    vektest::ChildResult empty = host({library_path("nifwriter"), "export", folder / "empty.txt", folder / "x.nif"});
    EXPECT_EQ(empty.exit_code, 0);
    EXPECT_EQ(empty.out, "result: 0\n");
    // In the tool a message box becomes a line on standard error, the caption and the text joined
    // by a colon.
    EXPECT_EQ(empty.err, "Bridge Commander NIF Export: The model is empty!  Nothing exported!\n");
    EXPECT_FALSE(vektest::file_exists(folder / "x.nif"));

    // The parent folders do not exist, so the plug-in fails with -1, yet the tool itself did its
    // job and exits with 0.
    vektest::ChildResult failed =
        host({library_path("sod2writer"), "export", folder / "model.txt", folder / "no/such/folder.sod"});
    EXPECT_EQ(failed.exit_code, 0);
    EXPECT_EQ(failed.out, "result: -1\n");

    vektest::ChildResult imported = host({library_path("sfcreader"), "import", folder / "ship.mod", folder / "back.txt"});
    EXPECT_EQ(imported.exit_code, 0) << imported.err;
    EXPECT_EQ(imported.out, "result: 0\n");
    std::string back = vektest::read_file(folder / "back.txt");
    // The mesh comes back as "ship hull", the base name of its texture, and not as " two blanks".
    EXPECT_NE(back.find("mesh ship hull\nuses 0\nv 1 2 3 0.25 0.75\n"), std::string::npos) << back;

    vektest::ChildResult none = host({library_path("sfcreader"), "import", "cancel", folder / "none.txt"});
    EXPECT_EQ(none.out, "result: 0\n");
    EXPECT_EQ(vektest::read_file(folder / "none.txt"), "");
}

TEST(PlugInHost, ADumpReadBackDumpsTheSameBytes)
{
    Model first = make_model(model);
    // The cut falls at "material \n", the start of the unnamed second material, so only the first
    // one is compared. Numbers are dumped with nine significant digits, enough to read the same
    // float back: 0.1 becomes 0.100000001, while 0x1p-1 is plain 0.5.
    std::string dump = model_text::dump(first.get());
    EXPECT_EQ(dump.substr(0, dump.find("material \n")),
              "material hull_!noalpha\nambient 0.100000001 0.200000003 0.300000012 1\n"
              "diffuse 0.5 0.100000001 0.25 1\nspecular 1 1 1 1\nemissive 0 0 0 0\nshininess 8\n"
              "transparency 0.5\ntexture C:\\maps\\ship hull.tga\nalpha \n");
    // The second material sets nothing, so its block shows the defaults: zeros everywhere except
    // transparency, which is 1.
    EXPECT_NE(dump.find("material \nambient 0 0 0 0\ndiffuse 0 0 0 0\nspecular 0 0 0 0\nemissive 0 0 0 0\n"
                        "shininess 0\ntransparency 1\ntexture \nalpha \n"),
              std::string::npos)
        << "defaults: " << dump;
    EXPECT_NE(dump.find("mesh  two blanks\nuses 0\nv 1 2 3 0.25 0.75\nv -0 1e+10 -1.5 0 1\n"), std::string::npos);
    EXPECT_NE(dump.find("mesh \nuses -1\n"), std::string::npos);
    // Reading the dump and dumping again must change nothing. Any value that lost digits or any
    // name that lost its blank would show up here.
    Model second = make_model(dump);
    EXPECT_EQ(model_text::dump(second.get()), dump);

    // The tool reads its own dump.
    vektest::TempDir folder;
    // Answering with "cancel" avoids an output file; exit code 0 is enough to show that the tool
    // accepted the text, since a parse error gives 2.
    vektest::write_file(folder / "model.txt", dump);
    vektest::ChildResult child = host({library_path("sfcwriter"), "export", folder / "model.txt", "cancel"});
    EXPECT_EQ(child.exit_code, 0) << child.err;
}

TEST(PlugInHost, BadCommandsLibrariesAndModels)
{
    vektest::TempDir folder;
    // Each model file has one flaw, and the messages count lines from 1. In index.txt the corner
    // 65536 is one more than 16 bits can hold.
    vektest::write_file(folder / "not-a-library.so", "text");
    vektest::write_file(folder / "bad.txt", "mesh m\nv 1 2 3\n");
    vektest::write_file(folder / "orphan.txt", "v 1 2 3 4 5\n");
    vektest::write_file(folder / "unknown.txt", "mesh m\nvertex 1 2 3 4 5\n");
    vektest::write_file(folder / "index.txt", "mesh m\nt 0 1 65536 0 0 0\n");
    // In the second row model.txt was never created, and the answer is still "usage": the number
    // of arguments is checked before the file is opened.
    struct Row {
        std::vector<std::string> arguments;
        int exit_code;
        const char *message;  // part of standard error
    } rows[] = {
        {{}, 2, "usage"},
        {{library_path("sodwriter"), "export", folder / "model.txt"}, 2, "usage"},
        {{library_path("sodwriter"), "print"}, 2, "usage"},
        {{folder / "missing.so", "info"}, 1, "missing.so"},
        {{folder / "not-a-library.so", "info"}, 1, "not-a-library.so"},
        {{library_path("sodwriter"), "export", folder / "missing.txt", folder / "x.sod"}, 2, "cannot read"},
        {{library_path("sodwriter"), "export", folder / "bad.txt", folder / "x.sod"}, 2, "line 2: a vertex takes X Y Z U V"},
        {{library_path("sodwriter"), "export", folder / "orphan.txt", folder / "x.sod"}, 2, "line 1: a vertex outside a mesh"},
        {{library_path("sodwriter"), "export", folder / "unknown.txt", folder / "x.sod"}, 2, "line 2: unknown record"},
        {{library_path("sodwriter"), "export", folder / "index.txt", folder / "x.sod"}, 2, "line 2: a triangle takes"},
    };
    for (const Row &row : rows) {
        vektest::ChildResult child = host(row.arguments);
        SCOPED_TRACE(row.message);
        EXPECT_EQ(child.exit_code, row.exit_code);
        EXPECT_NE(child.err.find(row.message), std::string::npos) << child.err;
    }
    // The rows with a bad or missing model name this file as their target; none of them may get as
    // far as writing it.
    EXPECT_FALSE(vektest::file_exists(folder / "x.sod"));
}
