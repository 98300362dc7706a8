// Loading model files written by a test: into the test's own data tree, or in
// a child process for the fatal roads.
#pragma once

#include "support/support.h"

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

}  // namespace vektest
