/*
 * Drives the OBJ and MTL export from three entrances: a single mesh, a tree of scene nodes, and a
 * model load that exports as it goes. Meshes are built by hand from a few vertices so that the
 * numbers expected in the written text can be worked out on paper. The fixture supplies a
 * temporary data tree with textures and settings that the exporter reads. Where assimp is
 * available, it reads the file back as a second opinion on face and vertex counts.
 */
#include "objects/object3d.h"

#include "core/trace.h"
#include "objects/model_io.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"
#include "world/records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// A mesh of a square (two triangles over four vertices) or, with quad, one
// quad, whose texture co-ordinate v of the first corner is 0.25.
Object3D *square_mesh(Texture *texture, bool quad = false, float x = 0)
{
    Object3D *mesh = new Object3D;
    const float p[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; i++) {
        mesh->vertices[i] = new Vertex3D;
        mesh->vertices[i]->set(p[i][0] + x, p[i][1], 0);
    }
    // Both triangles share the diagonal from vertex 0 to vertex 2, so the mesh has four vertices
    // but six polygon corners.
    const int corners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int t = 0; t < (quad ? 1 : 2); t++) {
        Polygon3D *polygon = new Polygon3D;
        for (int k = 0; k < (quad ? 4 : 3); k++) {
            polygon->corners[k] = mesh->vertices[quad ? k : corners[t][k]];
            polygon->u[k] = 0.5f;
            polygon->v[k] = k == 0 ? 0.25f : 1.0f;
        }
        polygon->texture = texture;
        // Differs from the other colour parts so that red shows up alone in the material file: 51
        // / 255 = 0.2.
        polygon->ambient.red = 51;
        mesh->polygons[t] = polygon;
    }
    return mesh;
}

class Obj : public ::testing::Test {
protected:
    // The settings line names the object folder with backslashes, yet the paths checked below use
    // forward slashes.
    Obj() : tree(dir, "objects = data\\models\\\n")
    {
        vektest::make_folders(dir / "data/models");
        tree.add_texture("metal", 4, 4, 1, 2, 3);
        tree.add_texture("glow", 4, 4, 1, 2, 3);
    }
    void TearDown() override { trace_close(); }
    // Must be declared before tree, which is constructed from it and destroyed ahead of it.
    vektest::TempDir dir;
    vektest::DataTree tree;
};

}  // namespace

TEST_F(Obj, AnObjectAndItsMaterials)
{
    Texture *metal = get_texture("metal"), *glow = get_texture("glow");
    // No picture was added under this name and no polygon uses it. It is still listed as a
    // material, with an empty map_Kd.
    get_texture("unused");
    vektest::LoadedModel object(square_mesh(metal, true));
    object->polygons[0]->second_texture = glow;
    object->vertices[2]->set(1, 1, 0.5f);
    std::string path = dir / "ship.obj";
    EXPECT_EQ(object->save_as(path.c_str()), 0);

    std::string header = "#File converted by the Vek engine editor (www.orlavin-software.example)\n\n";
    std::string folder = program_folder();
    // Materials come out in the order the textures were first asked for, with default last. Only
    // metal, the first texture of a polygon, takes that polygon's colours; glow appears as its
    // map_Ka and otherwise gets plain ones.
    EXPECT_EQ(vektest::read_file(path + ".mtl"),
              header + "newmtl metal\nKa 0.200000 0.498039 0.498039\nKd 0.498039 0.498039 0.498039\nmap_Kd " + folder +
                  "data/textures/metal.tga\nmap_Ka " + folder + "data/textures/glow.tga\n\n" +
                  "newmtl glow\nKa 1.000000 1.000000 1.000000\nKd 1.000000 1.000000 1.000000\nmap_Kd " + folder +
                  "data/textures/glow.tga\n\n" +
                  "newmtl unused\nKa 1.000000 1.000000 1.000000\nKd 1.000000 1.000000 1.000000\nmap_Kd \n\n" +
                  "newmtl default\nKa 1.000000 1.000000 1.000000\nKd 1.000000 1.000000 1.000000\nmap_Kd " + folder +
                  "data/textures/default.tga\n\n");
    // The v co-ordinate is written as 1 - v: 0.25 becomes 0.75 and 1.0 becomes 0. Face entries are
    // vertex/texture pairs counted from 1.
    EXPECT_EQ(vektest::read_file(path),
              header + "mtllib ship.obj.mtl\n\n#Mesh\ng \n\n#Vertices\n"
                       "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\n"
                       "v 1.000000 1.000000 0.500000\nv 0.000000 1.000000 0.000000\n"
                       "\n#Texture coordinates and normals\n"
                       "vt 0.500000 0.750000 0.000000\nvt 0.500000 0.000000 0.000000\n"
                       "vt 0.500000 0.000000 0.000000\nvt 0.500000 0.000000 0.000000\n"
                       "\n#Polygons\nusemtl metal\nf 1/1 2/2 3/3 4/4\n");
    // assimp (raw import) keeps the quad as one face with a vertex a corner.
    vektest::PeerFigures peer = vektest::assimp_info(path);
    if (vektest::have_assimp()) {
        ASSERT_TRUE(peer.read) << "assimp reads the file";
        EXPECT_EQ(peer.faces, 1);
        EXPECT_EQ(peer.vertices, 4);
    }
    object->clear();
}

