// The shell the five plug-ins share: what each library exports and tells the
// host, its dialogs and message box, and the results of the export and import
// roads (empty model, cancel, files that cannot be made or written).
#include "plugin_support.h"

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace plugintest;

namespace {

// Loads each library into this process, runs it with run_plugin on a small model, and then reads
// back the recorded dialog and message box through last_dialog and last_message. The path given to
// run_plugin is the dialog's answer, with null for a cancel, and the expected counts are those of
// one run. The plugins table drives the loops, and the exporter tests walk it from its second row.
// Tests that limit the process's file size or drop its user rights do so in a forked child, which
// reports through its exit code.
const char one_triangle[] =
    "mesh m\n"
    "v 0 0 0 0 0\nv 1 0 0 1 0\nv 0 1 0 0 1\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\n";

// Kind 1 is the importer and 2 an exporter. The importer has no caption, since no test expects a
// message box from it. The filter contains nulls, so its length has to be carried along.
struct PlugInRow {
    const char *library;
    int kind;
    const char *title;
    const char *caption, *dialog_title, *filter;  // filter as the record holds it, pairs and end
    size_t filter_length;
};

// Expands to two initialisers, the text and its size. A sizeof also counts the literal's own
// terminator, the second null that closes the list, where strlen would stop after the first label.
#define FILTER(text) text, sizeof text
const PlugInRow plugins[] = {
    {"sfcreader", 1, "SFC...", nullptr, "Import MOD", FILTER("MOD Files (*.mod)\0*.mod\0All Files (*.*)\0*.*\0")},
    {"sodwriter", 2, "Armada SOD...", "Armada SOD Export", "Export Armada SOD",
     FILTER("Armada SOD Files (*.sod)\0*.sod\0All Files (*.*)\0*.*\0")},
    {"sod2writer", 2, "Armada 2 SOD...", "Armada SOD Export", "Export Armada SOD",
     FILTER("Armada SOD Files (*.sod)\0*.sod\0All Files (*.*)\0*.*\0")},
    {"nifwriter", 2, "Bridge Commander NIF...", "Bridge Commander NIF Export", "Export Bridge Commander NIF",
     FILTER("Bridge Commander NIF Files (*.nif)\0*.nif\0All Files (*.*)\0*.*\0")},
    {"sfcwriter", 2, "Star Fleet Command MOD...", "SFC Export", "SFC Export",
     FILTER("Starfleet Command MOD Files (*.mod)\0*.mod\0All Files (*.*)\0*.*\0")},
};
#undef FILTER

// Skips the importer, so "sfcreader" must stay the first row of the table.
const PlugInRow *exporters_begin = plugins + 1;
const PlugInRow *exporters_end = plugins + sizeof plugins / sizeof plugins[0];

FileDialogCall last_dialog()
{
    FileDialogCall call;
    plugin_dialogs_last_file_dialog(&call);
    return call;
}

MessageBoxCall last_message()
{
    MessageBoxCall call;
    plugin_dialogs_last_message_box(&call);
    return call;
}

}  // namespace

TEST(PlugInShell, EachLibraryTellsItsKindAndTitle)
{
    for (const PlugInRow &row : plugins) {
        SCOPED_TRACE(row.library);
        HostPlugIn *plugin = load_plugin(row.library);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->kind(), row.kind);
        EXPECT_STREQ(plugin->title(), row.title);
        // Comparing the pointers, not the text, checks that a second call hands out the same
        // storage.
        EXPECT_EQ(plugin->title(), plugin->title()) << "the title lives in the object";
        EXPECT_EQ(run_plugin(plugin, nullptr, "/tmp/unused"), -1) << "a null model";
        EXPECT_EQ(last_dialog().count, 0) << "no dialog for a null model";
        delete plugin;
    }
}

