// make_demo_models FOLDER
// Writes the demo game's models as v3d files through the engine's own writer:
// a textured cube, a small fighter and a cruiser. Every piece is convex and
// wound so its faces look outward.
#include "app/engine_init.h"
#include "core/maths.h"
#include "objects/object3d.h"
#include "world/records.h"

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Builder {
    Object3D *object = new Object3D;
    std::vector<Vertex3D *> piece;  // the vertices of the convex piece being built
    Vector3 piece_centre;

    int vertex(float x, float y, float z)
    {
        int n = object->vertex_count();
        object->vertices[n] = new Vertex3D;
        object->vertices[n]->set(x, y, z);
        piece.push_back(object->vertices[n]);
        return n;
    }
    void begin_piece(float cx, float cy, float cz)
    {
        piece.clear();
        piece_centre = Vector3(cx, cy, cz);
    }
    // A face of the current piece: corners by vertex index, texture planar-mapped
    // over the face's two widest axes; turned to look away from the piece centre.
    void face(std::vector<int> corners, const char *texture_name, float texture_scale)
    {
        Polygon3D *polygon = new Polygon3D;
        polygon->texture = texture_list.find_or_create(texture_name);
        for (size_t c = 0; c < corners.size(); c++)
            polygon->corners[c] = object->vertices[corners[c]];
        polygon->compute_normal();
        float mx = 0, my = 0, mz = 0;
        for (size_t c = 0; c < corners.size(); c++)
            mx += polygon->corners[c]->x, my += polygon->corners[c]->y, mz += polygon->corners[c]->z;
        mx /= corners.size(), my /= corners.size(), mz /= corners.size();
        Vector3 out(mx - piece_centre.x, my - piece_centre.y, mz - piece_centre.z);
        if (polygon->normal.x * out.x + polygon->normal.y * out.y + polygon->normal.z * out.z < 0)
            polygon->flip();
        polygon->compute_normal();
        // Project onto the plane the normal is least along.
        float ax = std::fabs(polygon->normal.x), ay = std::fabs(polygon->normal.y), az = std::fabs(polygon->normal.z);
        for (size_t c = 0; c < corners.size(); c++) {
            const Vertex3D &v = *polygon->corners[c];
            float s, t;
            if (ax >= ay && ax >= az)
                s = v.z, t = v.y;
            else if (ay >= az)
                s = v.x, t = v.z;
            else
                s = v.x, t = v.y;
            polygon->u[c] = s / texture_scale + 0.5f;
            polygon->v[c] = -t / texture_scale + 0.5f;
        }
        object->polygons[object->polygon_count()] = polygon;
    }
    // An axis-aligned box from (x0, y0, z0) to (x1, y1, z1).
    void box(float x0, float y0, float z0, float x1, float y1, float z1, const char *texture_name, float texture_scale)
    {
        begin_piece((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
        int v[8];
        for (int i = 0; i < 8; i++)
            v[i] = vertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
        face({v[0], v[1], v[3], v[2]}, texture_name, texture_scale);
        face({v[4], v[5], v[7], v[6]}, texture_name, texture_scale);
        face({v[0], v[1], v[5], v[4]}, texture_name, texture_scale);
        face({v[2], v[3], v[7], v[6]}, texture_name, texture_scale);
        face({v[0], v[2], v[6], v[4]}, texture_name, texture_scale);
        face({v[1], v[3], v[7], v[5]}, texture_name, texture_scale);
    }
    void save(const std::string &path, const char *name)
    {
        object->set_name(name);
        object->save_v3d(path.c_str());
        std::printf("%s: %d vertices, %d polygons\n", path.c_str(), object->vertex_count(), object->polygon_count());
        object->clear();
        delete object;
        object = new Object3D;
    }
};

void fighter(Builder &b)
{
    // A flat arrow: nose forward (+z), wings to the sides, a low fin on top.
    b.begin_piece(0, 0, -2);
    int nose = b.vertex(0, 0, 20), left = b.vertex(-15, 0, -10), right = b.vertex(15, 0, -10);
    int top = b.vertex(0, 4, -6), bottom = b.vertex(0, -3, -6), tail = b.vertex(0, 0, -12);
    const char *skin = "hull";
    b.face({nose, top, right}, skin, 24);
    b.face({nose, right, bottom}, skin, 24);
    b.face({nose, bottom, left}, skin, 24);
    b.face({nose, left, top}, skin, 24);
    b.face({tail, right, top}, skin, 24);
    b.face({tail, bottom, right}, skin, 24);
    b.face({tail, left, bottom}, skin, 24);
    b.face({tail, top, left}, skin, 24);
    // The cockpit canopy: a small wedge on the back.
    b.begin_piece(0, 4, 4);
    int front = b.vertex(0, 2.5f, 10), back_left = b.vertex(-2, 3, 0), back_right = b.vertex(2, 3, 0);
    int peak = b.vertex(0, 5.5f, 1);
    b.face({front, back_right, back_left}, "glass", 8);
    b.face({front, peak, back_right}, "glass", 8);
    b.face({front, back_left, peak}, "glass", 8);
    b.face({back_left, back_right, peak}, "glass", 8);
}

void cruiser(Builder &b)
{
    b.box(-12, -5, -40, 12, 5, 40, "hull", 32);   // the hull
    b.box(-20, -2, -30, -12, 2, 10, "hull", 32);  // engine pods
    b.box(12, -2, -30, 20, 2, 10, "hull", 32);
    b.box(-5, 5, -20, 5, 12, -5, "panel", 16);    // the bridge tower
    b.box(-4, 8, -5.5f, 4, 11, -4.9f, "glass", 8);  // its windows
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_models FOLDER\n");
        return 2;
    }
    install_engine_steps();
    install_allegro(SYSTEM_NONE, &errno, atexit);
    std::string folder = argv[1];
    Builder b;
    b.box(-10, -10, -10, 10, 10, 10, "panel", 20);
    b.save(folder + "/cube.v3d", "Cube");
    fighter(b);
    b.save(folder + "/fighter.v3d", "Fighter");
    cruiser(b);
    b.save(folder + "/cruiser.v3d", "Cruiser");
    delete b.object;
    return 0;
}
