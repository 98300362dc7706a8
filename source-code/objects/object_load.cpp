// The load road of every model file: path, reader by extension, winding repair,
// flip and scale settings, fusing of scene trees, hardpoints, default textures,
// collision model, radius and display list.
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/engine.h"
#include "graphics/prompts.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "platform/collision.h"
#include "objects/texture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

namespace {

using MeshReader = void (Object3D::*)(const char *path);
using SceneReader = void (SceneNode::*)(const char *path);

// The readers by extension, tested in this order. A format whose reader is not
// part of this build has no entry and takes the "not understood" road.
struct Reader {
    const char *extension;
    // In each row exactly one of mesh and scene is set. A mesh reader fills an Object3D directly,
    // while a scene reader builds a node tree that load later fuses into the object.
    MeshReader mesh;
    SceneReader scene;
};

const Reader readers[] = {
    {"bsp", &Object3D::load_bsp, nullptr},
    {"geo", &Object3D::load_geo, nullptr},
    {"peo", &Object3D::load_geo, nullptr},
    {"lws", nullptr, &SceneNode::load_lws},
    {"lwo", &Object3D::load_lwo, nullptr},
    {"nif", nullptr, &SceneNode::load_nif},
    {"v3d", &Object3D::load_v3d, nullptr},
    {"sod", nullptr, &SceneNode::load_sod},
    {"mod", &Object3D::load_mod, nullptr},
    {"md2", &Object3D::load_md2, nullptr},
    {"md3", &Object3D::load_md3, nullptr},
    {"3ds", &Object3D::load_3ds, nullptr},
    {"hob", &Object3D::load_hob, nullptr},
    {"ms3d", &Object3D::load_ms3d, nullptr},
};

// Next free polygon and vertex slots of the fusing target, shared by the whole recursion of
// fuse_node. fuse_into sets them first, so only one tree can be fused at a time.
int fused_polygon_count = 0;
int fused_vertex_count = 0;

// Folds only ASCII letters. The loop stops at the shorter string's end, and the last comparison is
// true only when both ended together, so "md" does not match "md2".
bool same_ignoring_case(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        unsigned char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y)
            return false;
    }
    return *a == *b;
}

// The text after the last ".", or empty.
std::string extension_of(const std::string &path)
{
    size_t dot = path.rfind('.');
    size_t separator = path.find_last_of("/\\");
    // A dot before the last separator belongs to a folder name: "v1.2/ship" has no extension.
    if (dot == std::string::npos || (separator != std::string::npos && separator > dot))
        return std::string();
    return path.substr(dot + 1);
}

// Null when no row matches, which includes an empty extension. Callers must test the result before
// using either reader pointer.
const Reader *reader_for(const std::string &extension)
{
    for (const Reader &reader : readers)
        if (same_ignoring_case(reader.extension, extension.c_str()))
            return &reader;
    return nullptr;
}

// The key is built from the extension as the path spells it, for example "sod_flip" for
// "ship.sod". Callers turn the polygons only on the value 1.
int flip_setting(const std::string &extension) { return cat_int("text", "tech", (extension + "_flip").c_str()); }

// Returns 0 for "leave the size alone", which covers both a setting of 0 and a setting of 1.
// Callers can thus test the factor directly and skip a pointless pass over the vertices.
float scale_setting(const std::string &extension)
{
    float factor = cat_float("text", "tech", (extension + "_scale").c_str());
    return factor != 0.0f && factor != 1.0f ? factor : 0.0f;
}

