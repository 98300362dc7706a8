// Wavefront OBJ with its MTL material library (the OBJ path followed by ".mtl"):
// each node of a tree that has polygons becomes one group, each live texture
// one material named after it. Only written: nothing in the engine reads OBJ.
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Writes a scene tree as text into two files. The material library is written first, with the
// colours of each live texture taken from the first polygon in the tree that uses it. The tree is
// then walked parent before children, and each mesh is written with its vertices moved by its
// node's transform, while one ObjNumbering carries the running counts from mesh to mesh. Both
// files are committed together at the end. A single Object3D takes the same path inside a
// temporary node.
const char obj_comment[] = "#File converted by the Vek engine editor (www.orlavin-software.example)\n\n";

// Indices in an OBJ file start at 1 and run on through the whole file, so each mesh adds the
// counts of those before it: after a mesh with 8 vertices the next one starts at 9.
struct ObjNumbering {
    int vertex_offset = 0;
    int texture_offset = 0;
    bool arranged = false;  // obj_arrange_hack: every node numbers from 1
};

// Collects in the order in which the tree is written, which decides whose colours a material gets.
// Polygons and children both end at the first null slot.
void gather_polygons(const SceneNode &node, std::vector<const Polygon3D *> &polygons)
{
    for (int i = 0; node.mesh && i < max_object_polygons && node.mesh->polygons[i]; i++)
        polygons.push_back(node.mesh->polygons[i]);
    for (const SceneNode *child : node.children) {
        if (!child)
            break;
        gather_polygons(*child, polygons);
    }
}

// Gives the same key that names the material in the library, so usemtl and newmtl agree.
const char *texture_name(const Texture *texture) { return texture ? texture->get_key() : "default"; }

// Applies only this node's transform; nothing is passed down from the parents.
void write_obj_mesh(const SceneNode &node, ModelFileWriter &out, ObjNumbering &numbering)
{
    const Object3D &mesh = *node.mesh;
    int vertices = mesh.vertex_count(), polygons = mesh.polygon_count();
    out.print("#Mesh\ng %s\n\n#Vertices\n", node.name);
    std::unordered_map<const Vertex3D *, int> index_of;
    index_of.reserve(static_cast<size_t>(vertices));
    for (int i = 0; i < vertices; i++) {
        const Vertex3D &vertex = *mesh.vertices[i];
        index_of.emplace(&vertex, i);
        // Copies, because transform_xyz changes its arguments and the mesh must stay as it is.
        float x = vertex.x, y = vertex.y, z = vertex.z;
        node.transform.transform_xyz(x, y, z);
        out.print("v %f %f %f\n", x, y, z);
    }
    out.print("\n#Texture coordinates and normals\n");
    int corners_written = 0;
    for (int p = 0; p < polygons; p++) {
        const Polygon3D &polygon = *mesh.polygons[p];
        // One vt line per corner rather than per vertex, in the same order as the faces below, so
        // a plain counter is enough to index them. v is flipped: 0.25 is written as 0.75.
        for (int c = 0; c < max_polygon_corners && polygon.corners[c]; c++)
            out.print("vt %f %f 0.000000\n", polygon.u[c], 1.0f - polygon.v[c]);
    }
    out.print("\n#Polygons\n");
    for (int p = 0; p < polygons; p++) {
        const Polygon3D &polygon = *mesh.polygons[p];
        out.print("usemtl %s\nf", texture_name(polygon.texture));
        for (int c = 0; c < max_polygon_corners && polygon.corners[c]; c++) {
            auto found = index_of.find(polygon.corners[c]);
            int vertex = found == index_of.end() ? vertices : found->second;
            corners_written++;
            // The third vertex (index 2) after 8 earlier ones is written as 1 + 2 + 8 = 11. The
            // corner counter was raised just before, so it already starts at 1.
            out.print(" %d/%d", 1 + vertex + numbering.vertex_offset, corners_written + numbering.texture_offset);
        }
        out.print("\n");
    }
    if (!numbering.arranged) {
        numbering.vertex_offset += vertices;
        numbering.texture_offset += corners_written;
    }
}

void write_obj_node(const SceneNode &node, ModelFileWriter &out, ObjNumbering &numbering)
{
    if (node.mesh && node.mesh->polygons[0])
        write_obj_mesh(node, out, numbering);
    for (const SceneNode *child : node.children) {
        if (!child)
            break;
        write_obj_node(*child, out, numbering);
    }
}

}  // namespace

int SceneNode::save_obj(const char *path)
{
    std::string obj_path(path);
    std::string library = obj_path + ".mtl";

    std::vector<const Polygon3D *> gathered;
    gather_polygons(*this, gathered);
    // emplace keeps the first entry for a texture, so later polygons with other colours do not
    // change its material.
    std::unordered_map<const Texture *, const Polygon3D *> first_use;
    for (const Polygon3D *polygon : gathered)
        first_use.emplace(polygon->texture, polygon);

    ModelFileWriter mtl(library.c_str());
    mtl.print("%s", obj_comment);
    texture_list.reset_cursor();
    while (Texture *texture = texture_list.next_live()) {
        // White stays for a live texture that no polygon of this tree uses.
        float ambient[3] = {1, 1, 1}, diffuse[3] = {1, 1, 1};
        const Texture *light_map = nullptr;
        auto found = first_use.find(texture);
        if (found != first_use.end()) {
            const Polygon3D &polygon = *found->second;
            ambient[0] = polygon.ambient.red / 255.0f;
            ambient[1] = polygon.ambient.green / 255.0f;
            ambient[2] = polygon.ambient.blue / 255.0f;
            diffuse[0] = polygon.diffuse.red / 255.0f;
            diffuse[1] = polygon.diffuse.green / 255.0f;
            diffuse[2] = polygon.diffuse.blue / 255.0f;
            light_map = polygon.second_texture;
        }
        mtl.print("newmtl %s\nKa %f %f %f\nKd %f %f %f\nmap_Kd %s", texture->get_key(), ambient[0], ambient[1],
                  ambient[2], diffuse[0], diffuse[1], diffuse[2],
                  image_path_for_output(texture->get_file(), library).c_str());
        if (light_map)
            mtl.print("\nmap_Ka %s", image_path_for_output(light_map->get_file(), library).c_str());
        mtl.print("\n\n");
    }
    mtl.close();

    ModelFileWriter obj(path);
    // The library lies beside the OBJ, so only its file name is written: "a/b.obj" refers to
    // "b.obj.mtl". Both kinds of slash count as separators.
    size_t cut = library.find_last_of("/\\");
    obj.print("%smtllib %s\n\n", obj_comment, library.c_str() + (cut == std::string::npos ? 0 : cut + 1));
    ObjNumbering numbering;
    numbering.arranged = cat_int("text", "tech", "obj_arrange_hack") != 0;
    write_obj_node(*this, obj, numbering);
    // The OBJ first: when it cannot take its place, neither file is left.
    obj.commit();
    mtl.commit();
    return 0;
}

int Object3D::save_obj(const char *path)
{
    SceneNode wrapper;
    // Frees the mesh the node may have made for itself, which would be lost once the pointer is
    // replaced.
    delete wrapper.mesh;
    wrapper.mesh = this;
    wrapper.owns_mesh = 0;
    int result = wrapper.save_obj(path);
    // Detached before the wrapper is destroyed, so that its destructor does not find this object,
    // which belongs to the caller.
    wrapper.mesh = nullptr;
    return result;
}
