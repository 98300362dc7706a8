/*
 * Builds sod files in memory, loads them and checks three results together: the object's polygons,
 * the global hardpoint list, and sod_lock_in_state, which records where the mesh nodes lie in the
 * file and, in refusal, why it could not be rewritten. The last two describe the latest load only,
 * so they must be checked before the next one. Many files come from a sample model with a square
 * and a triangle behind eleven fixed nodes, which gives 7 vertices and 3 polygons. Content that
 * ends the program is loaded in a child process.
 */
#include "objects/object3d.h"

#include "core/catalogue.h"
#include "core/trace.h"
#include "graphics/image_loaders.h"
#include "objects/lock_in_state.h"
#include "objects/model_builder.h"
#include "objects/texture.h"
#include "support/data_tree.h"
#include "support/model_files.h"
#include "support/support.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

using modelfile::Model;
using modelfile::SodLayout;
using modelfile::SodNode;

namespace {

using Sod = vektest::ModelFileTest;

std::string exporter_file(float version, SodLayout *layout = nullptr)
{
    Model model = modelfile::sample_model();
    return modelfile::write_sod(model, version, modelfile::sod_exporter_nodes(model), layout);
}

// Elements 9 to 11 of axes are the position; the nine before them keep their defaults. The reader
// may put a prefix before the name, depending on type.
SodNode hardpoint_node(int type, const std::string &name, const std::string &parent, float x = 0, float y = 0,
                       float z = 0)
{
    SodNode node;
    node.type = type;
    node.name = name;
    node.parent = parent;
    node.axes[9] = x, node.axes[10] = y, node.axes[11] = z;
    return node;
}

// mesh is an index into the model's meshes, so several nodes can show the same one. culling 0
// makes the polygons two-sided, 1 one-sided.
SodNode mesh_node(const std::string &name, const std::string &parent, int mesh, int culling = 1)
{
    SodNode node = hardpoint_node(1, name, parent);
    node.mesh = mesh;
    node.culling = culling;
    return node;
}

// Compares whole names, prefix and case included, so callers ask for s_gun and not gun. Returns
// null if none fits.
const Hardpoint *hardpoint_named(const char *name)
{
    for (int i = 0; i < hardpoint_count(); i++)
        if (std::strcmp(hardpoint_list[i]->name, name) == 0)
            return hardpoint_list[i];
    return nullptr;
}

}  // namespace

