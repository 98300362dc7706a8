// fuzz-sources: objects/max3ds.cpp objects/lwo.cpp objects/lws.cpp objects/ms3d.cpp objects/bsp.cpp objects/md3.cpp objects/md2.cpp objects/model_io.cpp objects/object3d.cpp core/maths.cpp core/big_memory.cpp core/block.cpp platform/collision.cpp platform/collision_geometry.cpp
// fuzz-seed-files: /usr/share/assimp/models/3DS/fels.3ds /usr/share/assimp/models/3DS/cube_with_diffuse_texture.3DS /usr/share/assimp/models/LWO/LWOB/MappingModes/bluewithcylindrictexz.lwo /usr/share/assimp/models/MS3D/twospheres_withmats.ms3d /usr/share/assimp/models/MD2/sydney.md2
// The model readers on damaged files. The file's own magic picks the reader
// (anything else is read as 3ds); its last byte switches the 3ds settings.
// What the readers reach of the rest of the engine is stood in for here: the
// cached file is the input itself, a fatal error ends the one input, textures
// are names only.
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/catalogue.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/prompts.h"
#include "objects/object3d.h"
#include "objects/texture.h"
#include "objects/texture_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

namespace {

struct Stop {};

CachedFile input;
int settings = 0;
// Textures are only stored by the readers, never looked into.
alignas(64) unsigned char texture_stand_in[4096];

}  // namespace

void fatal_error(const char *) { throw Stop(); }
float prompt_number(const char *) { return 0; }
void trace(const char *) {}
void tracef(const char *, ...) {}
CachedFile *cfile_open(const char *) { return &input; }
void cfile_close(CachedFile *) {}
void cfile_invalidate(const char *) {}
int32_t cat_int(const char *, const char *, const char *key, const char *, const char *, const char *, const char *,
                const char *)
{
    if (std::strcmp(key, "3ds_use_pivot") == 0)
        return settings & 1;
    if (std::strcmp(key, "3ds_switch_uv") == 0)
        return (settings >> 1) & 1;
    if (std::strcmp(key, "3ds_reorder_coords") == 0)
        return (settings >> 2) & 1;
    return 0;
}
Texture *get_texture(const char *) { return reinterpret_cast<Texture *>(texture_stand_in); }
const char *resolve_texture_file(const char *name, const char *, bool) { return name[0] == 'a' ? name : "default"; }
bool path_missing(const char *) { return true; }
std::string host_path(const char *path) { return path; }
void delete_display_list(int) {}
// The ms3d writer beside its reader walks the texture list.
Texture::Texture() = default;
Texture::~Texture() {}
void Texture::load(const char *, const char *, const char *) {}
BlockList<Texture, 1000> texture_list;
void Object3D::load(const char *, const char *) {}
char *copy_heap_text(const char *text)
{
    char *copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}
void copy_text(char *destination, const char *source, int size)
{
    std::strncpy(destination, source, static_cast<size_t>(size - 1));
    destination[size - 1] = '\0';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size heap copy, so that any read past the end is caught.
    unsigned char *bytes = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    input.data = bytes;
    input.size = static_cast<int32_t>(size);
    settings = size ? data[size - 1] : 0;
    auto starts = [&](const char *magic) { return size >= 4 && std::memcmp(data, magic, 4) == 0; };

    // One object for every input: a new one is a megabyte to clear.
    static Object3D *object = new Object3D;
    SceneNode *scene = nullptr;
    try {
        if (starts("MS3D"))
            object->load_ms3d("model.ms3d");
        else if (starts("IBSP"))
            object->load_bsp("model.bsp");
        else if (starts("IDP3"))
            object->load_md3("model.md3");
        else if (starts("IDP2"))
            object->load_md2("model.md2");
        else if (starts("FORM"))
            object->load_lwo("model.lwo");
        else if (starts("LWSC")) {
            scene = new SceneNode;
            scene->load_lws("model.lws");
        } else
            object->load_3ds("model.3ds");
    } catch (const Stop &) {
    }
    // Whatever was read is whole: every polygon's corners are vertices of the object.
    std::unordered_set<const Vertex3D *> vertices(object->vertices, object->vertices + object->vertex_count());
    for (int i = 0; i < max_object_polygons && object->polygons[i]; i++)
        for (int k = 0; k < max_polygon_corners && object->polygons[i]->corners[k]; k++)
            if (!vertices.count(object->polygons[i]->corners[k]))
                std::abort();
    delete scene;
    object->free_geometry();
    std::free(bytes);
    return 0;
}
