/*
 * Tests the nif reader with files built in memory, by write_nif for a whole model or by NifWriter
 * block by block. read_tree stops at the tree of SceneNodes, while load goes on to the finished
 * Object3D with its polygons and textures. Loading also writes pictures beside the model, so
 * several tests load twice and compare file times. Odd or cut files must still load, with the
 * trouble told in the log; broken content ends the program and is therefore loaded in a child
 * process.
 */
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "objects/model_builder.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

using modelfile::Mesh;
using modelfile::Model;
using modelfile::NifWriter;

namespace {

class Nif : public vektest::ModelFileTest {
protected:
    // The tree as the reader leaves it, before fusing.
    SceneNode *read_tree(const std::string &name, const std::string &bytes)
    {
        vektest::write_file(dir / ("data/models/" + name), bytes);
        // Tests write different bytes under one name, and a cached copy of an earlier file must
        // not be read in their place. The caller owns the returned root and deletes it with its
        // tree.
        file_cache_free_all();
        SceneNode *root = new SceneNode;
        root->load_nif(("data/models/" + name).c_str());
        return root;
    }
};

Model nif_model()
{
    // The materials get picture names, but no picture is made here. A test decides which one is
    // found by writing hull.tga or glow.tga itself.
    Model model = modelfile::sample_model();
    model.materials[0].texture = "hull.tga";
    model.materials[1].texture = "glow.tga";
    return model;
}

int children_of(const SceneNode &node)
{
    // The children array ends at its first null entry, so the count is also the index of that
    // entry.
    int n = 0;
    while (node.children[n])
        n++;
    return n;
}

// Two meshes sharing one raw picture each: block ids follow the writer's order.
std::string raw_image_file(const std::string &first_pixels, uint32_t first_type)
{
    // Ids count from 1 in the order of the calls and are used before their block is written, so a
    // call added or moved here shifts the ids after it. Type 2 takes four bytes a pixel and type 1
    // three: the 2 x 1 picture needs 8 or 6 bytes. The second mesh has no material.
    Model model = nif_model();
    NifWriter nif;
    nif.node("scene", {}, {2, 8});
    // mesh 0: shape 2, texture 3, image 4, raw 5, material 6, data 7
    nif.shape("a", {3, 6}, 7);
    nif.texture(4);
    nif.raw_image_reference(5);
    nif.raw_image(2, 1, first_type, first_pixels);
    nif.material(model.materials[0]);
    nif.shape_data(model.meshes[0]);
    // mesh 1: shape 8, texture 9, image 10, raw 11, data 12
    nif.shape("b", {9}, 12);
    nif.texture(10);
    nif.raw_image_reference(11);
    nif.raw_image(1, 1, 2, std::string("\x10\x20\x30\x40", 4));
    nif.shape_data(model.meshes[1]);
    return nif.finish();
}

}  // namespace