TEST_F(Sod, ExporterFilesOfBothVersionsLoadTheSameTree)
{
    // The alpha in this picture is what gives the hull its second texture: the loader derives
    // sod_hull_l from it and an opaque copy, sod_hull_t.
    vektest::write_alpha_picture(dir / "data/models/hull.tga");
    for (float version : {1.8f, 1.93f}) {
        SodLayout layout;
        vektest::LoadedModel object = load("ship.sod", exporter_file(version, &layout));
        ASSERT_EQ(object->polygon_count(), 3) << version;
        EXPECT_EQ(object->vertex_count(), 7);
        EXPECT_EQ(hardpoint_count(), 11) << "the eleven fixed nodes, the root included";
        for (const char *name : {"root", "hardpoints", "damage", "borg", "shield", "lights"}) {
            const Hardpoint *point = hardpoint_named(name);
            ASSERT_NE(point, nullptr) << name;
            EXPECT_EQ(point->x * point->x + point->y * point->y + point->z * point->z, 0.0f);
        }
        EXPECT_STREQ(hardpoint_named("crew")->parent_name, "damage");

        // The square's first triangle: the corners in file order, the exporter's
        // reversed order.
        const Polygon3D &first = *object->polygons[0];
        EXPECT_FLOAT_EQ(first.corners[0]->x, 2);
        EXPECT_FLOAT_EQ(first.corners[0]->y, 2);
        EXPECT_FLOAT_EQ(first.corners[2]->x, 0);
        EXPECT_FLOAT_EQ(first.corners[2]->y, 0);
        EXPECT_FLOAT_EQ(first.u[0], 1);
        EXPECT_FLOAT_EQ(first.v[0], 1);
        EXPECT_EQ(first.ambient.red, 51);
        EXPECT_EQ(first.ambient.green, 102);
        EXPECT_EQ(first.ambient.blue, 153);
        EXPECT_EQ(first.diffuse.red, 255);
        EXPECT_EQ(first.diffuse.green, 127);
        EXPECT_EQ(first.diffuse.blue, 0);
        EXPECT_EQ(first.two_sided, 0);
        EXPECT_STREQ(first.texture->get_key(), "sod_hull_t");
        ASSERT_NE(first.second_texture, nullptr);
        EXPECT_STREQ(first.second_texture->get_key(), "sod_hull_l");
        const Polygon3D &glow = *object->polygons[2];
        EXPECT_STREQ(glow.texture->get_key(), "default") << "no picture for glow";
        EXPECT_EQ(glow.second_texture, nullptr);

        const SodLockInState &state = sod_lock_in_state;
        EXPECT_STREQ(state.refusal, "");
        EXPECT_EQ(state.node_count_offset, static_cast<int32_t>(layout.node_count_offset));
        EXPECT_EQ(state.nodes_end, static_cast<int32_t>(layout.nodes_end));
        // Slot 0 of mesh_node_offsets holds the number of mesh nodes, not an offset. Offsets and
        // sizes therefore begin at slot 1, while names and parents begin at slot 0.
        ASSERT_EQ(state.mesh_node_offsets[0], 2);
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(state.mesh_node_offsets[k + 1], static_cast<int32_t>(layout.mesh_offsets[k]));
            EXPECT_EQ(state.mesh_node_sizes[k + 1], static_cast<int32_t>(layout.mesh_sizes[k]));
            EXPECT_STREQ(state.mesh_node_parents[k], "root");
        }
        EXPECT_STREQ(state.mesh_node_names[0], "square");
        EXPECT_STREQ(state.mesh_node_names[1], "tri");
    }
    EXPECT_NE(log().find("File version 1.800000\n"), std::string::npos);
    EXPECT_NE(log().find("--> Completely failed on glow\n"), std::string::npos);
}

TEST_F(Sod, VersionBranches)
{
    // The warning appears below 1.8 and not from 1.8 on. Each file is written for the version
    // given, yet each must yield the same number of polygons and hardpoints.
    struct Case {
        float version;
        bool old;
    } cases[] = {{1.5f, true}, {1.61f, true}, {1.79f, true}, {1.8f, false}, {1.81f, false},
                 {1.85f, false}, {1.92f, false}, {1.93f, false}, {2.5f, false}};
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        vektest::LoadedModel object = load("v.sod", exporter_file(c.version));
        std::string shown = testing::internal::GetCapturedStderr();
        EXPECT_EQ(object->polygon_count(), 3) << c.version;
        EXPECT_EQ(hardpoint_count(), 11) << c.version;
        EXPECT_STREQ(sod_lock_in_state.refusal, "") << c.version;
        EXPECT_EQ(shown.find("Sod file format is an old version. Copyright issue: this file is probably from "
                             "Activision.") != std::string::npos,
                  c.old)
            << c.version;
    }
    // Texture kind 2 carries a second texture name, which is stepped over.
    Model model = modelfile::sample_model();
    std::vector<SodNode> nodes = modelfile::sod_exporter_nodes(model);
    // Index 11 is the first node after the eleven fixed ones, the square's mesh. If the extra name
    // were not stepped over, the fields behind it would be read from the wrong place.
    nodes[11].texture_kind = 2;
    vektest::LoadedModel second = load("kind.sod", modelfile::write_sod(model, 1.93f, nodes));
    EXPECT_EQ(second->polygon_count(), 3);
    EXPECT_STREQ(sod_lock_in_state.refusal, "");
}

