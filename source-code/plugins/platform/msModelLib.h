// The modeller's model library, as the plug-ins see it: opaque handles to the
// model, its meshes, materials, vertices and triangles, and C functions on them.
// This build's own library stands in for the modeller's. Its promises:
// - every function takes a null handle and an index out of range: getters then
//   give null, 0 or zeros, setters do nothing;
// - a text getter writes at most capacity - 1 characters and a terminator, and
//   nothing at all when the capacity is 0 or less;
// - an adder refuses (returns -1, adds nothing) once its list holds 65,535
//   items, because vertex, normal and triangle indices are held in 16 bits;
// - handles stay valid while items are added; msModel_Destroy empties the
//   model, which stays usable, and invalidates the handles it held.
// msModel_Create, msModel_Free and the calls marked "host" are for the host
// program that makes and reads the model; the plug-ins do not call them.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define MS_MODEL_API __attribute__((visibility("default")))
#else
#define MS_MODEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct msModel msModel;
typedef struct msMesh msMesh;
typedef struct msMaterial msMaterial;
typedef struct msVertex msVertex;
typedef struct msTriangle msTriangle;

enum { MS_MAX_ITEMS = 65535 };

MS_MODEL_API msModel *msModel_Create(void);   // host
MS_MODEL_API void msModel_Free(msModel *model);  // host

MS_MODEL_API int msModel_GetMeshCount(msModel *model);
MS_MODEL_API int msModel_GetMaterialCount(msModel *model);
MS_MODEL_API msMesh *msModel_GetMeshAt(msModel *model, int index);
MS_MODEL_API msMaterial *msModel_GetMaterialAt(msModel *model, int index);
MS_MODEL_API int msModel_AddMesh(msModel *model);
MS_MODEL_API int msModel_AddMaterial(msModel *model);
// The index of the first material of that name, or -1.
MS_MODEL_API int msModel_FindMaterialByName(msModel *model, const char *name);
MS_MODEL_API void msModel_Destroy(msModel *model);

MS_MODEL_API void msMesh_GetName(msMesh *mesh, char *name, int capacity);
MS_MODEL_API void msMesh_SetName(msMesh *mesh, const char *name);
MS_MODEL_API int msMesh_GetMaterialIndex(msMesh *mesh);  // -1: none
MS_MODEL_API void msMesh_SetMaterialIndex(msMesh *mesh, int index);
MS_MODEL_API int msMesh_GetVertexCount(msMesh *mesh);
MS_MODEL_API int msMesh_GetTriangleCount(msMesh *mesh);
MS_MODEL_API int msMesh_GetVertexNormalCount(msMesh *mesh);  // host
MS_MODEL_API msVertex *msMesh_GetVertexAt(msMesh *mesh, int index);
MS_MODEL_API msTriangle *msMesh_GetTriangleAt(msMesh *mesh, int index);
MS_MODEL_API int msMesh_AddVertex(msMesh *mesh);
MS_MODEL_API int msMesh_AddTriangle(msMesh *mesh);
MS_MODEL_API int msMesh_AddVertexNormal(msMesh *mesh);
MS_MODEL_API void msMesh_GetVertexNormalAt(msMesh *mesh, int index, float normal[3]);
MS_MODEL_API void msMesh_SetVertexNormalAt(msMesh *mesh, int index, const float normal[3]);

MS_MODEL_API void msMaterial_GetName(msMaterial *material, char *name, int capacity);
MS_MODEL_API void msMaterial_SetName(msMaterial *material, const char *name);
// Colours are red, green, blue and alpha, each 0 to 1.
MS_MODEL_API void msMaterial_GetAmbient(msMaterial *material, float colour[4]);
MS_MODEL_API void msMaterial_GetDiffuse(msMaterial *material, float colour[4]);
MS_MODEL_API void msMaterial_GetSpecular(msMaterial *material, float colour[4]);
MS_MODEL_API void msMaterial_GetEmissive(msMaterial *material, float colour[4]);
MS_MODEL_API void msMaterial_SetAmbient(msMaterial *material, const float colour[4]);
MS_MODEL_API void msMaterial_SetDiffuse(msMaterial *material, const float colour[4]);
MS_MODEL_API void msMaterial_SetSpecular(msMaterial *material, const float colour[4]);  // host
MS_MODEL_API void msMaterial_SetEmissive(msMaterial *material, const float colour[4]);
MS_MODEL_API float msMaterial_GetShininess(msMaterial *material);
MS_MODEL_API float msMaterial_GetTransparency(msMaterial *material);
MS_MODEL_API void msMaterial_SetShininess(msMaterial *material, float shininess);        // host
MS_MODEL_API void msMaterial_SetTransparency(msMaterial *material, float transparency);  // host
// Texture file paths; "" = none.
MS_MODEL_API void msMaterial_GetDiffuseTexture(msMaterial *material, char *path, int capacity);
MS_MODEL_API void msMaterial_GetAlphaTexture(msMaterial *material, char *path, int capacity);
MS_MODEL_API void msMaterial_SetDiffuseTexture(msMaterial *material, const char *path);
MS_MODEL_API void msMaterial_SetAlphaTexture(msMaterial *material, const char *path);

MS_MODEL_API void msVertex_GetVertex(msVertex *vertex, float position[3]);
MS_MODEL_API void msVertex_SetVertex(msVertex *vertex, const float position[3]);
MS_MODEL_API void msVertex_GetTexCoords(msVertex *vertex, float uv[2]);
MS_MODEL_API void msVertex_SetTexCoords(msVertex *vertex, const float uv[2]);
MS_MODEL_API int msVertex_GetBoneIndex(msVertex *vertex);  // host
MS_MODEL_API void msVertex_SetBoneIndex(msVertex *vertex, int bone);  // -1: no bone

MS_MODEL_API void msTriangle_GetVertexIndices(msTriangle *triangle, uint16_t indices[3]);
MS_MODEL_API void msTriangle_SetVertexIndices(msTriangle *triangle, const uint16_t indices[3]);
MS_MODEL_API void msTriangle_GetNormalIndices(msTriangle *triangle, uint16_t indices[3]);
MS_MODEL_API void msTriangle_SetNormalIndices(msTriangle *triangle, const uint16_t indices[3]);
MS_MODEL_API int msTriangle_GetSmoothingGroup(msTriangle *triangle);  // host
MS_MODEL_API void msTriangle_SetSmoothingGroup(msTriangle *triangle, int group);

#ifdef __cplusplus
}
#endif