TEST_F(Nif, ExporterFileBuildsItsTree)
{
    // hull.tga exists and glow.tga does not, so one load shows both the derived pictures and the
    // fall back to the default texture.
    vektest::write_alpha_picture(dir / "data/models/hull.tga");
    SceneNode *root = read_tree("ship.nif", modelfile::write_nif(nif_model()));
    // Two plain nodes, the scene root, then a node per mesh holding its shape.
    ASSERT_EQ(children_of(*root), 1);
    SceneNode *second = root->children[0];
    ASSERT_EQ(children_of(*second), 1);
    SceneNode *scene = second->children[0];
    EXPECT_STREQ(scene->name, "Scene Root");
    ASSERT_EQ(children_of(*scene), 2);
    EXPECT_STREQ(scene->children[0]->name, "square");
    ASSERT_EQ(children_of(*scene->children[0]), 1);
    SceneNode *shape = scene->children[0]->children[0];
    EXPECT_STREQ(shape->mesh->get_name(), "square");
    EXPECT_EQ(shape->mesh->polygon_count(), 2);
    EXPECT_EQ(log().find("wasn't linked"), std::string::npos) << "the property blocks are stepped over, not lost";
    delete root;

    // The same bytes go through the whole loading now. The square's 4 vertices come first and then
    // the triangle's 3, so vertices[5] is the triangle's second corner; polygons 0 and 1 are the
    // square and polygon 2 is the triangle.
    vektest::LoadedModel object = load("ship.nif", modelfile::write_nif(nif_model()));
    ASSERT_EQ(object->polygon_count(), 3);
    ASSERT_EQ(object->vertex_count(), 7);
    // The exporter swaps y and z; the shape's quarter turn about x brings them back, z mirrored.
    EXPECT_NEAR(object->vertices[5]->x, 1, 1e-5);
    EXPECT_NEAR(object->vertices[5]->y, 0, 1e-5);
    EXPECT_NEAR(object->vertices[5]->z, -5, 1e-5);
    const Polygon3D &first = *object->polygons[0];
    EXPECT_EQ(first.corners[0], object->vertices[2]) << "the exporter's reversed corners, in file order";
    EXPECT_FLOAT_EQ(first.u[0], 1);
    EXPECT_EQ(first.ambient.red, 51);
    EXPECT_EQ(first.ambient.blue, 153);
    EXPECT_EQ(first.diffuse.green, 127);
    EXPECT_STREQ(first.texture->get_key(), "data/models/hull_t.tga");
    EXPECT_STREQ(first.texture->get_name(), "hull") << "named after its material";
    ASSERT_NE(first.second_texture, nullptr);
    EXPECT_STREQ(first.second_texture->get_key(), "data/models/hull_l.tga");
    EXPECT_TRUE(vektest::file_exists(dir / "data/models/hull_l.tga"));
    const Polygon3D &glow = *object->polygons[2];
    EXPECT_STREQ(glow.texture->get_key(), "default");
    EXPECT_EQ(glow.second_texture, nullptr);
    EXPECT_NE(log().find("--> Completely failed on glow.tga\n"), std::string::npos);
    EXPECT_FALSE(vektest::file_exists(dir / "data/textures/default_l.tga")) << "nothing is derived from default";
    EXPECT_EQ(cat_string("textures", "pics", "data/textures/default_t.tga")[0], '\0');

    // An unchanged file time after the second load shows that a derived picture already there is
    // used and not made again.
    int64_t light_time = vektest::modified_ns(dir / "data/models/hull_l.tga");
    vektest::LoadedModel again = load("ship.nif", modelfile::write_nif(nif_model()));
    EXPECT_EQ(vektest::modified_ns(dir / "data/models/hull_l.tga"), light_time);
    EXPECT_STREQ(again->polygons[0]->texture->get_key(), "data/models/hull_t.tga");
}

TEST_F(Nif, ExternalImagesAreFoundUnderHigh)
{
    // The picture lies in the folder high below the models, while the file names plain glow.tga.
    // The catalogue entry made for it has a backslash in its key and forward slashes in its path.
    tree.write_picture("data/models/high/glow.tga", 2, 2, 1, 2, 3);
    vektest::LoadedModel object = load("high.nif", modelfile::write_nif(nif_model()));
    EXPECT_STREQ(cat_string("textures", "pics", "high\\glow.tga"), "data/models/high/glow.tga");
    EXPECT_STREQ(object->polygons[2]->texture->get_key(), "data/models/high/glow_t.tga") << "derived from it";
}