TEST_F(Sod, NodeTypesNamesAndParents)
{
    Model model = modelfile::sample_model();
    model.meshes[1].material = -1;  // its group names no material
    // Eight nodes, two of them meshes, leave six hardpoints. Types 3, 11 and 12 add s_, l_ and e_
    // to the name; type 0 adds nothing. hull is given culling 0 and fin the invalid 7.
    std::vector<SodNode> nodes = {
        hardpoint_node(0, "root", ""),
        hardpoint_node(3, "gun", "root", 1, 2, 3),
        hardpoint_node(0, "sight", "gun"),  // finds s_gun by the name without its prefix
        hardpoint_node(11, "lamp", "root"),
        hardpoint_node(12, "ignored", "root"),
        mesh_node("hull", "root", 0, 0),
        mesh_node("fin", "hull", 1, 7),
        hardpoint_node(0, "second root", ""),
    };
    // A node of type 12 is named after this field, so it becomes e_engine and the name "ignored"
    // is lost.
    nodes[4].own = "engine";
    vektest::LoadedModel object = load("types.sod", modelfile::write_sod(model, 1.8f, nodes));
    struct Expected {
        const char *name, *parent;
        float x, y, z;
    } expected[] = {{"root", "", 0, 0, 0},       {"s_gun", "root", 1, 2, 3}, {"sight", "s_gun", 0, 0, 0},
                    {"l_lamp", "root", 0, 0, 0}, {"e_engine", "root", 0, 0, 0}, {"second root", "", 0, 0, 0}};
    EXPECT_EQ(hardpoint_count(), 6);
    for (const Expected &e : expected) {
        const Hardpoint *point = hardpoint_named(e.name);
        ASSERT_NE(point, nullptr) << e.name;
        EXPECT_STREQ(point->parent_name, e.parent) << e.name;
        EXPECT_FLOAT_EQ(point->x, e.x);
        EXPECT_FLOAT_EQ(point->y, e.y);
        EXPECT_FLOAT_EQ(point->z, e.z);
    }
    ASSERT_EQ(object->polygon_count(), 3);
    EXPECT_EQ(object->polygons[0]->two_sided, 1) << "culling 0";
    // Polygon 2 belongs to fin. Its culling value 7 is logged and then treated as one-sided.
    EXPECT_EQ(object->polygons[2]->two_sided, 0);
    EXPECT_EQ(object->polygons[2]->ambient.red, 127) << "a group without its material keeps the default colours";
    EXPECT_NE(log().find("Sod file: Backface culling uses invalid parameter 7\n"), std::string::npos);
    EXPECT_NE(log().find("Processing node: second root\n"), std::string::npos);
    EXPECT_STREQ(sod_lock_in_state.refusal, "") << "a second parentless node is written back at the top as well";
    EXPECT_STREQ(sod_lock_in_state.mesh_node_parents[1], "hull");
}

TEST_F(Sod, LevelOfDetailNodesAreSkipped)
{
    Model model = modelfile::sample_model();
    // Mesh 0 has two triangles and mesh 1 has one. lod0 and LOD1 make 2 + 1 = 3 polygons, and
    // keeping lod1 as well makes 4.
    std::vector<SodNode> nodes = {hardpoint_node(0, "root", ""), mesh_node("lod0", "root", 0),
                                  mesh_node("lod1", "root", 1), mesh_node("LOD1", "root", 1)};
    std::string bytes = modelfile::write_sod(model, 1.93f, nodes);
    vektest::LoadedModel kept = load("lod.sod", bytes);
    EXPECT_EQ(kept->polygon_count(), 3) << "lod0 and LOD1 (other case) are kept, lod1 is not";
    EXPECT_NE(log().find("Skipping node: lod1\n"), std::string::npos);

    // -1 switches the skipping off. The setting takes effect on the next load of the same bytes.
    tree.append("data/settings/tech.txt", "sod_lod = -1\n");
    vektest::LoadedModel all = load("lod.sod", bytes);
    EXPECT_EQ(all->polygon_count(), 4);
}

