// model_info FILE [SAVE_PATH]
// Loads a model file headless through the engine's load road (from the data
// tree of the working folder) and prints what it holds; with a second path the
// model is saved there as well.
#include "app/engine_init.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "graphics/image_loaders.h"
#include "objects/object3d.h"
#include "platform/collision.h"
#include "world/records.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: model_info FILE [SAVE_PATH]\n");
        return 2;
    }
    install_engine_steps();
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "model_info: the graphics library does not start\n");
        return 2;
    }
    set_color_depth(32);
    register_image_loaders();  // textures in lif, gif and png, and tga under ".high" and the like
    file_cache_reset();

    Object3D *object = new Object3D;
    object->load(argv[1]);

    int vertices = object->vertex_count(), polygons = object->polygon_count();
    long corners = 0;
    std::vector<std::string> textures;
    std::set<std::string> seen;
    for (int i = 0; i < polygons; i++) {
        corners += object->polygons[i]->corner_count();
        const Texture *texture = object->polygons[i]->texture;
        std::string name = texture ? texture->get_key() : "(none)";
        if (seen.insert(name).second)
            textures.push_back(name);
    }
    std::printf("name: %s\n", object->get_name() ? object->get_name() : "");
    std::printf("vertices: %d\npolygons: %d\ncorners: %ld\n", vertices, polygons, corners);
    std::printf("extents: %f %f %f\nradius: %f\n", object->extent_x, object->extent_y, object->extent_z,
                object->radius);
    std::printf("hardpoints: %d\n", hardpoint_count());
    for (int i = 0; i < hardpoint_count(); i++) {
        const Hardpoint &point = *hardpoint_list[i];
        std::printf("hardpoint: %s parent %s at %f %f %f\n", point.name, point.parent_name, point.x, point.y, point.z);
    }
    std::printf("textures: %zu\n", textures.size());
    for (const std::string &name : textures)
        std::printf("texture: %s\n", name.c_str());
    std::printf("collision triangles: %d\n", object->collision_model ? object->collision_model->triangle_count() : 0);

    if (argc == 3)
        object->save_as(argv[2]);
    object->clear();
    delete object;
    shutdown_engine();
    return 0;
}