TEST(PlugInShell, EachLibraryExportsOnlyCreatePlugIn)
{
    std::string nm_path = program_on_path("nm");
    if (nm_path.empty())
        GTEST_SKIP() << "nm (binutils) is not installed";
    for (const PlugInRow &row : plugins) {
        SCOPED_TRACE(row.library);
        // Lists only the dynamic symbols that the library itself defines, so functions it imports
        // do not count.
        vektest::ChildResult nm = vektest::run_child({nm_path, "-D", "--defined-only", library_path(row.library)});
        ASSERT_EQ(nm.exit_code, 0) << nm.err;
        std::vector<std::string> symbols;
        size_t start = 0;
        while (start < nm.out.size()) {
            size_t end = nm.out.find('\n', start);
            // If the last line has no line feed, end is npos; the oversized length is then cut
            // back by substr and the rest of the text is taken.
            std::string line = nm.out.substr(start, end - start);
            start = end == std::string::npos ? nm.out.size() : end + 1;
            // The name follows the last blank of an nm line. With no blank at all, npos + 1 wraps
            // to 0 and the whole line is kept.
            size_t name = line.find_last_of(' ');
            if (!line.empty())
                symbols.push_back(line.substr(name + 1));
        }
        EXPECT_EQ(symbols, std::vector<std::string>{"CreatePlugIn"}) << nm.out;
    }
}

TEST(PlugInShell, DialogRecordsAreFilledAsThePlatformExpects)
{
    vektest::TempDir folder;
    for (const PlugInRow &row : plugins) {
        SCOPED_TRACE(row.library);
        HostPlugIn *plugin = load_plugin(row.library);
        ASSERT_NE(plugin, nullptr);
        Model model = make_model(one_triangle);
        // A null path cancels the dialog. The record is captured all the same, and the result is
        // 0, not an error.
        EXPECT_EQ(run_plugin(plugin, model.get(), nullptr), 0) << "cancelled";
        FileDialogCall call = last_dialog();
        EXPECT_EQ(call.count, 1);
        EXPECT_EQ(call.kind, row.kind == 1 ? file_dialog_open : file_dialog_save);
        EXPECT_EQ(call.size, 76u);
        EXPECT_STREQ(call.title, row.dialog_title);
        // Both strings are built with explicit lengths, since a plain C string comparison would
        // end at the first null and miss the patterns.
        EXPECT_EQ(std::string(call.filter, call.filter_length), std::string(row.filter, row.filter_length));
        EXPECT_STREQ(call.default_extension, row.kind == 1 ? "raw" : "txt");
        uint32_t flags = row.kind == 1 ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
                                       : OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        EXPECT_EQ(call.flags, flags);
        EXPECT_EQ(call.file_capacity, 256u);
        EXPECT_EQ(call.file_title_capacity, 256u);
        // Both buffers must be empty when the dialog opens, or leftover bytes would be taken for a
        // proposed file name.
        EXPECT_TRUE(call.file_empty && call.file_title_empty);
        EXPECT_EQ(last_message().count, 0);
        EXPECT_EQ(msModel_GetMeshCount(model.get()), 1) << "a cancelled run leaves the model alone";
        delete plugin;
    }
}

TEST(PlugInShell, AnEmptyModelIsRefusedWithAWarning)
{
    vektest::TempDir folder;
    std::string path = folder / "out";
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        SCOPED_TRACE(row->library);
        HostPlugIn *plugin = load_plugin(row->library);
        ASSERT_NE(plugin, nullptr);
        // A model with a material but no mesh still counts as empty.
        Model model = make_model("material unused\n");
        // A path is ready, but the check comes before the dialog, so it is never asked for. The
        // refusal is a warning with result 0, unlike the -1 of a failed write.
        EXPECT_EQ(run_plugin(plugin, model.get(), path.c_str()), 0);
        MessageBoxCall box = last_message();
        EXPECT_EQ(box.count, 1);
        EXPECT_STREQ(box.text, "The model is empty!  Nothing exported!");
        EXPECT_STREQ(box.caption, row->caption);
        EXPECT_EQ(box.style, uint32_t(message_box_ok | message_box_icon_warning));
        EXPECT_FALSE(box.has_owner);
        EXPECT_EQ(last_dialog().count, 0) << "no dialog";
        EXPECT_FALSE(vektest::file_exists(path));
        delete plugin;
    }
}