TEST_F(Sod, AutoFlipSettingTurnsAnInsideOutMeshOnce)
{
    // Of two triangles the one turning negatively lies further along z: the
    // winding check turns the node inside out.
    Model model;
    modelfile::Mesh mesh;
    mesh.name = "m";
    // The first face turns anticlockwise at z = 10 and the second clockwise at z = 0, seen from
    // positive z.
    mesh.vertices = {{0, 0, 10}, {1, 0, 10}, {0, 1, 10}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    mesh.uvs.assign(6, {0, 0});
    mesh.faces = {{0, 1, 2}, {3, 4, 5}};
    model.meshes = {mesh};
    std::string bytes = modelfile::write_sod(model, 1.8f, {hardpoint_node(0, "root", ""), mesh_node("m", "root", 0)});
    vektest::LoadedModel plain = load("flip.sod", bytes);
    tree.append("data/settings/tech.txt", "sod_autoflip = 1\n");
    vektest::LoadedModel flipped = load("flip.sod", bytes);
    // The file holds corners in reverse, so the first polygon starts with vertex 2, y = 1, and the
    // second with vertex 5, y = 0. The flip exchanges first and last corners; done twice it would
    // restore the old order.
    for (int p = 0; p < 2; p++) {
        const Polygon3D &a = *plain->polygons[p], &b = *flipped->polygons[p];
        EXPECT_FLOAT_EQ(a.corners[0]->y, p == 0 ? 1 : 0) << "the file's order without the setting";
        EXPECT_FLOAT_EQ(b.corners[0]->y, a.corners[2]->y);
        EXPECT_FLOAT_EQ(b.corners[0]->x, a.corners[2]->x);
        EXPECT_FLOAT_EQ(b.corners[2]->y, a.corners[0]->y);
    }
}

TEST_F(Sod, PicturesAreDerivedOnceAndRegisteredEveryTime)
{
    vektest::write_alpha_picture(dir / "data/models/hull.tga");
    std::string bytes = exporter_file(1.8f);
    vektest::LoadedModel first = load("ship.sod", bytes);
    std::string light = dir / "data/models/hull_l.tga", opaque = dir / "data/models/hull_t.tga";
    ASSERT_TRUE(vektest::file_exists(light));
    ASSERT_TRUE(vektest::file_exists(opaque));
    EXPECT_STREQ(cat_string("textures", "pics", "sod_hull_l"), "data/models/hull_l.tga");
    EXPECT_STREQ(cat_string("textures", "pics", "sod_hull_t"), "data/models/hull_t.tga");

    // The light map is the alpha as grey, the copy the picture made opaque.
    BITMAP *grey = load_bitmap(light.c_str(), nullptr), *solid = load_bitmap(opaque.c_str(), nullptr);
    ASSERT_NE(grey, nullptr);
    ASSERT_NE(solid, nullptr);
    for (int x = 0; x < 4; x++) {
        // The picture's alpha falls by 85 a column: 255, 170, 85, 0. Equal red and blue in the
        // light map show that it was written as grey.
        EXPECT_EQ(getr32(_getpixel32(grey, x, 1)), 255 - 85 * x);
        EXPECT_EQ(getb32(_getpixel32(grey, x, 1)), 255 - 85 * x);
        // The opaque copy has alpha 255 in each column while the picture's green of 100 is kept.
        EXPECT_EQ(geta32(_getpixel32(solid, x, 0)), 255);
        EXPECT_EQ(getg32(_getpixel32(solid, x, 0)), 100);
    }
    destroy_bitmap(grey);
    destroy_bitmap(solid);

    // Times are taken in nanoseconds after the first load, so even a rewrite within the same
    // second would show.
    int64_t light_time = vektest::modified_ns(light), opaque_time = vektest::modified_ns(opaque);
    // This removes the entries the first load registered but leaves the pictures on disk. The
    // second load has to register the keys again without making the files. The default texture
    // must be put back, since glow has no picture.
    vektest::write_file(dir / "data/textures/pics.txt", "# emptied\n");
    tree.append("data/textures/pics.txt", "default = data\\textures\\default.tga\n");
    vektest::LoadedModel second = load("ship.sod", bytes);
    EXPECT_EQ(vektest::modified_ns(light), light_time) << "the second load writes no picture";
    EXPECT_EQ(vektest::modified_ns(opaque), opaque_time);
    EXPECT_STREQ(cat_string("textures", "pics", "sod_hull_l"), "data/models/hull_l.tga") << "registered again";
}

TEST(SodPictures, NameFormsAndFolders)
{
    // The light map's name replaces only the last extension: hull.3.high.low gives
    // hull.3.high_l.tga. A dot in a folder, as in v1.2, must not be taken for the start of one.
    struct Case {
        const char *picture;  // where the one picture for "hull" lies
        const char *settings;
        const char *light;    // the light map made beside it
    } cases[] = {
        {"data/models/hull.tga.high", "", "data/models/hull.tga_l.tga"},
        {"data/models/hull.3.high.low", "", "data/models/hull.3.high_l.tga"},
        {"data/special/hull.tga", "special_texture_path = data\\special\\\n", "data/special/hull_l.tga"},
        {"data/v1.2/hull.tga", "special_texture_path = data/v1.2/\n", "data/v1.2/hull_l.tga"},
    };
    for (const Case &c : cases) {
        vektest::TempDir dir;
        vektest::DataTree tree(dir, std::string("objects = data\\models\\\n") + c.settings);
        register_image_loaders();  // tga pictures named ".high" and ".low"
        std::string picture = c.picture;
        vektest::make_folders(dir / picture.substr(0, picture.rfind('/')));
        BITMAP *bitmap = create_bitmap_ex(32, 2, 2);
        clear_to_color(bitmap, makeacol32(1, 2, 3, 128));
        // Written as a tga whatever the name says, as the game's pictures are.
        save_bitmap((dir / "picture.tga").c_str(), bitmap, nullptr);
        destroy_bitmap(bitmap);
        ::rename((dir / "picture.tga").c_str(), (dir / picture).c_str());
        vektest::LoadedModel object = vektest::load_model(dir, "ship.sod", exporter_file(1.8f));
        EXPECT_TRUE(vektest::file_exists(dir / c.light)) << c.picture;
        EXPECT_STREQ(cat_string("textures", "pics", "sod_hull_l"), c.light) << c.picture;
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), "sod_hull_t") << c.picture;
        trace_close();
    }
}

