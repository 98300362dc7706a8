// What the tests that run the whole program in its editor mode share: a copy
// of the demo data with settings changed, and the trace log read in order.
#pragma once

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace programrun {

inline bool have_display()
{
    const char *display = std::getenv("DISPLAY");
    return display && display[0];
}

// The demo data copied into folder.
inline void copy_demo_data(const vektest::TempDir &folder)
{
    std::string copy = "cp -r '" + vektest::source_dir() + "/data' '" + folder.path() + "/data'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
}

// Sets "key = value" in a settings file that has the key.
inline void set_line(const std::string &path, const std::string &key, const std::string &value)
{
    std::string text = vektest::read_file(path);
    size_t at = text.find(key + " = ");
    ASSERT_NE(at, std::string::npos) << key;
    text.replace(at, text.find('\n', at) - at, key + " = " + value);
    vektest::write_file(path, text);
}

inline void expect_in_order(const std::string &log, const std::vector<std::string> &lines)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in\n" << log;
        at = found + line.size();
    }
}

}  // namespace programrun