// Moves the node's polygons and vertices into target, then does the same for its children. Only
// pointers move, so polygon corners still point at the right Vertex3D objects afterwards. The node
// is left with empty slots and its vertices are transformed in place, so a tree can be fused only
// once.
void fuse_node(SceneNode *node, Object3D *target, int skip_count, char skip_list[][60])
{
    tracef("Processing node: %s\n", node->name);
    Object3D *mesh = node->mesh;
    int polygons = mesh ? mesh->polygon_count() : 0;
    for (int i = 0; i < polygons; i++) {
        // The sum is the count after this polygon is added. Holding it to max_object_polygons - 1
        // keeps the last slot free as the null that ends the list.
        if (fused_polygon_count + i + 1 > max_object_polygons - 1)
            fatal_error("Can't assemble fused mesh: too many polygons");
        Polygon3D *polygon = mesh->polygons[i];
        polygon->compute_normal();
        target->polygons[fused_polygon_count + i] = polygon;
        mesh->polygons[i] = nullptr;  // moved: the node no longer owns it
    }
    // Advanced only after the loop, because the loop adds i itself: with 10 polygons already
    // fused, polygon 0 of this node goes to slot 10 and polygon 3 to slot 13.
    fused_polygon_count += polygons;

    int vertices = mesh ? mesh->vertex_count() : 0;
    for (int j = 0; j < vertices; j++) {
        if (fused_vertex_count + j + 1 > max_object_vertices - 1)
            fatal_error("Can't assemble fused mesh: too many vertices");
        Vertex3D *vertex = mesh->vertices[j];
        node->transform.transform_xyz(vertex->x, vertex->y, vertex->z);
        target->vertices[fused_vertex_count + j] = vertex;
        mesh->vertices[j] = nullptr;
    }
    fused_vertex_count += vertices;

    if (node->hardpoint) {
        Hardpoint *point = new Hardpoint;
        copy_text(point->name, node->name, sizeof point->name);
        copy_text(point->parent_name, node->parent_name, sizeof point->parent_name);
        // The node's own origin sent through its transform gives the hardpoint's position, so the
        // point must start at zero.
        point->x = point->y = point->z = 0;
        node->transform.transform_xyz(point->x, point->y, point->z);
        node->transform.get_axes(point->orientation.right, point->orientation.up, point->orientation.front);
        point->orientation.to_matrix();
        tracef("Hard point found: %s x=%f y=%f z=%f\n", point->name, point->x, point->y, point->z);
        // On success the list keeps the pointer. On failure it is still owned here and has to be
        // deleted.
        if (!append_hardpoint(point)) {
            tracef("No room for hard point %s: the list holds %d\n", point->name, hardpoint_list_slots - 1);
            delete point;
        }
    }

    for (SceneNode *child : node->children) {
        if (!child)
            break;
        // A skipped child takes its whole subtree with it, since the recursion never enters it.
        // The names are compared with case, and the node that fusing starts from is not tested.
        bool skipped = false;
        for (int s = 0; s < skip_count && !skipped; s++)
            skipped = std::strcmp(child->name, skip_list[s]) == 0;
        if (skipped)
            tracef("Skipping node: %s\n", child->name);
        else
            fuse_node(child, target, skip_count, skip_list);
    }
}

Object3D *copy_mesh(const Object3D &source)
{
    Object3D *copy = new Object3D;
    copy->set_name(source.get_name() ? source.get_name() : "?");
    // Maps each source vertex to its copy, so corners that shared a vertex in the source share one
    // in the copy too.
    std::unordered_map<const Vertex3D *, Vertex3D *> copies;
    int vertices = source.vertex_count();
    for (int i = 0; i < vertices; i++) {
        copy->vertices[i] = new Vertex3D(*source.vertices[i]);
        copies[source.vertices[i]] = copy->vertices[i];
    }
    for (int i = 0; i < max_object_polygons && source.polygons[i]; i++) {
        Polygon3D *polygon = new Polygon3D(*source.polygons[i]);
        // Corners point into the copy's own vertex table; a corner outside the
        // table gets a vertex of the copy's own so nothing is shared.
        for (int c = 0; c < max_polygon_corners && polygon->corners[c]; c++) {
            auto found = copies.find(polygon->corners[c]);
            if (found == copies.end()) {
                int n = copy->vertex_count();
                if (n >= max_object_vertices)
                    fatal_error("Can't assemble fused mesh: too many vertices");
                copy->vertices[n] = new Vertex3D(*polygon->corners[c]);
                found = copies.emplace(polygon->corners[c], copy->vertices[n]).first;
            }
            polygon->corners[c] = found->second;
        }
        copy->polygons[i] = polygon;
    }
    return copy;
}

}  // namespace

