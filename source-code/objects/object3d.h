// The records every 3D object is made of: the drawable base Component3D, the
// polygon mesh Object3D with its Vertex3D and Polygon3D records, the temporary
// SceneNode tree of the scene formats, and the Hardpoint mount points.
//
// Every pointer table here ends at its first null slot and has one slot more
// than its capacity, so a full table still ends in a null.
#pragma once

#include "core/maths.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CollisionModel3D;
struct Texture;

const int max_object_vertices = 90000;
const int max_object_polygons = 30000;
const int max_polygon_corners = 20;
const int max_scene_children = 999;
// Levels of nodes below a scene's root: the tree's walks (flip, fuse, export,
// search, delete) go by recursion, so the sod reader refuses a deeper tree (a
// nif holds at most 500 chunks).
const int max_scene_depth = 256;
const int hardpoint_list_slots = 300;  // at most 299 hardpoints

struct ColourRGB {
    uint8_t red = 127, green = 127, blue = 127;
};

class Component3D {
public:
    Component3D();
    // Gives back what release has not (names, collision model).
    virtual ~Component3D();

    void set_name(const char *text);
    void set_file_name(const char *text);
    const char *get_name() const { return name; }
    const char *get_file_name() const { return file_name; }
    // Gives back the names and the collision model; the geometry of an
    // Object3D is left alone.
    void release();
    virtual void calculate_radius();

    char *name;
    char *file_name;
    uint8_t loaded = 0;
    float extent_x = 100000.0f, extent_y = 100000.0f, extent_z = 100000.0f;
    float radius = 100000.0f;
    CollisionModel3D *collision_model = nullptr;
};

// Vertices and polygons made one at a time with new come from record pools
// (core/big_memory.h): a large model is made of tens of thousands of them.
struct Vertex3D {
    float x = 0, y = 0, z = 0;
    int32_t selection_order = -1;

    void set(float x_, float y_, float z_);
    static void *operator new(size_t size);
    static void operator delete(void *record, size_t size);
};

struct Polygon3D {
    Vertex3D *corners[max_polygon_corners + 1] = {};
    float u[max_polygon_corners + 1] = {};
    float v[max_polygon_corners + 1] = {};
    Texture *texture = nullptr;
    uint8_t two_sided = 0;
    Vector3 normal;
    int32_t selection_order = -1;
    uint8_t hidden = 0;
    ColourRGB ambient;
    ColourRGB diffuse;
    Texture *second_texture = nullptr;  // a light map some formats carry; kept and saved, never drawn
    int32_t animation_frame = 0;
    float frame_timer = 0;

    int corner_count() const;
    // Draws with the state object drawing and the render state have set.
    void draw();
    void set_quad(Vertex3D *a, Vertex3D *b, Vertex3D *c, Vertex3D *d, Texture *quad_texture);
    void flip();
    void compute_normal();
    static void *operator new(size_t size);
    static void operator delete(void *record, size_t size);
};

// The polygon mesh. A large record (the two tables alone hold 120,002
// pointers): always made with new, on zero-filled pages of its own.
class Object3D : public Component3D {
public:
    Object3D();
    ~Object3D() override = default;
    static void *operator new(size_t size);
    static void operator delete(void *record, size_t size);

    // Loads a model file of any supported format into this object; with an
    // export format the freshly read model is also written in that format.
    void load(const char *path, const char *export_format = "");
    // The engine's own format.
    void load_v3d(const char *path);
    // The other single-mesh formats: hob, Homeworld geo and peo, Starfleet
    // Command mod.
    void load_hob(const char *path);
    void load_geo(const char *path);
    void load_mod(const char *path);
    int save_v3d(const char *path);
    // The single-mesh readers of other formats, each filling this empty object.
    void load_bsp(const char *path);
    void load_lwo(const char *path);
    void load_md2(const char *path);
    void load_md3(const char *path);
    void load_3ds(const char *path);
    void load_ms3d(const char *path);
    // MilkShape 3D (version 3): one group and material per live texture. Returns
    // 0 when written, and -1 when it refuses (writing nothing, with a message)
    // what the format cannot hold.
    int save_ms3d(const char *path);
    // Wavefront OBJ with its material library beside it (path + ".mtl").
    int save_obj(const char *path);
    // Writes the object in the format its path's extension names (".v3d" is
    // added to a path without extension). The writer's result, 0 for every
    // refusal; *written (when given) says whether the file was written, so a
    // caller does not report a refused save as done.
    int save_as(const char *path, bool *written = nullptr);
    // Turns the whole object inside out when the check of its polygons' turning
    // sense (seen through matrix) says it is.
    void auto_flip_winding(const Matrix4 &matrix);
    // The OpenGL display list of a static object (OpenGL back-end only).
    void compile_display_list();
    // Draws the object; transform maps object space to camera space.
    void draw(Matrix4 &transform);

