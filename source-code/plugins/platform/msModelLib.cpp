// The stand-in for the modeller's model library: plain records in growable
// lists. Meshes and materials are held by pointer and vertices and triangles in
// deques, so a handle stays valid while more items are added.
#include "plugins/platform/msModelLib.h"

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

// A new vertex lies at the origin and has bone -1, which is also what msVertex_GetBoneIndex
// answers for a null vertex.
struct msVertex {
    float position[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    int bone = -1;
};

// Each corner has a vertex index and a separate normal index, into the mesh's two lists. They are
// stored unchecked, so a reader has to compare them with the list sizes.
struct msTriangle {
    uint16_t vertices[3] = {0, 0, 0};
    uint16_t normals[3] = {0, 0, 0};
    int smoothing_group = 0;
};

struct msNormal {
    float xyz[3] = {0, 0, 0};
};

// Normals are a list of their own, not part of the vertices, so corners that share a vertex can
// still have different normals.
struct msMesh {
    std::string name;
    // Index into the model's materials; -1 stands for none.
    int material = -1;
    std::deque<msVertex> vertices;
    std::deque<msNormal> normals;
    std::deque<msTriangle> triangles;
};

struct msMaterial {
    std::string name;
    float ambient[4] = {0, 0, 0, 0};
    float diffuse[4] = {0, 0, 0, 0};
    float specular[4] = {0, 0, 0, 0};
    float emissive[4] = {0, 0, 0, 0};
    float shininess = 0;
    // A new material starts at 1, but msMaterial_GetTransparency answers 0 for a null material.
    float transparency = 1;
    std::string diffuse_texture, alpha_texture;
};

// Owns its meshes and materials, and through the meshes their vertices, normals and triangles.
// Emptying or freeing the model ends all handles taken from it.
struct msModel {
    std::vector<std::unique_ptr<msMesh>> meshes;
    std::vector<std::unique_ptr<msMaterial>> materials;
};

namespace {

template <class List>
bool in_range(const List &list, int index)
{
    // An index of -1, as the add and find functions give on failure, fails the first test, so it
    // can be passed on to a getter and gives null there.
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

// Appends one default item; -1 when the list is full.
template <class List>
int add_item(List &list)
{
    if (list.size() >= MS_MAX_ITEMS)
        return -1;
    list.emplace_back();
    // The new item's index, which is 0 for the first one.
    return static_cast<int>(list.size() - 1);
}

// Like add_item, but with each item in its own allocation: when the vector grows only the pointers
// move, not the items that handles refer to.
template <class Item>
int add_owned(std::vector<std::unique_ptr<Item>> &list)
{
    if (list.size() >= MS_MAX_ITEMS)
        return -1;
    list.push_back(std::make_unique<Item>());
    return static_cast<int>(list.size() - 1);
}

void copy_out(const std::string &text, char *out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    // One place is kept for the terminating zero: "material" with a capacity of 5 gives "mate",
    // and a capacity of 1 gives an empty string.
    size_t kept = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
    std::memcpy(out, text.data(), kept);
    out[kept] = '\0';
}

void copy_floats(float *out, const float *in, int count)
{
    // With either pointer null the target keeps its old contents. The setters rely on this to
    // ignore a null argument.
    if (out && in)
        std::memcpy(out, in, sizeof(float) * static_cast<size_t>(count));
}

void zero_floats(float *out, int count)
{
    if (out)
        std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
}

void copy_indices(uint16_t *out, const uint16_t *in)
{
    if (out && in)
        std::memcpy(out, in, sizeof(uint16_t) * 3);
}

using Colour = float[4];

// The member pointer picks which of the four colour arrays is read, so one body serves all the
// colour getters. A null material gives zeros, so the caller's array is filled either way.
void get_colour(const msMaterial *material, Colour msMaterial::*field, float *out)
{
    if (material)
        copy_floats(out, material->*field, 4);
    else
        zero_floats(out, 4);
}

// The counterpart of get_colour; a null material or a null colour changes nothing.
void set_colour(msMaterial *material, Colour msMaterial::*field, const float *in)
{
    if (material)
        copy_floats(material->*field, in, 4);
}

}  // namespace

extern "C" {

// The caller owns the new model and ends it with msModel_Free, which also accepts null.
msModel *msModel_Create(void) { return new msModel; }
void msModel_Free(msModel *model) { delete model; }

// A null model counts as empty, so a loop over the count needs no check of its own.
int msModel_GetMeshCount(msModel *model) { return model ? static_cast<int>(model->meshes.size()) : 0; }
int msModel_GetMaterialCount(msModel *model) { return model ? static_cast<int>(model->materials.size()) : 0; }

// The model keeps ownership: the caller must not delete the mesh, and the pointer ends with
// msModel_Destroy or msModel_Free.
msMesh *msModel_GetMeshAt(msModel *model, int index)
{
    return model && in_range(model->meshes, index) ? model->meshes[static_cast<size_t>(index)].get() : nullptr;
}

msMaterial *msModel_GetMaterialAt(msModel *model, int index)
{
    return model && in_range(model->materials, index) ? model->materials[static_cast<size_t>(index)].get()
                                                      : nullptr;
}

// Gives the new mesh's index, not a handle; msModel_GetMeshAt turns it into one. The answer is -1
// for a null model or a full list.
int msModel_AddMesh(msModel *model) { return model ? add_owned(model->meshes) : -1; }
int msModel_AddMaterial(msModel *model) { return model ? add_owned(model->materials) : -1; }

int msModel_FindMaterialByName(msModel *model, const char *name)
{
    if (!model || !name)
        return -1;
    // The comparison is exact, upper and lower case included, and the first of several equal names
    // wins. An empty name finds a material that has not been named.
    for (size_t i = 0; i < model->materials.size(); i++)
        if (model->materials[i]->name == name)
            return static_cast<int>(i);
    return -1;
}

// Empties the model but does not delete it: it can be filled again and still needs msModel_Free.
void msModel_Destroy(msModel *model)
{
    if (model) {
        model->meshes.clear();
        model->materials.clear();
    }
}

// A null mesh gives an empty string, so a buffer with room for at least the terminating zero is
// always terminated.
void msMesh_GetName(msMesh *mesh, char *name, int capacity)
{
    copy_out(mesh ? mesh->name : std::string(), name, capacity);
}

void msMesh_SetName(msMesh *mesh, const char *name)
{
    if (mesh)
        mesh->name = name ? name : "";
}

int msMesh_GetMaterialIndex(msMesh *mesh) { return mesh ? mesh->material : -1; }

// The index is stored as given. One outside the material list shows only later, when
// msModel_GetMaterialAt answers null for it.
void msMesh_SetMaterialIndex(msMesh *mesh, int index)
{
    if (mesh)
        mesh->material = index;
}

int msMesh_GetVertexCount(msMesh *mesh) { return mesh ? static_cast<int>(mesh->vertices.size()) : 0; }
int msMesh_GetTriangleCount(msMesh *mesh) { return mesh ? static_cast<int>(mesh->triangles.size()) : 0; }
int msMesh_GetVertexNormalCount(msMesh *mesh) { return mesh ? static_cast<int>(mesh->normals.size()) : 0; }

// The pointer leads into the mesh's own list, so changes made through the msVertex setters act on
// the mesh directly.
msVertex *msMesh_GetVertexAt(msMesh *mesh, int index)
{
    return mesh && in_range(mesh->vertices, index) ? &mesh->vertices[static_cast<size_t>(index)] : nullptr;
}

msTriangle *msMesh_GetTriangleAt(msMesh *mesh, int index)
{
    return mesh && in_range(mesh->triangles, index) ? &mesh->triangles[static_cast<size_t>(index)] : nullptr;
}

// Appends a default vertex; its values are set afterwards through the handle that
// msMesh_GetVertexAt gives for the returned index.
int msMesh_AddVertex(msMesh *mesh) { return mesh ? add_item(mesh->vertices) : -1; }
int msMesh_AddTriangle(msMesh *mesh) { return mesh ? add_item(mesh->triangles) : -1; }
// Normals are reached by index and not by handle: the result is for msMesh_SetVertexNormalAt and
// for a triangle's normal indices.
int msMesh_AddVertexNormal(msMesh *mesh) { return mesh ? add_item(mesh->normals) : -1; }

// A bad index gives a zero vector and no error, so a caller that must tell the two apart compares
// with msMesh_GetVertexNormalCount first.
void msMesh_GetVertexNormalAt(msMesh *mesh, int index, float normal[3])
{
    if (mesh && in_range(mesh->normals, index))
        copy_floats(normal, mesh->normals[static_cast<size_t>(index)].xyz, 3);
    else
        zero_floats(normal, 3);
}

// Does not grow the list: the normal must have been added before, or the call does nothing.
void msMesh_SetVertexNormalAt(msMesh *mesh, int index, const float normal[3])
{
    if (mesh && in_range(mesh->normals, index))
        copy_floats(mesh->normals[static_cast<size_t>(index)].xyz, normal, 3);
}

void msMaterial_GetName(msMaterial *material, char *name, int capacity)
{
    copy_out(material ? material->name : std::string(), name, capacity);
}

void msMaterial_SetName(msMaterial *material, const char *name)
{
    if (material)
        material->name = name ? name : "";
}

// The colour getters write four floats, so a caller that needs three must still pass room for
// four.
void msMaterial_GetAmbient(msMaterial *material, float colour[4]) { get_colour(material, &msMaterial::ambient, colour); }
void msMaterial_GetDiffuse(msMaterial *material, float colour[4]) { get_colour(material, &msMaterial::diffuse, colour); }
void msMaterial_GetSpecular(msMaterial *material, float colour[4]) { get_colour(material, &msMaterial::specular, colour); }
void msMaterial_GetEmissive(msMaterial *material, float colour[4]) { get_colour(material, &msMaterial::emissive, colour); }
void msMaterial_SetAmbient(msMaterial *material, const float colour[4]) { set_colour(material, &msMaterial::ambient, colour); }
void msMaterial_SetDiffuse(msMaterial *material, const float colour[4]) { set_colour(material, &msMaterial::diffuse, colour); }
void msMaterial_SetSpecular(msMaterial *material, const float colour[4]) { set_colour(material, &msMaterial::specular, colour); }
void msMaterial_SetEmissive(msMaterial *material, const float colour[4]) { set_colour(material, &msMaterial::emissive, colour); }

float msMaterial_GetShininess(msMaterial *material) { return material ? material->shininess : 0.0f; }
float msMaterial_GetTransparency(msMaterial *material) { return material ? material->transparency : 0.0f; }

void msMaterial_SetShininess(msMaterial *material, float shininess)
{
    if (material)
        material->shininess = shininess;
}

void msMaterial_SetTransparency(msMaterial *material, float transparency)
{
    if (material)
        material->transparency = transparency;
}

// A path too long for the buffer is cut off without notice, as the names are.
void msMaterial_GetDiffuseTexture(msMaterial *material, char *path, int capacity)
{
    copy_out(material ? material->diffuse_texture : std::string(), path, capacity);
}

void msMaterial_GetAlphaTexture(msMaterial *material, char *path, int capacity)
{
    copy_out(material ? material->alpha_texture : std::string(), path, capacity);
}

// The text is copied as it stands and no file is looked for; null clears the path.
void msMaterial_SetDiffuseTexture(msMaterial *material, const char *path)
{
    if (material)
        material->diffuse_texture = path ? path : "";
}

void msMaterial_SetAlphaTexture(msMaterial *material, const char *path)
{
    if (material)
        material->alpha_texture = path ? path : "";
}

void msVertex_GetVertex(msVertex *vertex, float position[3])
{
    if (vertex)
        copy_floats(position, vertex->position, 3);
    else
        zero_floats(position, 3);
}

// The values are copied, so the caller's array may go away afterwards.
void msVertex_SetVertex(msVertex *vertex, const float position[3])
{
    if (vertex)
        copy_floats(vertex->position, position, 3);
}

// Two floats are written, unlike the three of a position; a null vertex gives (0, 0).
void msVertex_GetTexCoords(msVertex *vertex, float uv[2])
{
    if (vertex)
        copy_floats(uv, vertex->uv, 2);
    else
        zero_floats(uv, 2);
}

void msVertex_SetTexCoords(msVertex *vertex, const float uv[2])
{
    if (vertex)
        copy_floats(vertex->uv, uv, 2);
}

int msVertex_GetBoneIndex(msVertex *vertex) { return vertex ? vertex->bone : -1; }

void msVertex_SetBoneIndex(msVertex *vertex, int bone)
{
    if (vertex)
        vertex->bone = bone;
}

void msTriangle_GetVertexIndices(msTriangle *triangle, uint16_t indices[3])
{
    // Used for a null triangle, so the caller's array is set in that case too. As 0 is also a
    // valid index, the result looks like a triangle with all corners on vertex 0.
    static const uint16_t none[3] = {0, 0, 0};
    copy_indices(indices, triangle ? triangle->vertices : none);
}

// A triangle does not know its mesh, so the indices cannot be checked here; vertices may even be
// added after the triangles that use them.
void msTriangle_SetVertexIndices(msTriangle *triangle, const uint16_t indices[3])
{
    if (triangle)
        copy_indices(triangle->vertices, indices);
}

// These count into the mesh's normals, not its vertices, and go with the vertex indices corner by
// corner.
void msTriangle_GetNormalIndices(msTriangle *triangle, uint16_t indices[3])
{
    static const uint16_t none[3] = {0, 0, 0};
    copy_indices(indices, triangle ? triangle->normals : none);
}

void msTriangle_SetNormalIndices(msTriangle *triangle, const uint16_t indices[3])
{
    if (triangle)
        copy_indices(triangle->normals, indices);
}

// A null triangle answers 0, the same as a new one whose group was never set.
int msTriangle_GetSmoothingGroup(msTriangle *triangle) { return triangle ? triangle->smoothing_group : 0; }

void msTriangle_SetSmoothingGroup(msTriangle *triangle, int group)
{
    if (triangle)
        triangle->smoothing_group = group;
}

}  // extern "C"
