/*
 * Creates, measures and frees the records of a mesh, walks the scene node tree and keeps the
 * global hardpoint table. Vertex and polygon records are drawn from two pools, while a whole
 * Object3D sits on zero-filled pages, which its constructor relies on to skip clearing the tables.
 * Destroying an Object3D gives back its names and collision model but not its geometry, so
 * free_geometry or clear has to run before delete. Polygons point at vertices held in the object's
 * own table and do not own them. Counting stops at the first null slot, so tables must be filled
 * from slot 0 without gaps.
 */
#include "objects/object3d.h"

#include "core/big_memory.h"
#include "core/engine.h"
#include "core/text.h"
#include "graphics/display.h"
#include "platform/collision.h"

#include <cmath>
#include <cstring>

Hardpoint *hardpoint_list[hardpoint_list_slots];

namespace {

// A small model's records fit the first chunk, which is not a huge page: a
// huge page costs more to clear than the few pages such a model touches.
const size_t first_record_chunk = size_t(256) << 10;
RecordPool vertex_pool(sizeof(Vertex3D), first_record_chunk);
RecordPool polygon_pool(sizeof(Polygon3D), first_record_chunk);
// An object made with new starts on zero-filled pages of its own (given back
// when it is deleted): its tables are empty already and are not written, so
// only the pages of the slots a model fills are ever faulted in.
const void *zeroed_object = nullptr;

void *take_record(RecordPool &pool, size_t size, size_t record_size)
{
    void *record = size == record_size ? pool.take() : ::operator new(size);
    // Matters for the pool branch, since the global operator new throws by itself.
    if (!record)
        throw std::bad_alloc();
    return record;
}

// Must apply the same size test as take_record, so that a record goes back to the allocator it
// came from.
void give_record(RecordPool &pool, void *record, size_t size, size_t record_size)
{
    if (size == record_size)
        pool.give(record);
    else
        ::operator delete(record);
}

bool same_letters(char a, char b)
{
    // Only A to Z are folded, whatever the locale; other bytes, accented letters included, must
    // match exactly.
    unsigned char x = a, y = b;
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    return x == y;
}

bool equal_ignoring_case(const char *a, const char *b, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (!same_letters(a[i], b[i]))
            return false;
    return true;
}

}  // namespace

Component3D::Component3D() : name(copy_heap_text("?")), file_name(copy_heap_text("?")) {}

Component3D::~Component3D() { release(); }

void Component3D::set_name(const char *text)
{
    delete[] name;
    name = copy_heap_text(text);
}

void Component3D::set_file_name(const char *text)
{
    delete[] file_name;
    file_name = copy_heap_text(text);
}

// Leaves null pointers behind, so a second call, such as the destructor's after clear, does
// nothing more. get_name and get_file_name return null until the names are set again.
void Component3D::release()
{
    loaded = 0;
    delete[] name;
    name = nullptr;
    delete[] file_name;
    file_name = nullptr;
    delete collision_model;
    collision_model = nullptr;
}

void Component3D::calculate_radius()
{
    fatal_error("3D component radius was calculated: should never happen\n");
}

void *Vertex3D::operator new(size_t size) { return take_record(vertex_pool, size, sizeof(Vertex3D)); }

void Vertex3D::operator delete(void *record, size_t size) { give_record(vertex_pool, record, size, sizeof(Vertex3D)); }

void *Polygon3D::operator new(size_t size) { return take_record(polygon_pool, size, sizeof(Polygon3D)); }

void Polygon3D::operator delete(void *record, size_t size) { give_record(polygon_pool, record, size, sizeof(Polygon3D)); }

void *Object3D::operator new(size_t size)
{
    if (size != sizeof(Object3D))
        return ::operator new(size);  // a larger record derived from it
    void *record = zeroed_pages_take(size);
    if (!record)
        throw std::bad_alloc();
    // Tells the constructor, which runs next on this address, that the tables are already null.
    zeroed_object = record;
    return record;
}

void Object3D::operator delete(void *record, size_t size)
{
    if (size != sizeof(Object3D))
        ::operator delete(record);
    else
        zeroed_pages_give(record, size);
}

void Vertex3D::set(float x_, float y_, float z_)
{
    x = x_;
    y = y_;
    z = z_;
    selection_order = -1;
}

int Polygon3D::corner_count() const
{
    int n = 0;
    while (n < max_polygon_corners && corners[n])
        n++;
    return n;
}

void Polygon3D::set_quad(Vertex3D *a, Vertex3D *b, Vertex3D *c, Vertex3D *d, Texture *quad_texture)
{
    // Clears all 21 slots first, so corners left from a longer polygon cannot follow the fourth
    // and corner_count gives 4.
    for (int i = 0; i <= max_polygon_corners; i++) {
        corners[i] = nullptr;
        u[i] = v[i] = 0;
    }
    corners[0] = a;
    corners[1] = b;
    corners[2] = c;
    corners[3] = d;
    u[0] = 0, v[0] = 0;
    u[1] = 0, v[1] = 1;
    u[2] = 1, v[2] = 1;
    u[3] = 1, v[3] = 0;
    texture = quad_texture;
    two_sided = 0;
}

// Reverses the corner order together with the texture coordinates: with five corners 0 swaps with
// 4, 1 with 3, and 2 stays. The stored normal is not touched; compute_normal has to be called
// again to turn it.
void Polygon3D::flip()
{
    int n = corner_count();
    for (int i = 0, j = n - 1; i < j; i++, j--) {
        std::swap(corners[i], corners[j]);
        std::swap(u[i], u[j]);
        std::swap(v[i], v[j]);
    }
}

