// The mod importer on arbitrary bytes: it must never end the process, hang,
// touch memory it does not own, or build a triangle that names a vertex or a
// normal its mesh does not have.
// fuzz-sources: plugins/sfcreader/mod_import.cpp plugins/sfcreader/sfcreader.cpp plugins/shell/plugin_shell.cpp plugins/shell/export_file.cpp plugins/platform/msModelLib.cpp plugins/platform/plugin_dialogs.cpp
#include "plugins/platform/msModelLib.h"
#include "plugins/sfcreader/mod_import.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    msModel *model = msModel_Create();
    read_sfc_mod(model, data, size, "fuzz/ship.mod");
    for (int k = 0; k < msModel_GetMeshCount(model); k++) {
        msMesh *mesh = msModel_GetMeshAt(model, k);
        int vertices = msMesh_GetVertexCount(mesh), normals = msMesh_GetVertexNormalCount(mesh);
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); t++) {
            uint16_t v[3], n[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), v);
            msTriangle_GetNormalIndices(msMesh_GetTriangleAt(mesh, t), n);
            for (int c = 0; c < 3; c++)
                if (v[c] >= vertices || n[c] >= normals)
                    std::abort();
        }
    }
    msModel_Free(model);
    return 0;
}