TEST_F(Sod, UnsafeOrUnusablePicturesGiveTheDefaultTexture)
{
    // Pictures the names below would reach if they were taken as paths.
    vektest::write_alpha_picture(dir / "data/x.tga");
    vektest::write_alpha_picture(dir / "data/models/sub/x.tga");
    vektest::write_file(dir / "data/models/broken.tga", "not a picture at all");
    vektest::TempDir outside;
    // The path ends in a slash, as in the other settings, so that adding far.tga gives the name
    // expected below.
    std::string outside_folder = outside.path() + "/";
    {
        BITMAP *bitmap = create_bitmap_ex(32, 2, 2);
        clear_to_color(bitmap, makeacol32(1, 2, 3, 128));
        save_bitmap((outside / "far.tga").c_str(), bitmap, nullptr);
        destroy_bitmap(bitmap);
    }
    tree.append("data/settings/tech.txt", "special_texture_path = " + outside_folder + "\n");
    // Names that are empty or contain a folder, an equals sign, brackets, a hash or a tab end in
    // the default texture, though x.tga exists where some of them lead. The last two names are
    // plain and do resolve, each to a picture from which no light map is made: one does not
    // decode, the other lies outside the data tree.
    struct Case {
        const char *name;
        const char *texture;  // what the first polygon wears
    } cases[] = {
        {"../x", "default"}, {"..\\x", "default"}, {"sub/x", "default"}, {"sub\\x", "default"},
        {"x=y", "default"},  {"x[y]", "default"},    {"#x", "default"},     {"tab\tx", "default"},
        {"", "default"},
        // Found, but no light map can be made: the picture itself is the texture.
        {"broken", "sod_broken_t"}, {"far", "sod_far_t"},
    };
    for (const Case &c : cases) {
        Model model = modelfile::sample_model();
        model.materials[0].texture = c.name;
        vektest::LoadedModel object =
            load("unsafe.sod", modelfile::write_sod(model, 1.8f, modelfile::sod_exporter_nodes(model)));
        ASSERT_EQ(object->polygon_count(), 3) << c.name;
        EXPECT_STREQ(object->polygons[0]->texture->get_key(), c.texture) << c.name;
        EXPECT_EQ(object->polygons[0]->second_texture, nullptr) << c.name;
        if (std::string(c.texture) == "default") {
            EXPECT_NE(log().find(std::string("--> Completely failed on ") + c.name + "\n"), std::string::npos)
                << c.name;
        }
    }
    EXPECT_STREQ(cat_string("textures", "pics", "sod_far_t"), (outside_folder + "far.tga").c_str());
    EXPECT_NE(log().find("Light map of data/models/broken.tga not made: the picture does not load\n"),
              std::string::npos);
    for (const char *written : {"data/x_l.tga", "data/models/sub/x_l.tga", "data/models/broken_l.tga"})
        EXPECT_FALSE(vektest::file_exists(dir / written)) << written;
    EXPECT_FALSE(vektest::file_exists(outside / "far_l.tga")) << "nothing is written outside the data tree";
    EXPECT_STREQ(cat_string("textures", "pics", "sod_x=y_l"), "");
}

