// Every model format by its extension, through the model_info tool: the reader
// table sends each to its reader whatever the letter case.
#include "objects/model_builder.h"
#include "support/data_tree.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

TEST(ModelFormats, EveryExtensionReachesItsReader)
{
    vektest::TempDir dir;
    vektest::DataTree tree(dir, "objects = data\\models\\\n");
    modelfile::Model model = modelfile::sample_model();
    struct Case {
        const char *file;
        std::string bytes;
        int hardpoints;
    } cases[] = {
        {"ship.hob", modelfile::write_hob(model), 0},
        {"ship.geo", modelfile::write_geo(model), 0},
        {"ship.peo", modelfile::write_geo(model), 0},
        {"SHIP.NIF", modelfile::write_nif(model), 0},
        {"ship.sod", modelfile::write_sod(model, 1.93f, modelfile::sod_exporter_nodes(model)), 11},
        {"Ship.Mod", modelfile::write_mod(model), 3},
    };
    for (const Case &c : cases) {
        vektest::write_file(dir / (std::string("data/models/") + c.file), c.bytes);
        vektest::ChildResult result = vektest::run_child({vektest::tools_dir() + "/model_info", c.file}, dir.path());
        EXPECT_EQ(result.exit_code, 0) << c.file << result.err;
        EXPECT_NE(result.out.find("polygons: 3\n"), std::string::npos) << c.file << result.out;
        EXPECT_NE(result.out.find("hardpoints: " + std::to_string(c.hardpoints) + "\n"), std::string::npos)
            << c.file << result.out;
        EXPECT_EQ(result.err.find("Object format not understood"), std::string::npos) << c.file;
    }
}

// The builder writes what the modeller's exporters write: one mesh "m" of one
// triangle, without material (with the material "hull" for mod), has the byte
// sizes their layouts give.
TEST(ModelFormats, BuilderFilesHaveTheExportersSizes)
{
    modelfile::Model model;
    modelfile::Mesh mesh;
    mesh.name = "m";
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
    mesh.faces = {{0, 1, 2}};
    model.meshes = {mesh};
    modelfile::Model textured = model;
    textured.materials.resize(1);
    textured.materials[0].texture = "hull";
    textured.meshes[0].material = 0;
    struct Case {
        const char *what;
        size_t bytes, expected;
    } cases[] = {
        {"sod 1.8", modelfile::write_sod(model, 1.8f, modelfile::sod_exporter_nodes(model)).size(), 889},
        {"sod 1.93", modelfile::write_sod(model, 1.93f, modelfile::sod_exporter_nodes(model)).size(), 905},
        {"nif", modelfile::write_nif(model).size(), 1274},
        {"mod", modelfile::write_mod(textured).size(), 276},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bytes, c.expected) << c.what;
}