TEST(PlugInShell, ExportResultsAndFiles)
{
    vektest::TempDir folder;
    vektest::make_folders(folder / "a-folder");
    vektest::write_file(folder / "old.out", "the old file");
    // With 300 characters the path cannot fit the dialog's 256-byte buffer. The dialog then
    // answers as if cancelled, so the expected result is 0 and not -1.
    const std::string long_name(300, 'x');
    struct Case {
        const char *what;
        std::string path;  // "" cancels
        int result;
        bool file_written;
    } cases[] = {
        {"done", folder / "new.out", 0, true},
        {"an existing file is replaced", folder / "old.out", 0, true},
        {"cancelled", "", 0, false},
        {"a folder that does not exist", folder / "missing/new.out", -1, false},
        {"a folder in the file's place", folder / "a-folder", -1, false},
        {"a path longer than the dialog's buffer", folder / long_name, 0, false},
    };
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(row->library) + ": " + c.what);
            // Both files are put back for every case: new.out must not exist beforehand, and
            // old.out may have been replaced by an earlier case or exporter.
            std::remove((folder / "new.out").c_str());
            vektest::write_file(folder / "old.out", "the old file");
            HostPlugIn *plugin = load_plugin(row->library);
            ASSERT_NE(plugin, nullptr);
            Model model = make_model(one_triangle);
            EXPECT_EQ(run_plugin(plugin, model.get(), c.path.empty() ? nullptr : c.path.c_str()), c.result);
            // A written export empties the model it was given. In the other cases the mesh must
            // survive, so that the user can try again.
            EXPECT_EQ(msModel_GetMeshCount(model.get()), c.file_written ? 0 : 1)
                << "the model is emptied after a written export only";
            if (c.file_written) {
                EXPECT_NE(vektest::read_file(c.path), "the old file");
            }
            struct stat status;
            // The failed export must not have removed the folder to put a file in its place.
            if (c.path == folder / "a-folder") {
                EXPECT_TRUE(stat(c.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
            }
            delete plugin;
        }
        // The last case removes new.out and writes nothing, so only these two entries can remain;
        // a leftover temporary file would be a third.
        EXPECT_EQ(folder_entries(folder.path()), (std::vector<std::string>{"a-folder", "old.out"}))
            << "no temporary file is left";
    }
}

// A write that fails half way (the file size limit of the process) leaves the
// old file as it was and nothing else.
namespace {
// The forked function takes no arguments, so the test sets these before the fork and the child
// inherits them.
std::string limited_target;
const char *limited_library;

void export_over_size_limit()
{
    // By default this signal would kill the process at the first write past the limit. Ignored, it
    // lets the write fail with an error, and the exporter has to handle that.
    signal(SIGXFSZ, SIG_IGN);
    // An export of one triangle is longer than 100 bytes, so the limit strikes part of the way
    // through. The hard limit is lowered as well and cannot be raised again without privileges,
    // which is one reason to do this in a child.
    struct rlimit limit = {100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    HostPlugIn *plugin = load_plugin(limited_library);
    Model model = make_model(one_triangle);
    int result = plugin ? run_plugin(plugin, model.get(), limited_target.c_str()) : 99;
    // Leaves at once, without running the test program's exit handlers a second time in the child.
    // Exit code 0 stands for the expected -1; a result of 0 gives 10, and a library that did not
    // load gives 99 + 10 = 109.
    std::_Exit(result == -1 ? 0 : 10 + result);
}
}  // namespace

TEST(PlugInShell, AFailedWriteLeavesNoHalfFile)
{
    vektest::TempDir folder;
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        SCOPED_TRACE(row->library);
        limited_target = folder / "ship.out";
        limited_library = row->library;
        vektest::write_file(limited_target, "the old file");
        vektest::ChildResult child = vektest::run_forked(folder.path(), export_over_size_limit);
        EXPECT_EQ(child.exit_code, 0) << "result -1 expected; " << child.err;
        // The old text must still be there in full, which rules out truncating the target before
        // the new bytes are known to be written.
        EXPECT_EQ(vektest::read_file(limited_target), "the old file");
        EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"ship.out"});
    }
}