TEST_F(Obj, NumbersRunOnAcrossNodesUnlessArranged)
{
    Texture *metal = get_texture("metal");
    // The plain pass has to come first, because the setting appended for the second pass stays in
    // the file.
    for (int arranged = 0; arranged < 2; arranged++) {
        if (arranged)
            tree.append("data/settings/tech.txt", "obj_arrange_hack = 1\n");
        SceneNode root;
        std::snprintf(root.name, sizeof root.name, "root");
        SceneNode *first = new SceneNode, *empty = new SceneNode, *second = new SceneNode;
        // A new node already has a mesh of its own, which must be freed before another takes its
        // place.
        delete first->mesh;
        first->mesh = square_mesh(metal);
        std::snprintf(first->name, sizeof first->name, "first");
        // A node without polygons writes nothing and numbers nothing.
        empty->mesh->vertices[0] = new Vertex3D;
        delete second->mesh;
        second->mesh = square_mesh(metal, false, 5);
        std::snprintf(second->name, sizeof second->name, "second");
        second->transform.translate(0, 0, 10);
        root.children[0] = first;
        root.children[1] = empty;
        root.children[2] = second;
        std::string path = dir / ("two" + std::to_string(arranged) + ".obj");
        EXPECT_EQ(root.save_obj(path.c_str()), 0);
        std::string text = vektest::read_file(path);
        EXPECT_EQ(text.find("g root"), std::string::npos) << "the root has no polygons";
        EXPECT_NE(text.find("g first\n"), std::string::npos);
        EXPECT_NE(text.find("v 5.000000 0.000000 10.000000\n"), std::string::npos) << "placed by its own transform";
        size_t second_group = text.find("g second\n");
        ASSERT_NE(second_group, std::string::npos);
        // The first node uses up 4 vertices and 2 x 3 = 6 texture co-ordinates, so the second
        // starts at 5/7. Had the empty node's lone vertex been counted, it would start at 6. With
        // the arrange setting each group starts again at 1/1.
        std::string expected = arranged ? "f 1/1 2/2 3/3\n" : "f 5/7 6/8 7/9\n";
        // The two positions agree when the first usemtl line of the group is followed directly by
        // the expected face.
        EXPECT_EQ(text.find("usemtl metal\n" + expected, second_group),
                  text.find("usemtl metal\n", second_group)) << text.substr(second_group);
        vektest::PeerFigures peer = vektest::assimp_info(path);
        // OBJ indices count through the whole file, so restarted numbers would lead an ordinary
        // reader back to the first group's vertices.
        if (vektest::have_assimp() && !arranged) {
            ASSERT_TRUE(peer.read);
            EXPECT_EQ(peer.faces, 4);
        }
    }
}

TEST_F(Obj, TheLoadRoadExportsWhatItRead)
{
    tree.add_cube_model("cube.v3d", 1);
    vektest::LoadedModel object(new Object3D);
    // The second argument asks for an export as well, written beside the model with .obj added to
    // its full name.
    object->load("cube.v3d", "obj");
    EXPECT_EQ(object->polygon_count(), 6);
    std::string path = dir / "data/models/cube.v3d.obj";
    ASSERT_TRUE(vektest::file_exists(path));
    ASSERT_TRUE(vektest::file_exists(path + ".mtl"));
    vektest::PeerFigures peer = vektest::assimp_info(path);
    if (vektest::have_assimp()) {
        ASSERT_TRUE(peer.read) << "assimp reads the file";
        EXPECT_EQ(peer.faces, 6);
        // One vertex a corner: 6 faces x 4 corners.
        EXPECT_EQ(peer.vertices, 24);
    }
    object->clear();
}