TEST_F(Sod, LockInIsRefusedWhereTheRewriteCouldNotBeFaithful)
{
    Model model = modelfile::sample_model();
    std::vector<SodNode> clean = modelfile::sod_exporter_nodes(model);
    auto with = [&](std::vector<SodNode> nodes) { return modelfile::write_sod(model, 1.93f, nodes); };
    // 11 fixed nodes and 60 mesh nodes make 71: the two original meshes and 58 extras of one
    // triangle each. Only the lock-in is limited to 59; the 61 polygons are still loaded.
    std::vector<SodNode> many = clean;
    while (many.size() < 11 + 60)
        many.push_back(mesh_node("extra" + std::to_string(many.size()), "root", 1));
    std::vector<SodNode> unknown = clean;
    // Placed between the two meshes, so that reading stops after the square and 2 polygons remain.
    unknown.insert(unknown.begin() + 12, hardpoint_node(7, "odd", "root"));
    std::vector<SodNode> long_mesh = clean;
    long_mesh[11].name = std::string(40, 'm');
    std::vector<SodNode> long_hardpoint = clean;
    // With its prefix s_ the name has 30 characters, one more than the 29 allowed.
    long_hardpoint.push_back(hardpoint_node(3, std::string(28, 'g'), "root"));
    std::vector<SodNode> orphan = clean;
    orphan.push_back(hardpoint_node(0, "lost", "nowhere"));
    std::string whole = with(clean);

    // refusal and polygons are independent: a file can load completely and still not be fit for
    // rewriting. The truncated file loses 30 bytes from the tail, which costs it the second mesh.
    struct Case {
        const char *what;
        std::string bytes;
        const char *refusal;
        int polygons;
    } cases[] = {
        {"sixty mesh nodes", with(many), "more than 59 mesh nodes", 3 + 58},
        {"unknown type", with(unknown), "the node list ends early at a node of unknown type", 2},
        {"cut name", with(long_mesh), "a node name is longer than the reader keeps", 3},
        {"long hardpoint", with(long_hardpoint), "a hardpoint name is longer than 29 characters", 3},
        {"unknown parent", with(orphan), "a node's parent was not read before it", 3},
        {"truncated", whole.substr(0, whole.size() - 30), "the file ends early", 2},
        {"not sod", "Storm3D_XX" + whole.substr(10), "it is not a sod file", 0},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        vektest::LoadedModel object = load("refused.sod", c.bytes);
        testing::internal::GetCapturedStderr();
        EXPECT_STREQ(sod_lock_in_state.refusal, c.refusal) << c.what;
        EXPECT_EQ(object->polygon_count(), c.polygons) << c.what;

        // Reading a clean file afterwards starts afresh.
        SodLayout layout;
        vektest::LoadedModel again = load("clean.sod", exporter_file(1.8f, &layout));
        EXPECT_STREQ(sod_lock_in_state.refusal, "") << c.what;
        EXPECT_EQ(sod_lock_in_state.mesh_node_offsets[0], 2) << c.what;
        EXPECT_EQ(sod_lock_in_state.node_count_offset, static_cast<int32_t>(layout.node_count_offset));
    }
    EXPECT_NE(log().find("Sod node type is unknown: let's just finish the model!\n"), std::string::npos);
    EXPECT_NE(log().find("Sod node lost names a parent nowhere that was not read before it"), std::string::npos);
    EXPECT_STREQ(hardpoint_named("crew") ? "" : "missing", "");

    // A file that stops at the magic check records nothing of an earlier file.
    testing::internal::CaptureStderr();
    load("bad.sod", "Storm3D_SX");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Magic string for object is not intact: file broken"),
              std::string::npos);
    // -1 and 0 are the empty values. The clean file loaded just before had left an offset and a
    // count of 2, so these show that the state is reset even when the magic check refuses the
    // file.
    EXPECT_EQ(sod_lock_in_state.node_count_offset, -1);
    EXPECT_EQ(sod_lock_in_state.mesh_node_offsets[0], 0);
}