TEST(PlugInShell, ALinkedTargetIsWrittenThroughItsLink)
{
    vektest::TempDir folder;
    vektest::make_folders(folder / "game");
    std::string file = folder / "game/ship.out", link = folder / "link.out";
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // the current one.
    ASSERT_EQ(symlink("game/ship.out", link.c_str()), 0);
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        SCOPED_TRACE(row->library);
        vektest::write_file(file, "the old file");
        HostPlugIn *plugin = load_plugin(row->library);
        ASSERT_NE(plugin, nullptr);
        Model model = make_model(one_triangle);
        EXPECT_EQ(run_plugin(plugin, model.get(), link.c_str()), 0);
        struct stat status;
        // An exporter that renamed a finished file over the link's own path would turn the link
        // into a plain file and leave the linked file old.
        EXPECT_TRUE(lstat(link.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << "the link stays";
        std::string written = vektest::read_file(file);
        EXPECT_TRUE(written != "the old file" && written.size() > 100) << "the linked file holds the export";
        // Both folders are listed, because a temporary file could have been made beside the link
        // or beside the file it points to.
        EXPECT_EQ(folder_entries(folder / "game"), std::vector<std::string>{"ship.out"});
        EXPECT_EQ(folder_entries(folder.path()), (std::vector<std::string>{"game", "link.out"}));
        delete plugin;
    }
}

// A file its user may not write is kept, and the export fails as writing it in
// place would. The superuser may write anything, so the child drops to nobody.
namespace {
std::string read_only_target;
const char *read_only_library;

void export_over_read_only_file()
{
    // The library is loaded before the rights are dropped, as the unprivileged user might not be
    // able to read it.
    HostPlugIn *plugin = load_plugin(read_only_library);
    Model model = make_model(one_triangle);
    // The group has to go first: after setuid the process no longer has the right to change it.
    // Exit code 20 marks a failed drop, apart from the 10 of an export that wrongly succeeded.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        std::_Exit(20);
    int result = plugin ? run_plugin(plugin, model.get(), read_only_target.c_str()) : 99;
    std::_Exit(result == -1 ? 0 : 10 + result);
}
}  // namespace

TEST(PlugInShell, AFileWeMayNotWriteIsKept)
{
    vektest::TempDir folder;
    // With the folder open to everyone, the child could create a new file and rename it over the
    // old one. The refusal must therefore come from the file's own mode.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0) << "a folder anyone may write into";
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        SCOPED_TRACE(row->library);
        read_only_target = folder / "ship.out";
        read_only_library = row->library;
        vektest::write_file(read_only_target, "the old file");
        ASSERT_EQ(chmod(read_only_target.c_str(), 0444), 0);
        vektest::ChildResult child = vektest::run_forked(folder.path(), export_over_read_only_file);
        EXPECT_EQ(child.exit_code, 0) << "result -1 expected; " << child.err;
        EXPECT_TRUE(vektest::read_file(read_only_target) == "the old file") << "the file is kept";
        EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"ship.out"});
        // Removed so that the next round can create it afresh; an ordinary user could not write
        // over a file with mode 0444.
        std::remove(read_only_target.c_str());
    }
}

