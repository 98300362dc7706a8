// fuzz-sources: objects/hob.cpp objects/geo.cpp objects/nif.cpp objects/sod.cpp objects/mod.cpp objects/object3d.cpp objects/lock_in_state.cpp objects/model_reading.cpp objects/texture_files.cpp core/maths.cpp core/big_memory.cpp core/block.cpp core/text.cpp core/host_path.cpp ../tests/objects/model_builder.cpp
// The hob, geo, nif, sod and mod readers on damaged files: the first byte picks
// the reader, the rest is the file. A reader may end in its format's fatal
// message (here an exception the target catches) but must never hang, overrun
// or leak. The engine services around the readers are stood in for below: the
// file comes from memory, textures are one shared record, no picture is
// written. The builder's files of each layout seed the corpus.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/prompts.h"
#include "objects/lock_in_state.h"
#include "objects/object3d.h"
#include "objects/texture.h"
#include "objects/texture_pictures.h"
#include "platform/collision.h"

#include "../objects/model_builder.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct FatalEnd {};

std::vector<unsigned char> file_bytes;
CachedFile cached;

}  // namespace

// ---- the engine services the readers call

void fatal_error(const char *) { throw FatalEnd(); }
float prompt_number(const char *) { return 0; }
void trace(const char *) {}
void tracef(const char *, ...) {}
const char *cat_string(const char *, const char *, const char *, const char *, const char *, const char *,
                       const char *, const char *)
{
    return "";
}
int32_t cat_int(const char *, const char *, const char *, const char *, const char *, const char *, const char *,
                const char *)
{
    return 0;
}
bool cat_file_write_string(const char *, const char *, const char *) { return true; }
CachedFile *cfile_open(const char *)
{
    cached.data = file_bytes.data();
    cached.size = static_cast<int32_t>(file_bytes.size());
    return &cached;
}
void cfile_close(CachedFile *) {}
void delete_display_list(int32_t) {}
CollisionModel3D::~CollisionModel3D() {}
Texture::Texture() = default;
Texture::~Texture() {}
void Texture::load(const char *, const char *, const char *) {}
Texture *get_texture(const char *)
{
    static Texture shared;
    return &shared;
}
bool derive_alpha_pictures(const char *, const char *, std::string &, std::string &) { return false; }
void write_raw_picture(const char *, int, int, int, const unsigned char *) {}

// ---- the target

namespace {

const char *const formats[] = {"hob", "geo", "nif", "sod", "mod"};

void read(int format)
{
    std::string path = std::string("data/models/fuzz.") + formats[format];
    if (format == 2 || format == 3) {
        SceneNode *root = new SceneNode;
        try {
            if (format == 2)
                root->load_nif(path.c_str());
            else
                root->load_sod(path.c_str());
        } catch (const FatalEnd &) {
        }
        delete root;
        return;
    }
    Object3D *object = new Object3D;
    try {
        if (format == 0)
            object->load_hob(path.c_str());
        else if (format == 1)
            object->load_geo(path.c_str());
        else
            object->load_mod(path.c_str());
    } catch (const FatalEnd &) {
    }
    object->clear();
    delete object;
}

void write_seed(const std::string &folder, const std::string &name, int format, const std::string &bytes)
{
    std::ofstream(folder + "/" + name, std::ios::binary) << static_cast<char>(format) << bytes;
}

}  // namespace

// The builder's files of every layout go into the corpus folder before the
// fuzzer reads it.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    using namespace modelfile;
    for (int i = 1; i < *argc; i++) {
        struct stat info;
        const char *arg = (*argv)[i];
        if (arg[0] == '-' || ::stat(arg, &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        Model model = sample_model();
        write_seed(arg, "seed_hob", 0, write_hob(model));
        write_seed(arg, "seed_geo", 1, write_geo(model));
        write_seed(arg, "seed_nif", 2, write_nif(model));
        write_seed(arg, "seed_sod_18", 3, write_sod(model, 1.8f, sod_exporter_nodes(model)));
        write_seed(arg, "seed_sod_193", 3, write_sod(model, 1.93f, sod_exporter_nodes(model)));
        write_seed(arg, "seed_sod_15", 3, write_sod(model, 1.5f, sod_exporter_nodes(model)));
        write_seed(arg, "seed_mod", 4, write_mod(model));
        NifWriter raw;
        raw.node("n", {}, {2});
        raw.shape("s", {3}, 6);
        raw.texture(4);
        raw.raw_image_reference(5);
        raw.raw_image(2, 2, 2, std::string(16, '\x7f'));
        raw.shape_data(model.meshes[1]);
        write_seed(arg, "seed_nif_raw", 2, raw.finish());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // An exact-size copy, so that any read past the end is caught.
    file_bytes = std::vector<unsigned char>(data + 1, data + size);
    read(data[0] % 5);
    empty_hardpoint_list();
    return 0;
}
