/*
 * Turns the command line into a run mode and starts it. parse_command_line only fills a
 * CommandLine; vek_main copies that into the engine's globals, moves to the program's folder,
 * checks for the data and then calls the mode's runner. The order matters: relative data paths
 * work only after the change of folder, and the setup mode branches off before init_engine.
 * Registering file types ends the program earlier still, without needing the data.
 */
#include "app/startup.h"

#include "app/engine_init.h"
#include "app/runners.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "objects/object3d.h"
#include "platform/dialogs.h"
#include "platform/registry.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

struct ModeWord {
    const char *word;
    int mode;
};

// The game has no word here: it is the mode for any word not listed, which may then name a
// catalogue.
const ModeWord mode_words[] = {
    {"edit", run_mode_editor}, {"editor", run_mode_editor}, {"config", run_mode_config},
    {"setup", run_mode_setup}, {"test", run_mode_test},     {"sfd", run_mode_sfd},
};

// The extensions offered for association, in the order they are asked about.
const char *const associated_extensions[] = {".hob", ".v3d", ".lws", ".sod", ".mod",
                                             ".nif", ".md2", ".md3", ".peo", ".ms3d"};

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A value that runs on over the following arguments that do not begin with "-",
// joined by one blank and cut to the buffer.
int take_joined_value(int argc, const char *const argv[], int index, const char *first, char *out, int size)
{
    std::string value(first);
    // For "-load=my", "ship.v3d", "-mode=edit" the value is "my ship.v3d". The index returned is
    // that of "ship.v3d", so the caller's loop goes on with "-mode=edit".
    while (index + 1 < argc && argv[index + 1][0] != '-') {
        value += ' ';
        value += argv[++index];
    }
    copy_text(out, value.c_str(), size);
    return index;
}

}  // namespace

std::string program_folder_of(const char *executable_path)
{
    std::string path(executable_path ? executable_path : "");
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut == 0)
        return path;
    return path.substr(0, cut);
}

CommandLine parse_command_line(int argc, const char *const argv[], const char *executable_path)
{
    CommandLine line;
    copy_text(line.program_directory, program_folder_of(executable_path).c_str(), sizeof line.program_directory);
    for (int i = 1; i < argc; i++) {
        const char *argument = argv[i];
        if (starts_with(argument, "-mode=")) {
            const char *word = argument + 6;
            // Returns at once, so a "-path=" counts only when it stands before this argument.
            if (std::strcmp(word, "filetypes") == 0) {
                line.register_file_types = true;
                return line;
            }
            // Each "-mode=" starts again from the defaults, so the last one wins and keeps nothing
            // of an earlier one's catalogue.
            line.run_mode = run_mode_game;
            copy_text(line.catalogue, "data\\default.cat", sizeof line.catalogue);
            bool named = false;
            for (const ModeWord &mode : mode_words)
                if (std::strcmp(word, mode.word) == 0) {
                    line.run_mode = mode.mode;
                    named = true;
                }
            if (!named) {
                // Larger than the 512 bytes of line.catalogue, so a name too long for it shows in
                // the length test and is refused instead of being cut. The word "demo" gives
                // "data\demo.cat".
                char catalogue[600];
                std::snprintf(catalogue, sizeof catalogue, "data\\%s.cat", word);
                if (std::strlen(catalogue) < sizeof line.catalogue && !path_missing(catalogue))
                    copy_text(line.catalogue, catalogue, sizeof line.catalogue);
            }
        } else if (starts_with(argument, "-path=")) {
            i = take_joined_value(argc, argv, i, argument + 6, line.program_directory, sizeof line.program_directory);
        } else if (starts_with(argument, "-load=")) {
            i = take_joined_value(argc, argv, i, argument + 6, line.load_file_name, sizeof line.load_file_name);
        }
    }
    return line;
}

void register_file_types(const char *directory)
{
    for (const char *extension : associated_extensions)
        if (ask_yes_no("Question", concat2("Shall we associate with ", extension)))
            registry_set_default(extension, "vek3d");

    // Windows would put the drive letter in front of a folder without one; a
    // Linux folder is already whole.
    std::string folder(directory);
    registry_set_default("vek3d\\DefaultIcon", (folder + "\\source-code\\engine-icon.ico").c_str());
    registry_set_default("vek3d\\Shell\\open", "&View this Vek engine 3d file");
    // A file name with blanks that arrives as several arguments is joined again by
    // take_joined_value.
    registry_set_default("vek3d\\Shell\\open\\command", (folder + "\\vekeng.exe -mode=editor -load=%1").c_str());
    registry_publish_desktop_entry();
}

int vek_main(int argc, char **argv)
{
    install_engine_steps();
    load_file_name[0] = '\0';
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);

    // Without an X display the library can still start headless, which is
    // enough to register file types or to report missing data.
    if (install_allegro(SYSTEM_AUTODETECT, &errno, atexit) != 0)
        install_allegro(SYSTEM_NONE, &errno, atexit);

    // The real path of the running program, whatever argv[0] says.
    char executable[512];
    // readlink writes no terminator; the byte held back leaves room for the one added below.
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length > 0)
        executable[length] = '\0';
    else
        get_executable_name(executable, sizeof executable);
    const char *const *arguments = const_cast<const char *const *>(argv);
    CommandLine line = parse_command_line(argc, arguments, executable);
    copy_text(program_directory, line.program_directory, sizeof program_directory);
    if (line.register_file_types) {
        register_file_types(program_directory);
        allegro_exit();
        std::exit(1);
    }
    run_mode = line.run_mode;
    copy_text(current_catalogue, line.catalogue, sizeof current_catalogue);
    copy_text(load_file_name, line.load_file_name, sizeof load_file_name);

    // A failed change of folder is not reported: the data check says what matters.
    if (chdir(host_path(program_directory).c_str()) != 0) {
    }
    // Cleared so that the number traced below comes from the data check and not from an earlier
    // call.
    errno = 0;
    if (path_missing("data")) {
        tracef("Allegro says...%d\n", errno);
        fatal_error("I can't find my data. Have you gone through install.txt?");
    }

    // The library reads its configuration file whole: only a regular file is read.
    std::string configuration = host_path("data\\config\\allegro.cfg");
    // A missing file is still named, since Allegro can create it when settings are written; only
    // something that exists and is not a regular file is refused.
    if (path_missing("data\\config\\allegro.cfg") || is_regular_file(configuration))
        set_config_file(configuration.c_str());
    else
        tracef("%s is not a regular file: not read\n", configuration.c_str());
    // Comes after the change of folder, because a relative name looked up before it could mean
    // another file.
    file_cache_reset();

    // run_setup_mode ends the program itself, so the engine is not initialised in that mode.
    if (run_mode == run_mode_setup)
        run_setup_mode();

    empty_hardpoint_list();
    init_engine();

    switch (run_mode) {
    case run_mode_game:
        setup_game_mode();
        run_main_menu();
        break;
    case run_mode_editor:
        run_editor_mode();
        break;
    case run_mode_config:
        run_config_mode();
        break;
    case run_mode_test:
        setup_game_mode();
        run_test_mode();
        break;
    case run_mode_sfd:
        run_sfd_mode();
        break;
    default:
        break;
    }
    return 0;
}