TEST(PlugInShell, AWriteToAFullDeviceFails)
{
    if (!vektest::file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    for (const PlugInRow *row = exporters_begin; row != exporters_end; row++) {
        SCOPED_TRACE(row->library);
        HostPlugIn *plugin = load_plugin(row->library);
        ASSERT_NE(plugin, nullptr);
        Model model = make_model(one_triangle);
        // The device can be opened, but writing to it fails for lack of space. With output this
        // small the error may appear only when buffers are flushed, so an exporter has to check
        // that step too.
        EXPECT_EQ(run_plugin(plugin, model.get(), "/dev/full"), -1);
        EXPECT_EQ(msModel_GetMeshCount(model.get()), 1);
        delete plugin;
    }
}

TEST(PlugInShell, CountsPastSixteenBitsAreRefusedBeforeTheDialog)
{
    // sod holds the node count (meshes + 11) in 16 bits; the stand-in's adders
    // hold every other count within them.
    vektest::TempDir folder;
    std::string path = folder / "big.sod";
    Model model = make_model(one_triangle);
    // Stops at 65525 meshes, which with the 11 other nodes makes 65536, one more than 16 bits
    // hold.
    while (msModel_GetMeshCount(model.get()) < 65535 - 11 + 1)
        msModel_AddMesh(model.get());
    for (const char *library : {"sodwriter", "sod2writer"}) {
        SCOPED_TRACE(library);
        HostPlugIn *plugin = load_plugin(library);
        ASSERT_NE(plugin, nullptr);
        // Unlike the empty model, this refusal gives -1. It leaves the model as it was, so both
        // libraries can be tried on the same one.
        EXPECT_EQ(run_plugin(plugin, model.get(), path.c_str()), -1);
        MessageBoxCall box = last_message();
        EXPECT_EQ(box.count, 1);
        EXPECT_STREQ(box.caption, "Armada SOD Export");
        EXPECT_NE(std::strstr(box.text, "65,535"), nullptr) << box.text;
        EXPECT_EQ(box.style, uint32_t(message_box_ok | message_box_icon_warning));
        EXPECT_EQ(last_dialog().count, 0);
        EXPECT_FALSE(vektest::file_exists(path));
        delete plugin;
    }
    // One mesh fewer fits.
    Model fits = make_model(one_triangle);
    // 65524 meshes and 11 nodes make exactly 65535, the largest count that fits.
    while (msModel_GetMeshCount(fits.get()) < 65535 - 11)
        msModel_AddMesh(fits.get());
    HostPlugIn *plugin = load_plugin("sodwriter");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(run_plugin(plugin, fits.get(), path.c_str()), 0);
    EXPECT_TRUE(vektest::file_exists(path));
    delete plugin;
}

TEST(PlugInShell, ImportResults)
{
    vektest::TempDir folder;
    vektest::make_folders(folder / "a-folder");
    HostPlugIn *plugin = load_plugin("sfcreader");
    ASSERT_NE(plugin, nullptr);
    // One plug-in object serves all the imports in this test, so it also has to cope with being
    // run repeatedly.
    for (const std::string &path : {folder / "missing.mod", folder / "a-folder"}) {
        SCOPED_TRACE(path);
        Model model = make_model(one_triangle);
        // An unreadable file gives 0 and no message box, so the untouched mesh count is the only
        // sign that nothing was imported.
        EXPECT_EQ(run_plugin(plugin, model.get(), path.c_str()), 0);
        EXPECT_EQ(msModel_GetMeshCount(model.get()), 1) << "an unreadable file leaves the model alone";
        EXPECT_EQ(last_message().count, 0);
    }
    // An empty file can be read, unlike the two paths above, and so it does replace the model,
    // leaving no meshes.
    vektest::write_file(folder / "empty.mod", "");
    Model model = make_model(one_triangle);
    EXPECT_EQ(run_plugin(plugin, model.get(), (folder / "empty.mod").c_str()), 0);
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 0) << "a read file replaces the model";
    delete plugin;
}