    void init_tables();
    void free_geometry();
    void clear();
    void calculate_radius() override;
    int vertex_count() const;
    int polygon_count() const;

    Vertex3D *vertices[max_object_vertices + 1];
    Polygon3D *polygons[max_object_polygons + 1];
    int32_t user_count = 1;
    int32_t display_list = -1;
    int32_t display_list_generation = -1;  // the OpenGL context the list was made in
};

// A node of the temporary tree through which the scene formats are read; fused
// into one Object3D after reading.
struct SceneNode {
    // A node for a mount point or a plain group may be made without a mesh.
    explicit SceneNode(bool with_mesh = true);
    ~SceneNode();
    SceneNode(const SceneNode &) = delete;
    SceneNode &operator=(const SceneNode &) = delete;

    SceneNode *find_node(const char *wanted);
    // Gives back the mesh of a node that carries no geometry (a mount point, a
    // plain group): each mesh is a large table.
    void drop_mesh();

    // Reads a scene file into this root and prepares the tree (flip, scale and
    // the winding check).
    void load_scene(const char *path, int &skip_count, char skip_list[][60]);
    // The scene readers: NetImmerse nif and Armada sod files, read into this
    // (new, empty) root.
    void load_nif(const char *path);
    void load_sod(const char *path);
    void flip_all();
    void scale(float factor);
    void apply_auto_flip(const Matrix4 &matrix);
    // Moves this node's mesh and hardpoint, then its children's, into target,
    // each vertex placed by its own node's transform; nodes named in the skip
    // list are left out with their subtrees.
    void fuse_into(Object3D *target, int skip_count, char skip_list[][60]);
    // Writes the tree by the path's extension; the tree itself is left as it was.
    int export_as(const char *path);
    // Reads a LightWave scene: one child per object it loads.
    void load_lws(const char *path);
    // Writes the tree as OBJ (one group per node with polygons) and its
    // material library (path + ".mtl"); returns 0.
    int save_obj(const char *path);
    // A copy of the tree with meshes of its own (textures shared).
    SceneNode *deep_copy() const;

    SceneNode *children[max_scene_children + 1] = {};
    Object3D *mesh = nullptr;
    Matrix4 transform;
    char name[60] = "";
    char parent_name[60] = "";
    uint8_t hardpoint = 0;
    uint8_t auto_flip = 0;
    uint8_t owns_mesh = 1;  // a node built over an existing object does not own it
};

struct Hardpoint {
    char name[30] = "unset";
    char parent_name[30] = "hardpoints";
    float x = 0, y = 0, z = 0;
    Orientation orientation;
};

extern Hardpoint *hardpoint_list[hardpoint_list_slots];

const int max_skip_list = 20;

// The path of an object file as the engine opens it: the ("text", "tech",
// "objects") folder in front of a relative path, separators fixed. Also empties
// hardpoint_list, as every load does.
std::string resolve_object_path(const char *path);

// Fills the skip list from the setting sod_lod: "lod0" to "lod9" but the kept one.
void sod_lod_skip_list(int &count, char list[][60]);

// Adds one polygon's triangles to a collision model as the load road does: a
// triangle, a quad's two, or for five corners and more one a side, closed by a
// point inside.
void add_collision_triangles(CollisionModel3D *model, const Polygon3D &polygon);

// Deletes every hardpoint and nulls every slot.
void empty_hardpoint_list();
int hardpoint_count();
// Appends a hardpoint; false (and the hardpoint is not taken) when the list is full.
bool append_hardpoint(Hardpoint *point);
