// The stand-in for the modeller's model library: the promises the plug-ins
// lean on (null handles and indices out of range, bounded text getters, 16-bit
// lists, handles that survive additions, an emptied model that stays usable)
// and the host's answers to the dialogs.
#include "plugin_support.h"

using namespace plugintest;

// Each test builds a small model from text with make_model and calls the library's C functions on
// the raw pointer from model.get(). Adders return the new item's index or -1, and the "At" getters
// turn an index into a handle or a null pointer, so the two are chained throughout. The dialog
// test uses no model: it works on answers and a call count kept outside the record, which is why
// it starts with a reset.
TEST(ModelLibrary, NullHandlesAndIndicesOutOfRange)
{
    Model model = make_model("material a\nmesh m\nv 1 2 3 4 5\nn 1 0 0\nt 0 0 0 0 0 0\n");
    msMesh *mesh = msModel_GetMeshAt(model.get(), 0);
    EXPECT_EQ(msModel_GetMeshAt(model.get(), 1), nullptr);
    EXPECT_EQ(msModel_GetMeshAt(model.get(), -1), nullptr);
    EXPECT_EQ(msModel_GetMaterialAt(model.get(), 1), nullptr);
    EXPECT_EQ(msModel_GetMaterialAt(nullptr, 0), nullptr);
    EXPECT_EQ(msModel_GetMeshCount(nullptr), 0);
    EXPECT_EQ(msMesh_GetVertexAt(mesh, 1), nullptr);
    EXPECT_EQ(msMesh_GetTriangleAt(mesh, -1), nullptr);
    EXPECT_EQ(msMesh_GetVertexCount(nullptr), 0);
    EXPECT_EQ(msMesh_GetMaterialIndex(nullptr), -1);
    EXPECT_EQ(msModel_AddMesh(nullptr), -1);
    float three[3] = {9, 9, 9}, four[4] = {9, 9, 9, 9}, two[2] = {9, 9};
    // The mesh has one normal, so index 1 is out of range. The nines filled in beforehand show
    // that the getter writes zeros and does not leave the array alone.
    msMesh_GetVertexNormalAt(mesh, 1, three);
    EXPECT_EQ(three[0] + three[1] + three[2], 0);
    msMesh_SetVertexNormalAt(mesh, 5, three);  // nothing to set
    msMaterial_GetDiffuse(nullptr, four);
    EXPECT_EQ(four[0] + four[1] + four[2] + four[3], 0);
    msVertex_GetTexCoords(nullptr, two);
    EXPECT_EQ(two[0] + two[1], 0);
    uint16_t corners[3] = {7, 7, 7};
    msTriangle_GetVertexIndices(nullptr, corners);
    EXPECT_EQ(corners[0] + corners[1] + corners[2], 0);
    EXPECT_EQ(msMaterial_GetShininess(nullptr), 0);
    // These two setters return nothing to check; the test only needs them to come back without a
    // crash.
    msVertex_SetVertex(nullptr, three);
    msMaterial_SetName(nullptr, "x");
}

TEST(ModelLibrary, TextGettersAreBounded)
{
    Model model = make_model("material abcdef\ntexture C:\\t\\hull.tga\nmesh meshname\n");
    msMaterial *material = msModel_GetMaterialAt(model.get(), 0);
    msMesh *mesh = msModel_GetMeshAt(model.get(), 0);
    struct Row {
        int capacity;
        const char *want;  // "?" : nothing written
    } rows[] = {{-1, "?"}, {0, "?"}, {1, ""}, {4, "abc"}, {7, "abcdef"}, {100, "abcdef"}};
    // The capacity counts the terminator: 4 leaves room for "abc" and 7 is an exact fit for
    // "abcdef". Capacity 100 is larger than the real array of 8, so the getter may write only the
    // 7 bytes it needs and must not pad up to the capacity.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.capacity);
        char text[8] = "???????";
        msMaterial_GetName(material, text, row.capacity);
        EXPECT_STREQ(text, row.want[0] == '?' ? "???????" : row.want);
    }
    char text[5];
    msMesh_GetName(mesh, text, sizeof text);
    EXPECT_STREQ(text, "mesh");
    msMaterial_GetDiffuseTexture(material, text, sizeof text);
    EXPECT_STREQ(text, "C:\\t");
    // The array still holds the diffuse texture's text, so an empty result shows that a terminator
    // was written for the missing alpha texture.
    msMaterial_GetAlphaTexture(material, text, sizeof text);
    EXPECT_STREQ(text, "");
    msMesh_GetName(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "") << "a null handle has an empty name";
}