TEST_F(Sod, TruncatedFilesKeepWhatWasFullyRead)
{
    SodLayout layout;
    std::string whole = exporter_file(1.93f, &layout);
    // Steps of 7 make the cuts fall inside many different fields without a load for each byte. The
    // loop stops short of nodes_end, so each cut takes something from the node list or what
    // precedes it.
    for (size_t length = 0; length < layout.nodes_end; length += 7) {
        testing::internal::CaptureStderr();
        vektest::LoadedModel object = load("cut.sod", whole.substr(0, length));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(object->loaded, 1) << length;
        EXPECT_LE(object->polygon_count(), 3) << length;
        EXPECT_STRNE(sod_lock_in_state.refusal, "") << length;
    }
}

// Counts and corner indices are 16-bit fields the exporters fill up to 65,535:
// past 32,767 they are read unsigned. A count the file cannot hold ends the
// read as a cut file does.
TEST_F(Sod, CountsPast32767AreReadUnsigned)
{
    Model model;
    modelfile::Mesh mesh;
    mesh.name = "large";
    // A grid 200 points wide, 40000 in all, so that the count itself passes 32767. Read as signed
    // 16-bit it would be -25536.
    for (int i = 0; i < 40000; i++) {
        mesh.vertices.push_back({float(i % 200), float(i / 200), 0});
        mesh.uvs.push_back({0, 0});
    }
    mesh.faces = {{39999, 32768, 0}};
    model.meshes = {mesh};
    SodLayout layout;
    std::string bytes = modelfile::write_sod(model, 1.93f, modelfile::sod_exporter_nodes(model), &layout);
    vektest::LoadedModel object = load("large.sod", bytes);
    ASSERT_EQ(object->vertex_count(), 40000);
    ASSERT_EQ(object->polygon_count(), 1);
    // The corners in reverse: the file holds 0, 32768, 39999.
    EXPECT_EQ(object->polygons[0]->corners[0], object->vertices[0]);
    EXPECT_EQ(object->polygons[0]->corners[1], object->vertices[32768]);
    EXPECT_EQ(object->polygons[0]->corners[2], object->vertices[39999]);
    EXPECT_STREQ(sod_lock_in_state.refusal, "");

    std::string claims_more = bytes;
    size_t node_count = layout.node_count_offset;
    // Both bytes of the node count become 255, which claims 65535 nodes. The read then runs out of
    // file after the real ones.
    claims_more[node_count] = '\xff', claims_more[node_count + 1] = '\xff';
    vektest::LoadedModel cut = load("claims.sod", claims_more);
    EXPECT_EQ(cut->loaded, 1);
    EXPECT_EQ(cut->vertex_count(), 40000) << "the nodes the file holds are kept";
    EXPECT_STRNE(sod_lock_in_state.refusal, "");
}

