// plugin_host LIB info
// plugin_host LIB export MODEL.txt OUT|cancel
// plugin_host LIB import IN|cancel MODEL.txt
// Stands in for the modeller: loads a plug-in library, makes its plug-in object
// through CreatePlugIn and runs it on a model given in the model text form
// (tools/model_text.h). The file dialog answers with OUT or IN ("cancel"
// cancels it); message boxes print on standard error. Prints the plug-in's kind
// and title, or "result: N" after execute. Exit code 0, 1 when the library or
// its plug-in object cannot be had, 2 for a bad command line or model text.
#include "model_text.h"

#include "plugins/platform/msModelLib.h"
#include "plugins/platform/plugin_dialogs.h"
#include "plugins/platform/plugin_interface.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: plugin_host LIB info | LIB export MODEL.txt OUT | LIB import IN MODEL.txt\n");
    return 2;
}

bool read_text(const char *path, std::string &text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    text = contents.str();
    return true;
}

bool write_text(const char *path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

const char *answer(const char *argument) { return std::strcmp(argument, "cancel") == 0 ? nullptr : argument; }

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    std::string command = argv[2];
    if (!((command == "info" && argc == 3) || ((command == "export" || command == "import") && argc == 5)))
        return usage();

    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "plugin_host: %s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreatePlugInFunction>(dlsym(library, PLUGIN_CREATE_SYMBOL));
    HostPlugIn *plugin = create ? create() : nullptr;
    if (!plugin) {
        std::fprintf(stderr, "plugin_host: %s gives no plug-in object\n", argv[1]);
        dlclose(library);
        return 1;
    }

    int status = 0;
    msModel *model = msModel_Create();
    if (command == "info") {
        std::printf("kind: %d\ntitle: %s\n", plugin->kind(), plugin->title());
    } else if (command == "export") {
        std::string text, error;
        if (!read_text(argv[3], text)) {
            std::fprintf(stderr, "plugin_host: cannot read %s\n", argv[3]);
            status = 2;
        } else if (!model_text::read(model, text, &error)) {
            std::fprintf(stderr, "plugin_host: %s: %s\n", argv[3], error.c_str());
            status = 2;
        } else {
            plugin_dialogs_answer(answer(argv[4]));
            std::printf("result: %d\n", plugin->execute(model));
        }
    } else {
        plugin_dialogs_answer(answer(argv[3]));
        std::printf("result: %d\n", plugin->execute(model));
        if (!write_text(argv[4], model_text::dump(model))) {
            std::fprintf(stderr, "plugin_host: cannot write %s\n", argv[4]);
            status = 2;
        }
    }
    std::fflush(stdout);
    delete plugin;
    msModel_Free(model);
    dlclose(library);
    return status;
}