// The inner point that closes each collision triangle of a polygon of five or
// more corners: the middle of corner 0 and corner n / 2, which lies inside a
// convex polygon.
static void add_triangles(CollisionModel3D *model, const Polygon3D &polygon, int n)
{
    const Vertex3D *const *c = polygon.corners;
    auto triangle = [model](const Vertex3D &a, const Vertex3D &b, float x, float y, float z) {
        model->addTriangle(a.x, a.y, a.z, b.x, b.y, b.z, x, y, z);
    };
    // A quad is split along the diagonal from corner 0 to corner 2. With five corners the inner
    // point lies midway between corners 0 and 2 (5 / 2 = 2), and five triangles fan around it, the
    // last joining corner 4 back to corner 0.
    if (n == 3) {
        triangle(*c[0], *c[1], c[2]->x, c[2]->y, c[2]->z);
    } else if (n == 4) {
        triangle(*c[0], *c[1], c[2]->x, c[2]->y, c[2]->z);
        triangle(*c[2], *c[3], c[0]->x, c[0]->y, c[0]->z);
    } else {
        const Vertex3D &a = *c[0], &b = *c[n / 2];
        float mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, mz = (a.z + b.z) / 2;
        for (int j = 0; j < n; j++)
            triangle(*c[j], *c[(j + 1) % n], mx, my, mz);
    }
}

// The polygon must have at least three corners; load checks this before its own call to
// add_triangles, but nothing checks it here.
void add_collision_triangles(CollisionModel3D *model, const Polygon3D &polygon)
{
    add_triangles(model, polygon, polygon.corner_count());
}

// Paths that start with "data/", a drive letter or "/" stay where they are; others get the
// "objects" setting in front. A null path counts as empty. Backslashes become slashes only after
// that test, which is why both spellings of "data" are checked.
std::string resolve_object_path(const char *path)
{
    std::string resolved(path ? path : "");
    bool rooted = resolved.compare(0, 5, "data\\") == 0 || resolved.compare(0, 5, "data/") == 0 ||
                  (resolved.size() > 1 && resolved[1] == ':') || (!resolved.empty() && resolved[0] == '/');
    if (!rooted)
        resolved = std::string(cat_string("text", "tech", "objects")) + resolved;
    for (char &c : resolved)
        if (c == '\\')
            c = '/';
    // A side effect callers must expect: resolving a path also drops the current hardpoints, so
    // the readers that run next append to an empty list.
    empty_hardpoint_list();
    return resolved;
}

// Lists the detail levels to leave out when fusing. A sod_lod of 2 gives nine names, lod0, lod1
// and lod3 to lod9; -1 gives none. A value outside 0 to 9 matches nothing and gives all ten, so
// list needs at least ten rows.
void sod_lod_skip_list(int &count, char list[][60])
{
    int kept = cat_int("text", "tech", "sod_lod");
    count = 0;
    if (kept == -1)
        return;
    for (int n = 0; n <= 9; n++)
        if (n != kept)
            std::snprintf(list[count++], 60, "lod%d", n);
}

// The winding check: whether the polygons' turning sense, seen through matrix,
// says the object is inside out.
static bool inside_out(const Object3D &object, const Matrix4 &matrix)
{
    double sums[2] = {0, 0};
    int counts[2] = {0, 0};
    for (int i = 0; i < max_object_polygons && object.polygons[i]; i++) {
        const Polygon3D *p = object.polygons[i];
        if (!p->corners[0] || !p->corners[1] || !p->corners[2])
            continue;
        float x[3], y[3], z[3];
        for (int k = 0; k < 3; k++) {
            x[k] = p->corners[k]->x;
            y[k] = p->corners[k]->y;
            z[k] = p->corners[k]->z;
            matrix.transform_xyz(x[k], y[k], z[k]);
        }
        // Twice the signed area of the first three corners as seen in the x-y plane; the sign is
        // the turning sense. The points (0,0), (1,0), (0,1) give 1 and go to slot 1. Polygons seen
        // edge-on give 0 and count for neither side.
        double a = static_cast<double>(x[1] - x[0]) * (y[2] - y[1]) - static_cast<double>(x[2] - x[1]) * (y[1] - y[0]);
        if (a < 0) {
            sums[0] += z[0] + 10000.0;
            counts[0]++;
        } else if (a > 0) {
            sums[1] += z[0] + 10000.0;
            counts[1]++;
        }
    }
    // Compares the mean depth of the two groups; the 10000 added to each z cancels out. Means of 5
    // and 2 compare as 10005 > 10002, so the object is inside out. If either group is empty the
    // answer is false, which also avoids dividing by zero.
    return counts[0] && counts[1] && sums[0] / counts[0] > sums[1] / counts[1];
}

void Object3D::auto_flip_winding(const Matrix4 &matrix)
{
    if (inside_out(*this, matrix))
        for (int i = 0; i < max_object_polygons && polygons[i]; i++)
            polygons[i]->flip();
}