TEST(ModelLibrary, ListsHold65535ItemsAndHandlesStay)
{
    Model model = make_model("mesh m\n");
    msMesh *mesh = msModel_GetMeshAt(model.get(), 0);
    // The handle is taken while the list holds one vertex. Storage that moved its items while
    // growing would leave it dangling by the end of the loop.
    msVertex *first = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
    const float p[3] = {1, 2, 3};
    msVertex_SetVertex(first, p);
    // Vertex 0 exists already, so triangles and normals run one index behind. After the loop there
    // are 65535 vertices but 65534 triangles, which is why one more triangle still fits below.
    for (int i = 1; i < 65535; i++) {
        ASSERT_EQ(msMesh_AddVertex(mesh), i);
        ASSERT_EQ(msMesh_AddTriangle(mesh), i - 1);
        ASSERT_EQ(msMesh_AddVertexNormal(mesh), i - 1);
    }
    EXPECT_EQ(msMesh_AddVertex(mesh), -1);
    EXPECT_EQ(msMesh_GetVertexCount(mesh), 65535);
    EXPECT_EQ(msMesh_AddTriangle(mesh), 65534);
    EXPECT_EQ(msMesh_AddTriangle(mesh), -1);
    float q[3];
    msVertex_GetVertex(first, q);
    EXPECT_EQ(q[0] + q[1] + q[2], 6) << "the first handle still names the first vertex";
    msMesh *again = msModel_GetMeshAt(model.get(), 0);
    for (int i = 1; i < 100; i++)
        msModel_AddMesh(model.get());
    EXPECT_EQ(msModel_GetMeshAt(model.get(), 0), again) << "mesh handles survive additions";
}

TEST(ModelLibrary, DestroyEmptiesAndFindReturnsTheFirst)
{
    Model model = make_model("material a\nmaterial b\nmaterial a\nmesh m\nuses 2\n");
    EXPECT_EQ(msModel_FindMaterialByName(model.get(), "a"), 0);
    EXPECT_EQ(msModel_FindMaterialByName(model.get(), "b"), 1);
    EXPECT_EQ(msModel_FindMaterialByName(model.get(), "c"), -1);
    // This empties the lists but does not free the model: the lines below go on using the same
    // pointer.
    msModel_Destroy(model.get());
    EXPECT_EQ(msModel_GetMeshCount(model.get()), 0);
    EXPECT_EQ(msModel_GetMaterialCount(model.get()), 0);
    EXPECT_EQ(msModel_AddMaterial(model.get()), 0) << "the model stays usable";
    msMaterial *material = msModel_GetMaterialAt(model.get(), 0);
    EXPECT_EQ(msMaterial_GetTransparency(material), 1) << "a new material is opaque";
    EXPECT_EQ(msMesh_GetMaterialIndex(msModel_GetMeshAt(model.get(), msModel_AddMesh(model.get()))), -1);
}

TEST(ModelLibrary, FileDialogAnswers)
{
    // "/tmp/dir/ab.mod" is 15 characters and fills these 16 bytes exactly with its terminator.
    char file[16] = "", title[8] = "";
    FileDialogRecord record = {};
    record.size = file_dialog_record_size;
    record.file = file;
    record.file_capacity = sizeof file;
    record.file_title = title;
    record.file_title_capacity = sizeof title;
    record.filter = "A (*.a)\0*.a\0";
    plugin_dialogs_reset();
    EXPECT_EQ(plugin_open_file_dialog(&record), 0) << "no answer: cancelled";
    plugin_dialogs_answer("/tmp/dir/ab.mod");
    EXPECT_EQ(plugin_save_file_dialog(&record), 1);
    EXPECT_STREQ(file, "/tmp/dir/ab.mod");
    EXPECT_STREQ(title, "ab.mod");
    plugin_dialogs_answer("/tmp/dir/longer.mod");  // 19 characters and the terminator do not fit in 16
    file[0] = '\0';
    EXPECT_EQ(plugin_save_file_dialog(&record), 0);
    EXPECT_STREQ(file, "");
    FileDialogCall call;
    plugin_dialogs_last_file_dialog(&call);
    EXPECT_EQ(call.count, 3);
    EXPECT_EQ(call.kind, file_dialog_save);
    // The explicit lengths make the comparison run past the embedded nulls. The 13 bytes are 7 + 1
    // for the label, 3 + 1 for the pattern and the literal's own terminator, which closes the
    // list.
    EXPECT_EQ(std::string(call.filter, call.filter_length), std::string("A (*.a)\0*.a\0", 13));
    plugin_dialogs_answer(nullptr);
    EXPECT_EQ(plugin_save_file_dialog(&record), 0);
}
