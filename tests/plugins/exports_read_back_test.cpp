// What the sod, nif and mod exporters write, read back by the engine's own
// readers: the same triangles, texture co-ordinates and colours, each format
// with its own axis and corner-order rules, and lock-in states that describe
// the exported file.
#include "plugin_support.h"

#include "objects/lock_in_state.h"
#include "objects/object3d.h"
#include "objects/texture.h"
#include "support/model_files.h"

#include <string>

using namespace plugintest;

namespace {

const char two_meshes[] =
    "material hullmat\n"
    "ambient 0.2 0.4 0.6 1\ndiffuse 1 0.5 0 1\n"
    "texture C:\\art\\hull.tga\n"
    "mesh square\nuses 0\n"
    "v 0 0 0 0 0\nv 2 0 0 1 0\nv 2 2 0 1 1\nv 0 2 0 0 1\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\nt 0 2 3 0 0 0\n"
    "mesh tri\nuses 0\n"
    "v 0 0 5 0 0\nv 1 0 5 0.25 0\nv 0 1 5 0 0.75\n"
    "n 0 0 1\n"
    "t 0 1 2 0 0 0\n";

// The modeller's triangles in mesh order: each corner's x, y, z, u, v.
const float modeller[3][3][5] = {
    {{0, 0, 0, 0, 0}, {2, 0, 0, 1, 0}, {2, 2, 0, 1, 1}},
    {{0, 0, 0, 0, 0}, {2, 2, 0, 1, 1}, {0, 2, 0, 0, 1}},
    {{0, 0, 5, 0, 0}, {1, 0, 5, 0.25f, 0}, {0, 1, 5, 0, 0.75f}},
};

using ExportReadBack = vektest::ModelFileTest;

}  // namespace

TEST_F(ExportReadBack, EveryExporterFileLoadsAsTheModellerHeldIt)
{
    tree.write_picture("data/models/hull.tga", 2, 2, 10, 20, 30);
    struct Case {
        const char *plugin, *file;
        bool reversed;     // corners written from the last to the first
        float z_sign;      // the nif exporter's axis swap and the reader's quarter turn mirror z
        int hardpoints;
        uint8_t ambient, diffuse_green;
        const char *texture;
    } cases[] = {
        {"sodwriter", "ship.sod", true, 1, 11, 51, 127, "sod_hull_t"},
        {"sod2writer", "ship.sod", true, 1, 11, 51, 127, "sod_hull_t"},
        {"nifwriter", "ship.nif", true, -1, 0, 51, 127, "data/models/hull_t.tga"},
        {"sfcwriter", "ship.mod", false, 1, 0, 102, 127, "hull"},
    };
    for (const Case &c : cases) {
        std::string bytes = export_bytes(c.plugin, two_meshes);
        ASSERT_FALSE(bytes.empty()) << c.plugin;
        vektest::LoadedModel object = load(c.file, bytes);
        ASSERT_EQ(object->polygon_count(), 3) << c.plugin;
        EXPECT_EQ(object->vertex_count(), 7) << c.plugin;
        EXPECT_EQ(hardpoint_count(), c.hardpoints) << c.plugin;
        for (int p = 0; p < 3; p++) {
            const Polygon3D &polygon = *object->polygons[p];
            EXPECT_STREQ(polygon.texture->get_key(), c.texture) << c.plugin;
            EXPECT_EQ(polygon.ambient.red, c.ambient) << c.plugin;
            EXPECT_EQ(polygon.diffuse.green, c.diffuse_green) << c.plugin;
            for (int k = 0; k < 3; k++) {
                const float *want = modeller[p][c.reversed ? 2 - k : k];
                EXPECT_NEAR(polygon.corners[k]->x, want[0], 1e-5) << c.plugin << " polygon " << p << " corner " << k;
                EXPECT_NEAR(polygon.corners[k]->y, want[1], 1e-5) << c.plugin << " polygon " << p << " corner " << k;
                EXPECT_NEAR(polygon.corners[k]->z, c.z_sign * want[2], 1e-5) << c.plugin << " polygon " << p;
                EXPECT_FLOAT_EQ(polygon.u[k], want[3]) << c.plugin << " polygon " << p << " corner " << k;
                EXPECT_FLOAT_EQ(polygon.v[k], want[4]) << c.plugin << " polygon " << p << " corner " << k;
            }
        }
        if (c.hardpoints) {
            EXPECT_STREQ(hardpoint_list[0]->name, "root") << c.plugin;
        }
    }

    // The lock-in states describe the files last read, and allow their rewrite.
    EXPECT_STREQ(sod_lock_in_state.refusal, "");
    EXPECT_EQ(sod_lock_in_state.mesh_node_offsets[0], 2);
    EXPECT_STREQ(sod_lock_in_state.mesh_node_names[1], "tri");
    EXPECT_STREQ(mod_lock_in_state.refusal, "");
    // MDLS 8 + 36, then the string table's tag; "hull" and its padding.
    EXPECT_EQ(mod_lock_in_state.strs_offset, 48);
    EXPECT_EQ(mod_lock_in_state.strs_length, 12);
    EXPECT_EQ(mod_lock_in_state.pnts_offset, 48 + 12 + 36 + 4);
    EXPECT_EQ(mod_lock_in_state.pnts_length, 4);
    ASSERT_EQ(mod_lock_in_state.texture_ref_count, 1);
    EXPECT_STREQ(mod_lock_in_state.texture_ref_names[0], "hull");
}