// Cross product of the first two edges, so the winding decides the side: corners (0,0,0), (1,0,0),
// (1,1,0) give (0,0,1), and the reverse order gives (0,0,-1). With fewer than three corners the
// old normal stays.
void Polygon3D::compute_normal()
{
    if (!corners[0] || !corners[1] || !corners[2])
        return;
    const Vertex3D &a = *corners[0], &b = *corners[1], &c = *corners[2];
    Vector3 e1(b.x - a.x, b.y - a.y, b.z - a.z);
    Vector3 e2(c.x - b.x, c.y - b.y, c.z - b.z);
    normal = Vector3(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    normal.normalise();
}

Object3D::Object3D()
{
    // An object built elsewhere, for example inside a larger derived record, has another address
    // and gets its tables cleared by hand. The other fields have their values from the member
    // initialisers either way.
    if (this != zeroed_object)
        init_tables();
    // Forgotten at once, so a later object built at the same address is not mistaken for one on
    // fresh pages.
    zeroed_object = nullptr;
}

// Overwrites the slots without deleting what they point to; on a filled object free_geometry must
// come first.
void Object3D::init_tables()
{
    for (Vertex3D *&slot : vertices)
        slot = nullptr;
    for (Polygon3D *&slot : polygons)
        slot = nullptr;
    user_count = 1;
    display_list = -1;
}

// Checks every slot up to the capacity instead of stopping at the first null, so records behind a
// gap are freed too.
void Object3D::free_geometry()
{
    // Only filled slots are written: a table's untouched pages stay unwritten.
    for (int i = 0; i < max_object_vertices; i++)
        if (vertices[i]) {
            delete vertices[i];
            vertices[i] = nullptr;
        }
    for (int i = 0; i < max_object_polygons; i++)
        if (polygons[i]) {
            delete polygons[i];
            polygons[i] = nullptr;
        }
    if (display_list != -1) {
        delete_display_list(display_list);
        display_list = -1;
    }
}

void Object3D::clear()
{
    release();
    free_geometry();
}

// The radius reaches the corner of the box around the origin, so it may exceed the farthest
// vertex: (3,0,0) and (0,-4,0) give extents 3, 4, 0 and radius 5. An empty mesh gives 0.
void Object3D::calculate_radius()
{
    extent_x = extent_y = extent_z = 0;
    for (int i = 0; i < max_object_vertices && vertices[i]; i++) {
        const Vertex3D &p = *vertices[i];
        if (std::fabs(p.x) > extent_x) extent_x = std::fabs(p.x);
        if (std::fabs(p.y) > extent_y) extent_y = std::fabs(p.y);
        if (std::fabs(p.z) > extent_z) extent_z = std::fabs(p.z);
    }
    double x = extent_x, y = extent_y, z = extent_z;
    radius = static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

int Object3D::vertex_count() const
{
    int n = 0;
    while (n < max_object_vertices && vertices[n])
        n++;
    return n;
}

int Object3D::polygon_count() const
{
    int n = 0;
    while (n < max_object_polygons && polygons[n])
        n++;
    return n;
}

SceneNode::SceneNode(bool with_mesh) : mesh(with_mesh ? new Object3D : nullptr) {}

SceneNode::~SceneNode()
{
    // Deleting a child deletes its whole subtree. The walk ends at the first null, so children
    // must be stored without gaps.
    for (SceneNode *child : children) {
        if (!child)
            break;
        delete child;
    }
    if (owns_mesh && mesh) {
        mesh->clear();
        delete mesh;
    }
}

void SceneNode::drop_mesh()
{
    if (owns_mesh && mesh) {
        // The tables fill from slot 0: an empty first slot means nothing to free.
        if (mesh->vertices[0] || mesh->polygons[0])
            mesh->free_geometry();
        delete mesh;
    }
    // A mesh the node does not own is only detached here, and its owner still has to free it.
    mesh = nullptr;
}

// Depth first, the node before its children, and the first match wins. An unprefixed name must
// match in full, but after a prefix the start is enough: "hull" finds "s_hull_01" but not
// "hull_01".
SceneNode *SceneNode::find_node(const char *wanted)
{
    size_t wanted_length = std::strlen(wanted);
    size_t own_length = std::strlen(name);
    if (own_length == wanted_length && equal_ignoring_case(name, wanted, wanted_length))
        return this;
    // A name may carry a two-letter prefix such as "s_".
    if (own_length > 2 && name[1] == '_' && own_length - 2 >= wanted_length &&
        equal_ignoring_case(name + 2, wanted, wanted_length))
        return this;
    for (SceneNode *child : children) {
        if (!child)
            break;
        if (SceneNode *hit = child->find_node(wanted))
            return hit;
    }
    return nullptr;
}

void empty_hardpoint_list()
{
    for (Hardpoint *&slot : hardpoint_list) {
        delete slot;
        slot = nullptr;
    }
}

int hardpoint_count()
{
    int n = 0;
    // Stops at 299, so the last slot is never counted and stays null as the end mark.
    while (n < hardpoint_list_slots - 1 && hardpoint_list[n])
        n++;
    return n;
}

// On success the list owns the point and empty_hardpoint_list will delete it, so it must come from
// new. On false the caller keeps it.
bool append_hardpoint(Hardpoint *point)
{
    int n = hardpoint_count();
    if (n >= hardpoint_list_slots - 1)
        return false;
    hardpoint_list[n] = point;
    return true;
}
