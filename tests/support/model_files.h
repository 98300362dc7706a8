// What the model format tests share: binary files built field by field, the
// real sample models of the Debian packages and the peer tool's reading of a
// file, loads into a test's own data tree, and loads that are expected to end
// the program.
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

// A 4 x 2 picture (red 200, green 100, blue 50) whose alpha falls from 255 by
// 85 a column: a texture with alpha to derive light maps from.
void write_alpha_picture(const std::string &path);

// A file's modification time in nanoseconds, -1 when it is missing.
int64_t modified_ns(const std::string &path);

// A binary file written field by field, little-endian unless named _be.
struct Bytes {
    std::string data;
    Bytes &u8(uint8_t v);
    Bytes &u16(uint16_t v);
    Bytes &u32(uint32_t v);
    Bytes &i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    Bytes &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Bytes &f32(float v);
    Bytes &u16_be(uint16_t v);
    Bytes &u32_be(uint32_t v);
    Bytes &i16_be(int16_t v) { return u16_be(static_cast<uint16_t>(v)); }
    Bytes &f32_be(float v);
    Bytes &text(const std::string &t);          // the bytes, no terminator
    Bytes &field(const std::string &t, size_t size);  // zero-filled to size
    Bytes &zeros(size_t count);
    Bytes &append(const Bytes &other);
    size_t size() const { return data.size(); }
    void put_u32(size_t offset, uint32_t v);    // overwrites four bytes
};

// The folder of the sample models of the assimp-testmodels package, or empty.
std::string assimp_models();
// An OpenArena archive (baseoa/NAME) of the openarena packages, or empty.
std::string openarena_archive(const std::string &name);
// Extracts members of a zip archive into folder; false when it cannot.
bool extract_members(const std::string &archive, const std::string &members, const std::string &folder);
// A one-member zip archive (as the peer tool reads level files only inside one).
bool archive_file(const std::string &file, const std::string &member, const std::string &archive);

// What `assimp info FILE` (raw import, no post-processing) says of a file.
struct PeerFigures {
    bool read = false;
    int meshes = 0, vertices = 0, faces = 0;
    float lowest[3] = {0, 0, 0}, highest[3] = {0, 0, 0};  // the corners of its bounds
};
PeerFigures assimp_info(const std::string &path);
// Whether the peer tool (assimp-utils) is installed.
bool have_assimp();

// Loads data/models/NAME (written with bytes) in a forked child under a data
// tree of its own whose tech settings are given: for the fatal roads.
ChildResult load_in_child(const std::string &name, const std::string &bytes, const std::string &tech = "");

// Expects loading data/models/NAME (written with bytes) to end the program with
// exit code 1 and message on standard error.
void expect_load_ends(const std::string &name, const std::string &bytes, const std::string &message);

// A test with a data tree of its own whose objects folder is data/models:
// model files written there are loaded through the whole load road.
class ModelFileTest : public ::testing::Test {
protected:
    explicit ModelFileTest(const std::string &tech = "");
    LoadedModel load(const std::string &file, const std::string &bytes) { return load_model(dir, file, bytes); }
    std::string log() const;  // the trace log so far
    void TearDown() override;
    TempDir dir;
    DataTree tree;
};

// A real model file loaded under a data tree of its own, cleared when it goes.
struct RealModel {
    explicit RealModel(const std::string &path);
    ~RealModel();
    TempDir dir;
    DataTree tree;
    LoadedModel object;
};

}  // namespace vektest
