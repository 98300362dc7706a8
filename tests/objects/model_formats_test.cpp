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
