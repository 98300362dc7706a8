/*
 * Builds a small game data folder inside a temporary directory and makes the whole process use it.
 * The constructor writes the catalogues, enters the folder and names the root catalogue by a
 * relative path, so the working folder must stay put while the tree lives. The add methods write a
 * file first and then append its key to a catalogue, and append drops the file cache so that later
 * lookups see the new line. The destructor empties the engine's global lists and goes back to the
 * previous folder.
 */
#include "support/data_tree.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "support/support.h"
#include "objects/object3d.h"
#include "world/records.h"

#include <allegro.h>

#include <unistd.h>

#include <fstream>

namespace vektest {

DataTree::DataTree(const TempDir &dir, const std::string &tech_settings, const std::string &general_settings)
    : root(dir.path())
{
    install_headless_allegro();
    char cwd[1024];
    // If getcwd fails, "." is kept, and the destructor's chdir then leaves the process where it
    // is.
    previous_directory = getcwd(cwd, sizeof cwd) ? cwd : ".";
    write_file(root + "/data/default.cat",
               "text = data\\text.cat\r\ntextures = data\\textures.cat\r\nother = data\\other.cat\r\n"
               "sprites = data\\sprites.cat\r\ntypes = data\\types.cat\r\nweapons = data\\weapons.cat\r\n"
               "sound = data\\sound.cat\r\nscenes = data\\scenes.cat\r\nsaves = data\\saves.cat\r\n");
    write_file(root + "/data/text.cat", "general = data\\settings\\general.txt\r\ntech = data\\settings\\tech.txt\r\n");
    write_file(root + "/data/settings/general.txt", general_settings);
    write_file(root + "/data/settings/tech.txt", tech_settings);
    write_file(root + "/data/textures.cat", "pics = data\\textures\\pics.txt\r\ndefs = data\\textures\\defs.txt\r\n");
    write_file(root + "/data/textures/pics.txt", "# texture pictures\n");
    write_file(root + "/data/textures/defs.txt", "default = data\\textures\\default.def\n");
    write_file(root + "/data/textures/default.def", "frame_delay_length = 1\nno_frames = 1\n");
    // The root catalogue names these files, so each one exists even though it holds only a remark;
    // add_picture later fills other.cat.
    for (const char *name : {"other", "sprites", "types", "weapons", "sound", "scenes", "saves"})
        write_file(root + "/data/" + name + ".cat", "# empty\n");
    if (chdir(root.c_str()) != 0)
        std::abort();
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    // Every tree uses the same relative names, so text cached from an earlier tree could otherwise
    // be taken for this one's.
    file_cache_free_all();
    // Must follow the writes above, because it appends to pics.txt and write_file would replace
    // that line.
    add_texture("default", 8, 8, 200, 200, 200);
}

DataTree::~DataTree()
{
    sector_list.destroy_all();
    texture_list.destroy_all();
    sprite_list.destroy_all();
    weapon_list.destroy_all();
    map_event_list.destroy_all();
    entity_type_list.destroy_all();
    empty_hardpoint_list();
    file_cache_free_all();
    set_config_file("/dev/null");
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    if (chdir(previous_directory.c_str()) != 0) {
    }
}

void DataTree::write_picture(const std::string &relative_path, int width, int height, int r, int g, int b) const
{
    // relative_path needs a forward slash: "data/textures/a.tga" gives the folder "data/textures".
    make_folders(root + "/" + relative_path.substr(0, relative_path.rfind('/')));
    BITMAP *picture = create_bitmap_ex(32, width, height);
    clear_to_color(picture, makeacol32(r, g, b, 255));
    save_bitmap((root + "/" + relative_path).c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

void DataTree::add_texture(const std::string &name, int width, int height, int r, int g, int b,
                           const std::string &definition) const
{
    write_picture("data/textures/" + name + ".tga", width, height, r, g, b);
    append("data/textures/pics.txt", name + " = data\\textures\\" + name + ".tga\n");
    if (!definition.empty()) {
        write_file(root + "/data/textures/" + name + ".def", definition);
        append("data/textures/defs.txt", name + " = data\\textures\\" + name + ".def\n");
    }
}

void DataTree::add_picture(const std::string &key, int width, int height, int r, int g, int b) const
{
    write_picture("data/pictures/" + key + ".tga", width, height, r, g, b);
    append("data/other.cat", key + " = data\\pictures\\" + key + ".tga\n");
}

void DataTree::add_cube_model(const std::string &name, float half) const
{
    make_folders(root + "/data/models");
    Object3D *cube = new Object3D;
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    // Corners run counter-clockwise seen from outside, so the right-hand rule gives outward
    // normals. The six faces share the eight vertices rather than copying them.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
    for (int i = 0; i < 8; i++) {
        cube->vertices[i] = new Vertex3D;
        cube->vertices[i]->set(p[i][0] * half, p[i][1] * half, p[i][2] * half);
    }
    for (int f = 0; f < 6; f++) {
        cube->polygons[f] = new Polygon3D;
        for (int c = 0; c < 4; c++)
            cube->polygons[f]->corners[c] = cube->vertices[faces[f][c]];
    }
    cube->set_name("Cube");
    cube->save_v3d((root + "/data/models/" + name).c_str());
    cube->clear();
    delete cube;
}

void DataTree::append(const std::string &relative_path, const std::string &lines) const
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // cache is dropped.
    std::ofstream(root + "/" + relative_path, std::ios::app) << lines;
    file_cache_free_all();
}

}  // namespace vektest
