// model_info [--mesh] FILE [SAVE_PATH]
// Loads a model file headless through the engine's load road (from the data
// tree of the working folder) and prints what it holds; with a second path the
// model is saved there as well. With --mesh the fused mesh follows, one line a
// vertex and one a polygon, numbers in "%.9g" (a float read back is the same):
//   vertex I: X Y Z
//   polygon P: I0 I1 ... uv U0 V0 U1 V1 ... colours AR AG AB DR DG DB light KEY texture KEY
// where I0, I1, ... are the corners' places in the vertex table (-1 for a
// corner outside it), the colours its ambient and diffuse red, green, blue,
// and the keys those of its second texture and texture ("(none)" without).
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
#include <unordered_map>
#include <vector>

namespace {

void print_mesh(const Object3D &object)
{
    std::unordered_map<const Vertex3D *, int> places;
    int vertices = object.vertex_count(), polygons = object.polygon_count();
    for (int i = 0; i < vertices; i++) {
        const Vertex3D &vertex = *object.vertices[i];
        places.emplace(&vertex, i);
        std::printf("vertex %d: %.9g %.9g %.9g\n", i, vertex.x, vertex.y, vertex.z);
    }
    for (int p = 0; p < polygons; p++) {
        const Polygon3D &polygon = *object.polygons[p];
        int corners = polygon.corner_count();
        std::printf("polygon %d:", p);
        for (int c = 0; c < corners; c++) {
            auto place = places.find(polygon.corners[c]);
            std::printf(" %d", place == places.end() ? -1 : place->second);
        }
        std::printf(" uv");
        for (int c = 0; c < corners; c++)
            std::printf(" %.9g %.9g", polygon.u[c], polygon.v[c]);
        std::printf(" colours %d %d %d %d %d %d", polygon.ambient.red, polygon.ambient.green, polygon.ambient.blue,
                    polygon.diffuse.red, polygon.diffuse.green, polygon.diffuse.blue);
        std::printf(" light %s texture %s\n", polygon.second_texture ? polygon.second_texture->get_key() : "(none)",
                    polygon.texture ? polygon.texture->get_key() : "(none)");
    }
}

}  // namespace

int main(int argc, char **argv)
{
    bool mesh = argc > 1 && std::strcmp(argv[1], "--mesh") == 0;
    if (mesh) {
        argv++;
        argc--;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: model_info [--mesh] FILE [SAVE_PATH]\n");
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
    if (mesh)
        print_mesh(*object);

    if (argc == 3)
        object->save_as(argv[2]);
    object->clear();
    delete object;
    shutdown_engine();
    return 0;
}