// Runs the reader, then the flip setting, the scale and the winding check, in that order. The
// check comes last and sees the already turned polygons, so on nodes with auto_flip it has the
// final say. skip_count is written only for sod files, so the caller must set it to 0 first.
void SceneNode::load_scene(const char *path, int &skip_count, char skip_list[][60])
{
    std::string extension = extension_of(path);
    if (const Reader *reader = reader_for(extension))
        if (reader->scene)
            (this->*reader->scene)(path);
    if (same_ignoring_case(extension.c_str(), "sod"))
        sod_lod_skip_list(skip_count, skip_list);
    if (flip_setting(extension) == 1)
        flip_all();
    if (float factor = scale_setting(extension))
        scale(factor);
    apply_auto_flip(Matrix4());
}

void SceneNode::flip_all()
{
    for (int i = 0; mesh && i < max_object_polygons && mesh->polygons[i]; i++)
        mesh->polygons[i]->flip();
    for (SceneNode *child : children) {
        if (!child)
            break;
        child->flip_all();
    }
}

void SceneNode::scale(float factor)
{
    for (int i = 0; mesh && i < max_object_vertices && mesh->vertices[i]; i++) {
        mesh->vertices[i]->x *= factor;
        mesh->vertices[i]->y *= factor;
        mesh->vertices[i]->z *= factor;
    }
    // The translation row is scaled along with the vertices, while the axes stay as they are. With
    // factor 2, a vertex at 1 under an offset of 3 moves from 4 to 2 + 6 = 8. Hardpoint positions
    // follow, as fuse_node takes them from the transform.
    for (int c = 0; c < 3; c++)
        transform.m[3][c] *= factor;
    for (SceneNode *child : children) {
        if (!child)
            break;
        child->scale(factor);
    }
}

void SceneNode::apply_auto_flip(const Matrix4 &matrix)
{
    // A copy for each node, so every child starts from its parent's matrix and siblings do not
    // affect one another. Nodes without auto_flip still pass their transform down.
    Matrix4 composed = matrix;
    composed.multiply(transform);
    if (auto_flip && mesh)
        mesh->auto_flip_winding(composed);
    for (SceneNode *child : children) {
        if (!child)
            break;
        child->apply_auto_flip(composed);
    }
}

// Appends to whatever target already holds and takes over the tree's polygons and vertices.
// Hardpoints go to the shared hardpoint list, not to target.
void SceneNode::fuse_into(Object3D *target, int skip_count, char skip_list[][60])
{
    // The fused counts restart once per fusing of a tree, so a node with
    // vertices but no polygons cannot have its vertices overwritten.
    fused_polygon_count = target->polygon_count();
    fused_vertex_count = target->vertex_count();
    fuse_node(this, target, skip_count, skip_list);
}

SceneNode *SceneNode::deep_copy() const
{
    SceneNode *copy = new SceneNode;
    delete copy->mesh;
    copy->mesh = mesh ? copy_mesh(*mesh) : nullptr;
    // Set whatever the source says: the copied mesh belongs to the copy even when the source node
    // only borrows its mesh, as the wrapper in load does.
    copy->owns_mesh = 1;
    copy->transform = transform;
    std::memcpy(copy->name, name, sizeof name);
    std::memcpy(copy->parent_name, parent_name, sizeof parent_name);
    copy->hardpoint = hardpoint;
    copy->auto_flip = auto_flip;
    for (int i = 0; i < max_scene_children && children[i]; i++)
        copy->children[i] = children[i]->deep_copy();
    return copy;
}

int SceneNode::export_as(const char *path)
{
    std::string extension = extension_of(path);
    if (same_ignoring_case(extension.c_str(), "v3d")) {
        // A copy is fused and written, so the tree itself is neither moved nor
        // transformed, and its hardpoints are not appended twice.
        int skip_count = 0;
        char skip_list[max_skip_list][60];
        sod_lod_skip_list(skip_count, skip_list);
        SceneNode *copy = deep_copy();
        Object3D *merged = new Object3D;
        merged->set_name(mesh && mesh->get_name() ? mesh->get_name() : "?");
        Hardpoint *saved[hardpoint_list_slots];
        // Sets the current hardpoints aside by pointer. The list is zeroed rather than emptied
        // through empty_hardpoint_list, which would take the saved points with it. While save_v3d
        // runs, the list holds only the points that fusing the copy appended; those are dropped
        // before the saved ones return.
        std::memcpy(saved, hardpoint_list, sizeof saved);
        std::memset(hardpoint_list, 0, sizeof hardpoint_list);
        copy->fuse_into(merged, skip_count, skip_list);
        int result = merged->save_v3d(path);
        empty_hardpoint_list();
        std::memcpy(hardpoint_list, saved, sizeof saved);
        merged->clear();
        delete merged;
        delete copy;
        return result;
    }
    if (same_ignoring_case(extension.c_str(), "obj"))
        return save_obj(path);
    prompt_number("Object format not understood");
    return 0;
}