TEST_F(Nif, RawImagesAreWrittenBesideTheModelUnderItsName)
{
    // Two pixels of red, green, blue and alpha: a red one with alpha 0x80 and a green one with
    // alpha 255.
    std::string pixels("\xff\x00\x00\x80\x00\xff\x00\xff", 8);
    vektest::LoadedModel object = load("ship.nif", raw_image_file(pixels, 2));
    std::string first = dir / "data/models/ship_nif_out_0.tga", second = dir / "data/models/ship_nif_out_1.tga";
    ASSERT_TRUE(vektest::file_exists(first));
    ASSERT_TRUE(vektest::file_exists(second));
    BITMAP *picture = load_bitmap(first.c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->w, 2);
    EXPECT_EQ(getr32(_getpixel32(picture, 0, 0)), 255);
    EXPECT_EQ(geta32(_getpixel32(picture, 0, 0)), 0x80);
    EXPECT_EQ(getg32(_getpixel32(picture, 1, 0)), 255);
    destroy_bitmap(picture);
    // The first mesh has a material and its texture takes the name from it. The second has none,
    // so its texture is looked up by the key derived from the written picture.
    EXPECT_STREQ(object->polygons[0]->texture->get_name(), "hull");
    EXPECT_STREQ(object->polygons[2]->texture->get_key(), "data/models/ship_nif_out_1_t.tga");

    int64_t written = vektest::modified_ns(first);
    vektest::LoadedModel again = load("ship.nif", raw_image_file(pixels, 2));
    EXPECT_EQ(vektest::modified_ns(first), written) << "the same picture is not written again";

    // Another model in the folder keeps its own pictures; three bytes a pixel give opaque ones.
    vektest::LoadedModel other = load("other.nif", raw_image_file(std::string("\x01\x02\x03\x04\x05\x06", 6), 1));
    EXPECT_EQ(vektest::modified_ns(first), written);
    // The six bytes are the pixels (1, 2, 3) and (4, 5, 6), so the second has blue 6, and its
    // alpha is filled in as 255.
    picture = load_bitmap((dir / "data/models/other_nif_out_0.tga").c_str(), nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(getb32(_getpixel32(picture, 1, 0)), 6);
    EXPECT_EQ(geta32(_getpixel32(picture, 1, 0)), 255);
    destroy_bitmap(picture);
}

TEST_F(Nif, OddTreesEnd)
{
    Model model = nif_model();
    struct Case {
        const char *what;
        std::string bytes;
        int polygons;
        const char *logged;
    } cases[] = {
        {"a node naming itself and its parent",
         [&] {
             // Block 1 lists itself as a child, and block 2 lists its parent and itself. Following
             // these ids blindly would never end. The shape, block 3, must still give its 2
             // polygons, and give them once.
             NifWriter nif;
             nif.node("top", {}, {2, 1});
             nif.node("child", {}, {1, 2, 3});
             nif.shape("s", {}, 4);
             nif.shape_data(model.meshes[0]);
             return nif.finish();
         }(),
         2, ""},
        {"a shape used twice",
         [&] {
             NifWriter nif;
             // Three references lead to a mesh of 2 polygons: shape 2 twice, and shape 4, which
             // names the same data block 3. The result has to be 4 polygons and not 6.
             nif.node("top", {}, {2, 2, 4});
             nif.shape("s", {}, 3);
             nif.shape_data(model.meshes[0]);
             nif.shape("t", {}, 3);
             return nif.finish();
         }(),
         4, ""},
        {"first block not a node",
         [&] {
             NifWriter nif;
             nif.shape_data(model.meshes[0]);
             nif.node("late", {}, {});
             return nif.finish();
         }(),
         0, "The first block of the NIF is not a node: no tree is built\n"},
        {"a shape without its data",
         [&] {
             NifWriter nif;
             // The file has three blocks, so child 9 and data 7 name nothing.
             nif.node("top", {}, {2, 9});
             nif.shape("s", {}, 7);
             nif.zbuffer();
             return nif.finish();
         }(),
         0, "We seem to have lost a mesh in the NIF\n"},
        {"no blocks", NifWriter().finish(), 0, ""},
        {"an unknown block with Ni in its data",
         [&] {
             NifWriter nif;
             nif.node("top", {}, {3});
             // Stored little endian, 0x694E is the bytes 4E 69, the letters "Ni" that block type
             // names begin with. A search for the next block must not stop inside this body, or
             // the shape after it is lost.
             nif.texture_mode(0x694E, 0x694E694E);  // "Ni" inside its body
             nif.shape("s", {}, 4);
             nif.shape_data(model.meshes[1]);
             return nif.finish();
         }(),
         1, ""},
    };
    for (const Case &c : cases) {
        vektest::LoadedModel object = load("odd.nif", c.bytes);
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.what;
        // An empty text is found in any log, so the cases without a message check their polygon
        // count alone.
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.what;
    }
    EXPECT_NE(log().find("A seemingly important NIF chunk wasn't linked into the hierachy right\n"),
              std::string::npos);
}

TEST_F(Nif, NamesAreCutAndUnsafeImageNamesRefused)
{
    // This picture is really there: from data/models, ../x.tga leads to it. The default texture
    // below therefore comes from refusing the name and not from a missing file.
    tree.write_picture("data/x.tga", 2, 2, 1, 2, 3);
    Model model = nif_model();
    model.meshes[0].name = std::string(100, 'n');
    model.materials[0].name = std::string(50, 'm');
    for (const char *name : {"../x.tga", "..\\x.tga", "sub/x.tga", "a=b.tga", "a#b.tga"}) {
        model.materials[0].texture = name;
        SceneNode *root = read_tree("long.nif", modelfile::write_nif(model));
        // The way down is the second plain node, the scene root and then the node of the first
        // mesh. Both it and the mesh keep 31 of the 100 letters.
        SceneNode *holder = root->children[0]->children[0]->children[0];
        EXPECT_EQ(std::string(holder->name), std::string(31, 'n'));
        SceneNode *shape = holder->children[0];
        EXPECT_EQ(std::string(shape->mesh->get_name()), std::string(31, 'n'));
        Polygon3D *polygon = shape->mesh->polygons[0];
        ASSERT_NE(polygon, nullptr);
        EXPECT_STREQ(polygon->texture->get_key(), "default") << name;
        EXPECT_NE(log().find(std::string("--> Completely failed on ") + name + "\n"), std::string::npos) << name;
        delete root;
    }
    EXPECT_FALSE(vektest::file_exists(dir / "data/x_l.tga"));
}

TEST_F(Nif, TruncatedFilesKeepWhatWasFullyRead)
{
    std::string whole = modelfile::write_nif(nif_model());
    // From the end of the header on (a shorter file fails the header check).
    for (size_t length = 128; length < whole.size(); length += 11) {
        vektest::LoadedModel object = load("cut.nif", whole.substr(0, length));
        EXPECT_EQ(object->loaded, 1) << length;
        EXPECT_LE(object->polygon_count(), 3) << length;
    }
}

TEST(NifHostile, BrokenContentIsFatal)
{
    Model model = nif_model();
    Mesh crowded = model.meshes[0];
    crowded.faces.assign(30000, {0, 1, 2});
    // After a first block read in full, so the next type name is read where it stands.
    std::string header = [] {
        NifWriter n;
        n.texture(0);
        return n.finish();
    }();
    // Takes off the writer's closing text, a 4-byte length and 11 characters, so that a block made
    // by hand can follow the texture block.
    header.resize(header.size() - 4 - 11);
    auto one_block = [&](const std::string &type, const std::string &body) {
        modelfile::Bytes b;
        b.raw(header);
        b.counted(type);
        // The texture block in the header has id 1, so this one is 2.
        b.u32(2);
        b.raw(body);
        return b.data;
    };
    // The body of a node or shape up to its first id list. The value 5 does not matter, since the
    // length of the list is what gets refused.
    auto ids = [](int count) {
        modelfile::Bytes b;
        b.counted("n");
        b.zeros(10 + 64);
        b.u32(static_cast<uint32_t>(count));
        for (int i = 0; i < count; i++)
            b.u32(5);
        return b.data;
    };
    // Each case breaks one rule. The 100 x 64 picture has all its pixel bytes, so its width, no
    // power of two, is the sole reason to refuse it; 1024 x 1024 at four bytes a pixel would need
    // 4,194,304 bytes and has 4.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {"NetImmerse File Format, Version 4.0" + std::string(200, ' '), "Invalid version of the NIF format (if its NIF at all)"},
        {[&] { NifWriter n; n.raw_image(100, 64, 2, std::string(100 * 64 * 4, 'p')); return n.finish(); }(),
         "Unreasonable image dimensions: not 2^x"},
        {[&] { NifWriter n; n.raw_image(1024, 1024, 2, "pppp"); return n.finish(); }(),
         "NIF raw image of 1024 x 1024 is larger than the rest of the file"},
        {one_block(std::string(30, 'N'), ""), "Got lost in file"},
        {one_block("XiNode", ""), "Got lost in the file"},
        {[&] { NifWriter n; for (int i = 0; i < 501; i++) n.material(model.materials[0]); return n.finish(); }(), "Too many chunks in NIF"},
        {one_block("NiNode", ids(200)), "Too many children/properties for a certain node in NIF"},
        {one_block("NiTriShape", ids(10)), "Too many properties for a certain mesh holder in NIF"},
        {[&] { NifWriter n; n.shape_data(crowded); return n.finish(); }(), "Too many triangles in NIF"},
        {one_block("NiImage", std::string("\x02", 1) + std::string(8, '\0')), "Weird image type"},
        {[&] {
             Mesh bad = model.meshes[1];
             // With three vertices the valid indices are 0 to 2. The data hangs below a node and a
             // shape, so the mesh is part of the tree.
             bad.faces = {{0, 1, 3}};
             NifWriter n;
             n.node("top", {}, {2});
             n.shape("s", {}, 3);
             n.shape_data(bad);
             return n.finish();
         }(),
         "Broken NIF: a triangle names vertex 3 of 3"},
    };
    for (const Case &c : cases) {
        vektest::ChildResult result = vektest::load_in_child("hostile.nif", c.bytes);
        // The exit code 1 tells an ending with a message from a crash, which would give another
        // result.
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
}
