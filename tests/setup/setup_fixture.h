// A working folder for the setup utility's headless tests: data/config with
// the test's own allegro.cfg (and the demo's datafiles when asked) and the
// library started without a display; and a look into written configuration
// files for every setup test.
#pragma once

#include "core/host_path.h"
#include "platform/gui_dialogs.h"
#include "setup/setup_actions.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace setuptest {

struct SetupTree {
    vektest::TempDir dir;
    std::string previous;

    explicit SetupTree(const std::string &config)
    {
        vektest::install_headless_allegro();
        char cwd[1024];
        previous = getcwd(cwd, sizeof cwd) ? cwd : ".";
        vektest::make_folders(dir / "data/config");
        if (!config.empty())
            vektest::write_file(config_path(), config);
        if (chdir(dir.path().c_str()) != 0)
            std::abort();
        host_path_forget_listings();
        gui_take_record();
    }

    ~SetupTree()
    {
        setup_free_locale();
        set_config_data("", 0);
        setenv("VEK_CPU_FAMILY", "", 1);
        if (chdir(previous.c_str()) != 0) {
        }
    }

    std::string config_path() const { return dir / "data/config/allegro.cfg"; }

    // The demo game's datafile of that name, copied into the tree.
    void copy_demo(const std::string &name) const
    {
        std::string from = vektest::source_dir() + "/data/config/" + name;
        vektest::write_file(dir / ("data/config/" + name), vektest::read_file(from));
    }

    // What the configuration file holds once the library has written it out.
    std::string written_config() const
    {
        flush_config_file();
        return vektest::read_file(config_path());
    }
};

// The line "key = value" of a section of a configuration text, or "(missing)".
inline std::string config_line(const std::string &text, const std::string &section, const std::string &key)
{
    size_t at = text.find("[" + section + "]");
    if (at == std::string::npos)
        return "(missing)";
    size_t end = text.find("\n[", at + 1);
    std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t line = body.find("\n" + key + " ");
    if (line == std::string::npos)
        return "(missing)";
    return body.substr(line + 1, body.find('\n', line + 1) - line - 1);
}

inline const char *value_of(const char *name)
{
    SetupParameter *p = setup_find_parameter(name);
    return p ? p->value : "(no such parameter)";
}

}  // namespace setuptest
