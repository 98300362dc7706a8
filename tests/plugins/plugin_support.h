// What the plug-in tests share: the five libraries loaded into the test as the
// modeller loads them, models made from the model text form, and a little-endian
// byte builder for the expected files, written from the formats' layouts.
#pragma once

#include "plugins/platform/msModelLib.h"
#include "plugins/platform/plugin_dialogs.h"
#include "plugins/platform/plugin_interface.h"
#include "support/support.h"
#include "tools/model_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace plugintest {

inline std::string library_path(const std::string &name) { return std::string(VEK_PLUGIN_DIR) + "/" + name + ".so"; }

inline std::string plugin_host_path() { return vektest::tools_dir() + "/plugin_host"; }

// A plug-in library's object, made through its export; the library stays loaded
// for the whole test program, as in the modeller.
inline HostPlugIn *load_plugin(const std::string &name)
{
    void *library = dlopen(library_path(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        ADD_FAILURE() << dlerror();
        return nullptr;
    }
    auto create = reinterpret_cast<CreatePlugInFunction>(dlsym(library, PLUGIN_CREATE_SYMBOL));
    if (!create) {
        ADD_FAILURE() << name << " has no " << PLUGIN_CREATE_SYMBOL;
        return nullptr;
    }
    return create();
}

struct ModelDeleter {
    void operator()(msModel *model) const { msModel_Free(model); }
};
using Model = std::unique_ptr<msModel, ModelDeleter>;

inline Model make_model(const std::string &text = "")
{
    Model model(msModel_Create());
    std::string error;
    EXPECT_TRUE(model_text::read(model.get(), text, &error)) << error;
    return model;
}

// Runs a plug-in on the model with the dialog answering path (null: cancel).
inline int run_plugin(HostPlugIn *plugin, msModel *model, const char *path)
{
    plugin_dialogs_reset();
    plugin_dialogs_answer(path);
    return plugin->execute(model);
}

// The file an exporter writes for the model given as text; "" when it wrote none.
inline std::string export_bytes(const std::string &plugin_name, const std::string &model_text,
                                int *result = nullptr)
{
    static std::unique_ptr<vektest::TempDir> folder(new vektest::TempDir);
    std::string path = *folder / "export.out";
    std::remove(path.c_str());
    HostPlugIn *plugin = load_plugin(plugin_name);
    if (!plugin)
        return "";
    Model model = make_model(model_text);
    int got = run_plugin(plugin, model.get(), path.c_str());
    if (result)
        *result = got;
    delete plugin;
    return vektest::file_exists(path) ? vektest::read_file(path) : std::string();
}

// Little-endian values, appended in order.
class Bytes {
public:
    Bytes &raw(const std::string &text)
    {
        data_ += text;
        return *this;
    }
    Bytes &u8(uint8_t v)
    {
        data_ += static_cast<char>(v);
        return *this;
    }
    Bytes &u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    Bytes &u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    Bytes &f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Bytes &str16(const std::string &text) { return u16(static_cast<uint16_t>(text.size())).raw(text); }
    Bytes &str32(const std::string &text) { return u32(static_cast<uint32_t>(text.size())).raw(text); }
    const std::string &str() const { return data_; }
    size_t size() const { return data_.size(); }

private:
    std::string data_;
};

inline uint32_t u32_at(const std::string &data, size_t offset)
{
    if (offset + 4 > data.size())
        return 0xDEADBEEF;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + offset;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline float f32_at(const std::string &data, size_t offset)
{
    uint32_t bits = u32_at(data, offset);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *folder = opendir(path.c_str())) {
        while (dirent *entry = readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A program's path through PATH, or "" when it is not installed.
inline std::string program_on_path(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Where two byte strings first differ, for a readable failure.
inline std::string first_difference(const std::string &got, const std::string &want)
{
    size_t n = 0;
    while (n < got.size() && n < want.size() && got[n] == want[n])
        n++;
    if (n == got.size() && n == want.size())
        return "identical";
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(n);
}

}  // namespace plugintest