// The order matters: export comes before fusing, because fusing takes the tree apart, and the
// normals, collision model, radius and display list come last, once the vertices have their final
// places.
void Object3D::load(const char *path, const char *export_format)
{
    std::string resolved = resolve_object_path(path);
    set_file_name(resolved.c_str());

    int skip_count = 0;
    char skip_list[max_skip_list][60];
    std::string extension = extension_of(resolved);
    const Reader *reader = reader_for(extension);
    SceneNode *root = nullptr;
    if (reader && reader->scene) {
        root = new SceneNode;
        root->load_scene(resolved.c_str(), skip_count, skip_list);
    } else if (reader && reader->mesh) {
        (this->*reader->mesh)(resolved.c_str());
    } else {
        prompt_number("Object format not understood");
    }

    // A single mesh is turned by the winding check and then by the flip
    // setting; the two together may cancel. Without an export the turn is
    // made in the last pass over the polygons, which touches each of them anyway.
    bool exporting = export_format && export_format[0];
    bool flip_late = false;
    if (!root) {
        // The inequality works as an exclusive or: one reason to turn the polygons turns them, two
        // leave them as read. Scene trees had both steps applied in load_scene.
        bool flip = inside_out(*this, Matrix4()) != (flip_setting(extension) == 1);
        if (flip && exporting)
            for (int i = 0; i < max_object_polygons && polygons[i]; i++)
                polygons[i]->flip();
        flip_late = flip && !exporting;
        if (float factor = scale_setting(extension)) {
            for (int i = 0; i < max_object_vertices && vertices[i]; i++) {
                vertices[i]->x *= factor;
                vertices[i]->y *= factor;
                vertices[i]->z *= factor;
            }
            // The path step emptied this list, so the points here came from the mesh reader and
            // must grow with the mesh.
            for (int i = 0; i < hardpoint_list_slots && hardpoint_list[i]; i++) {
                hardpoint_list[i]->x *= factor;
                hardpoint_list[i]->y *= factor;
                hardpoint_list[i]->z *= factor;
            }
        }
    }

    if (exporting) {
        // The format is added after the old extension: "ship.3ds" exported as "v3d" becomes
        // "ship.3ds.v3d", and export_as goes by the last part.
        std::string output = resolved + "." + export_format;
        if (root) {
            root->export_as(output.c_str());
        } else {
            // Lends this object to a temporary node so that export_as can treat it as a tree. The
            // node's own mesh is deleted first, and the pointer is cleared again before the
            // wrapper is destroyed, so that this object is not freed with it.
            SceneNode wrapper;
            delete wrapper.mesh;
            wrapper.mesh = this;
            wrapper.owns_mesh = 0;
            wrapper.export_as(output.c_str());
            wrapper.mesh = nullptr;
        }
    }

    if (root) {
        root->fuse_into(this, skip_count, skip_list);
        // Polygons and vertices that were fused now belong to this object, and their slots in the
        // tree are null. Nodes on the skip list were never moved and go with the tree.
        delete root;
    }

    collision_model = newCollisionModel3D(false);
    Texture *fallback = nullptr;
    for (int i = 0; i < max_object_polygons && polygons[i]; i++) {
        Polygon3D *polygon = polygons[i];
        int corners = polygon->corner_count();
        if (corners < 3)
            fatal_error("Polygons must have at least 3 vertices");
        // The flip must come before the normal and the collision triangles, as both follow the
        // corner order. Normals set during fusing are computed again here, now from the
        // transformed vertices.
        if (flip_late)
            polygon->flip();
        polygon->compute_normal();
        if (!polygon->texture) {
            // Looked up again only while it has not loaded, as each lookup retries.
            if (!fallback || !fallback->loaded)
                fallback = get_texture("default");
            polygon->texture = fallback;
        }
        add_triangles(collision_model, *polygon, corners);
    }
    // Must follow the last added triangle, as the model is built from the complete set.
    collision_model->finalize();

    calculate_radius();
    if (display_mode == display_opengl)
        compile_display_list();
    loaded = 1;
}