TEST(SodHostile, BrokenContentIsFatal)
{
    Model model = modelfile::sample_model();
    std::vector<SodNode> nodes = modelfile::sod_exporter_nodes(model);
    SodLayout layout;
    std::string whole = modelfile::write_sod(model, 1.8f, nodes, &layout);
    // The square node: header 2 + 2 + 6 + 2 + 4 + 48, key, texture name, counts, then the vertices.
    size_t square = layout.mesh_offsets[0];
    // Two length-prefixed names and 12 floats follow the type, 64 bytes with it. The 9 bytes of
    // the key and 6 of the texture name put the counts 79 bytes into the node.
    size_t counts = square + 2 + 2 + 6 + 2 + 4 + 48 + 2 + 7 + 2 + 4;
    // Behind three 16-bit counts come four vertices of 12 bytes and four co-ordinates of 8, then
    // the group's triangle count and its material name. Together 6 + 48 + 32 + 8 = 94 bytes.
    size_t first_corner = counts + 6 + 4 * 12 + 4 * 8 + 2 + 2 + 4;
    // Returns a copy of the good file with one 16-bit value replaced, low byte first, as the
    // format stores it.
    auto patched = [&](size_t at, uint16_t value) {
        std::string bytes = whole;
        bytes[at] = static_cast<char>(value & 0xFF), bytes[at + 1] = static_cast<char>(value >> 8);
        return bytes;
    };
    Model many = model;
    many.materials.resize(101, model.materials[0]);
    Model lit = model;
    std::string lighting = modelfile::write_sod(lit, 1.8f, nodes);
    // The first "hull" in the file is the material's own name. Skipping its 4 letters and the 40
    // bytes of values behind it leads to this byte.
    lighting[lighting.find("hull") + 4 + 40] = 3;  // the first material's lighting model
    // A chain of plain nodes, each below the one before: deeper than the
    // tree's recursive walks may go.
    auto chain = [&](int levels) {
        std::vector<SodNode> deep = nodes;
        SodNode link;
        // Link 0 hangs below hardpoints and each later one below its predecessor, which is already
        // in the list. Parents must be read before their children.
        for (int i = 0; i < levels; i++) {
            link.parent = i ? "link" + std::to_string(i - 1) : "hardpoints";
            link.name = "link" + std::to_string(i);
            deep.push_back(link);
        }
        return modelfile::write_sod(model, 1.8f, deep);
    };
    // A corner is a vertex index and a co-ordinate index, two bytes each, hence first_corner + 2.
    // Index 4 is the first one out of range for 4 vertices. The count 30001 is far more than the
    // file holds, but the message shows that the limit is checked before the end of the file is
    // met.
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {chain(256), "sod file is broken: nodes nested more than 256 levels deep"},
        {patched(first_corner, 4), "sod file is broken: a corner names vertex 4 of 4"},
        {patched(first_corner + 2, 9), "sod file is broken: a corner names vertex 2 of 4 and co-ordinate 9 of 4"},
        {patched(counts + 6 + 4 * 12 + 4 * 8, 30001), "Too many polygons (E-mail Dorran)"},
        {modelfile::write_sod(many, 1.8f, nodes), "Too many materials in sod file: 101 (at most 100)"},
        {lighting, "Sod lighting model info error"},
    };
    for (const Case &c : cases) {
        vektest::ChildResult result = vektest::load_in_child("hostile.sod", c.bytes);
        EXPECT_EQ(result.exit_code, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.message << ": " << result.err;
    }
    // "hardpoints" is the first level: 255 links below it make 256 levels.
    vektest::ChildResult deepest = vektest::load_in_child("deep.sod", chain(255));
    EXPECT_EQ(deepest.exit_code, 0) << deepest.err;
}
