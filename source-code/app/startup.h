// Start-up: the command line, the file-type registration and the dispatch to
// the run modes.
#pragma once

#include <string>

struct CommandLine {
    int run_mode = 1;
    bool register_file_types = false;  // "-mode=filetypes": nothing after it is read
    char catalogue[512] = "data\\default.cat";
    char program_directory[512] = "";
    char load_file_name[512] = "";
};

// Reads the arguments left to right from the second one. program_directory
// starts as the folder of executable_path. A mode word that names no mode selects
// "data\<word>.cat" as the root catalogue when that file exists (tested from the
// current directory).
CommandLine parse_command_line(int argc, const char *const argv[], const char *executable_path);

// The folder of an executable path: cut at its last "\" or "/" (a separator in
// the first position does not count; a path without one stays whole).
std::string program_folder_of(const char *executable_path);

// Asks about each model extension and writes the associations and the three
// ProgID keys; the caller then ends with exit code 1.
void register_file_types(const char *directory);

// The whole program: returns only when the main menu, the editor or a run mode
// without runner returns.
int vek_main(int argc, char **argv);
