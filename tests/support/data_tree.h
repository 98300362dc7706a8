// A small data tree of a test's own: the root catalogue, the settings files and
// the two texture catalogue files with a "default" texture, laid out the way the
// demo data is (Windows separators in the catalogue values).
#pragma once

#include <string>

namespace vektest {

class TempDir;

struct DataTree {
    // Writes the tree under dir and makes dir the working folder, with the root
    // catalogue as the engine's current catalogue.
    explicit DataTree(const TempDir &dir, const std::string &tech_settings = "",
                      const std::string &general_settings = "frames_per_second = 30\n");
    ~DataTree();

    // A 32-bit TGA picture of the given size filled with one colour (r, g, b);
    // magenta pixels become the colour key.
    void write_picture(const std::string &relative_path, int width, int height, int r, int g, int b) const;
    // Adds a texture: its picture, its entry in the pictures file and, with a
    // definition text, its own definition file.
    void add_texture(const std::string &name, int width, int height, int r, int g, int b,
                     const std::string &definition = "") const;
    // A picture of the "other" catalogue (data/pictures/<key>.tga).
    void add_picture(const std::string &key, int width, int height, int r, int g, int b) const;
    // A model file: a cube of the given half size, textured "default", written
    // with the engine's own writer at data/models/<name>.
    void add_cube_model(const std::string &name, float half) const;
    // Appends lines to a catalogue or settings file of the tree.
    void append(const std::string &relative_path, const std::string &lines) const;

    std::string root;
    std::string previous_directory;
};

}  // namespace vektest
