// Loading model files written by a test: into the test's own data tree, or in
// a child process for the fatal roads.
#pragma once

#include "support/data_tree.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

class Object3D;

namespace vektest {

struct ModelDeleter {
    void operator()(Object3D *object) const;  // clears the geometry, then deletes
};
using LoadedModel = std::unique_ptr<Object3D, ModelDeleter>;

// Writes bytes as data/models/<name> under dir (the working folder of a data
// tree whose objects folder is data\models\) and loads it through the load road.
LoadedModel load_model(const TempDir &dir, const std::string &name, const std::string &bytes);

// The same in a forked child with a data tree of its own (its tech settings
// given); the exit code and standard error tell a fatal end.
ChildResult load_model_in_child(const std::string &name, const std::string &bytes,
                                const std::string &tech_settings = "objects = data\\models\\\n");

// The trace log of the data tree in dir.
std::string trace_log(const TempDir &dir);

// A 4 x 2 picture (red 200, green 100, blue 50) whose alpha falls from 255 by
// 85 a column: a texture with alpha to derive light maps from.
void write_alpha_picture(const std::string &path);

// A file's modification time in nanoseconds, -1 when it is missing.
int64_t modified_ns(const std::string &path);

// A data tree whose objects folder is data\models\, for one model format's tests.
class ModelTreeTest : public ::testing::Test {
protected:
    explicit ModelTreeTest(const std::string &settings = "objects = data\\models\\\n");
    void TearDown() override;
    LoadedModel load(const std::string &name, const std::string &bytes) { return load_model(dir, name, bytes); }
    std::string log() { return trace_log(dir); }
    TempDir dir;
    DataTree tree;
};

}  // namespace vektest
