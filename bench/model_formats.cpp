// Loading one mesh near the table limits (123 x 123 vertices, 29,768 triangles)
// from a builder-made file of each format (hob, geo, nif, sod, mod), beside the
// v3d load of the same mesh in the same run: the median time per polygon of
// the reader alone and of the whole load road (collision model included), and
// each format's ratio to v3d.
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "objects/model_builder.h"
#include "objects/object3d.h"
#include "objects/texture.h"

#include <allegro.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 122 x 122 quads of two triangles make 29,768. A side of 124 would make 30,258, too many for the
// polygon table.
const int side = 123;
// Odd, so that the median is a real middle sample: index 3 of the 7 sorted times.
const int runs = 7;

// The temporary stream closes at the end of the statement, so the bytes are written out before a
// reader opens the file. Binary mode keeps them unchanged.
void write(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes the small data tree the engine looks names up in: default.cat names textures.cat and
// text.cat, and these name the settings and texture lists. The folders have to exist first, since
// write doesn't report a failed open.
void write_tree(const std::string &folder)
{
    std::string command = "mkdir -p '" + folder + "/data/textures' '" + folder + "/data/settings'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    write(folder + "/data/default.cat", "textures = data\\textures.cat\ntext = data\\text.cat\n");
    write(folder + "/data/text.cat", "tech = data\\settings\\tech.txt\n");
    write(folder + "/data/settings/tech.txt", "objects = data\\\n");
    write(folder + "/data/textures.cat", "pics = data\\textures\\pics.txt\ndefs = data\\textures\\defs.txt\n");
    write(folder + "/data/textures/pics.txt", "default = data\\textures\\default.tga\n");
    write(folder + "/data/textures/defs.txt", "\n");
    BITMAP *picture = create_bitmap_ex(32, 8, 8);
    clear_to_color(picture, makeacol32(128, 128, 128, 200));
    save_bitmap((folder + "/data/textures/default.tga").c_str(), picture, nullptr);
    // The same picture is stored twice: once where pics.txt lists it as default, and once beside
    // the models under the name their material uses.
    save_bitmap((folder + "/data/sheet.tga").c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

// Fills an Object3D from the first mesh and lets the engine's own save_v3d write it. Vertices come
// before polygons because corners are pointers to them.
void write_v3d(const modelfile::Model &model, const std::string &path)
{
    const modelfile::Mesh &mesh = model.meshes[0];
    Object3D *object = new Object3D;
    Texture *texture = get_texture("default");
    for (size_t i = 0; i < mesh.vertices.size(); i++) {
        object->vertices[i] = new Vertex3D;
        object->vertices[i]->set(mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z);
    }
    for (size_t p = 0; p < mesh.faces.size(); p++) {
        Polygon3D *polygon = new Polygon3D;
        for (int c = 0; c < 3; c++) {
            int v = mesh.faces[p][c];
            polygon->corners[c] = object->vertices[v];
            // The source keeps one uv pair for each vertex, the polygon one for each corner, so a
            // shared vertex has its pair copied into every triangle that uses it.
            polygon->u[c] = mesh.uvs[v][0];
            polygon->v[c] = mesh.uvs[v][1];
        }
        polygon->texture = texture;
        object->polygons[p] = polygon;
    }
    object->save_v3d(path.c_str());
    object->clear();
    delete object;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; an
// even count would give the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One of the two member pointers is set and the other null: mesh for readers that fill an
// Object3D, scene for those that fill a SceneNode. time_format tests mesh and otherwise calls
// scene without a check.
struct Format {
    const char *extension;
    void (Object3D::*mesh)(const char *);
    void (SceneNode::*scene)(const char *);
};

// The reader alone, then the whole load road; returns the polygons loaded.
int time_format(const Format &format, double &reader, double &road)
{
    std::string path = std::string("data/sheet.") + format.extension;
    std::vector<double> alone, whole;
    int polygons = 0;
    for (int i = 0; i < runs; i++) {
        auto start = std::chrono::steady_clock::now();
        if (format.mesh) {
            Object3D *object = new Object3D;
            (object->*format.mesh)(path.c_str());
            // The sample is taken before clear and delete, so tearing the object down isn't
            // counted; creating it is.
            alone.push_back(seconds_since(start));
            object->clear();
            delete object;
        } else {
            SceneNode *root = new SceneNode;
            (root->*format.scene)(path.c_str());
            alone.push_back(seconds_since(start));
            delete root;
        }
        // Here the object is made before the clock starts, so the sample covers load alone.
        Object3D *object = new Object3D;
        start = std::chrono::steady_clock::now();
        object->load(path.c_str());
        whole.push_back(seconds_since(start));
        // Must be read before clear empties the object. The readers return no count, so this one
        // divides both medians.
        polygons = object->polygon_count();
        object->clear();
        delete object;
    }
    reader = median(alone) / polygons;
    road = median(whole) / polygons;
    return polygons;
}

}  // namespace

int main()
{
    // No display is needed: the run uses only pictures in memory, and the library must be up
    // before write_tree creates one.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vekbench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    write_tree(folder);
    if (chdir(folder.c_str()) != 0)
        return 1;
    // The catalogue path is relative, so this follows chdir, and it precedes write_v3d, which
    // already asks for the default texture.
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    file_cache_reset();

    modelfile::Model model = modelfile::sheet_model(side, side, "sheet");
    model.materials[0].texture = "sheet";
    write_v3d(model, "data/sheet.v3d");
    write("data/sheet.hob", modelfile::write_hob(model));
    write("data/sheet.geo", modelfile::write_geo(model));
    write("data/sheet.sod", modelfile::write_sod(model, 1.93f, modelfile::sod_exporter_nodes(model)));
    write("data/sheet.mod", modelfile::write_mod(model));
    // A copy, so the file extension goes into the nif's texture name only and the shared model
    // keeps the plain one.
    modelfile::Model nif_model = model;
    nif_model.materials[0].texture = "sheet.tga";
    write("data/sheet.nif", modelfile::write_nif(nif_model));
    std::printf("mesh: %zu vertices, %d triangles; median of %d loads\n", model.meshes[0].vertices.size(),
                model.face_count(), runs);

    // v3d has to stay first: the printing loop takes its times as the base for each later ratio.
    const Format formats[] = {
        {"v3d", &Object3D::load_v3d, nullptr}, {"hob", &Object3D::load_hob, nullptr},
        {"geo", &Object3D::load_geo, nullptr}, {"nif", nullptr, &SceneNode::load_nif},
        {"sod", nullptr, &SceneNode::load_sod}, {"mod", &Object3D::load_mod, nullptr},
    };
    // One pass first, so every format meets warm caches and a settled heap.
    for (const Format &format : formats) {
        double reader = 0, road = 0;
        time_format(format, reader, road);
    }
    double v3d_reader = 0, v3d_road = 0;
    std::printf("format  polygons  reader ns/polygon  (x v3d)  load road ns/polygon  (x v3d)\n");
    for (const Format &format : formats) {
        double reader = 0, road = 0;
        int polygons = time_format(format, reader, road);
        // Set before the row is printed, so v3d shows 1.00 against itself. In any other position
        // the rows ahead of it would divide by zero.
        if (format.mesh == &Object3D::load_v3d)
            v3d_reader = reader, v3d_road = road;
        std::printf("%-6s  %8d  %17.1f  %7.2f  %20.1f  %7.2f\n", format.extension, polygons, reader * 1e9,
                    reader / v3d_reader, road * 1e9, road / v3d_road);
    }
    texture_list.destroy_all();  // before the library's own end frees what the pictures need
    // Only the presence of the variable counts; even an empty value keeps the files.
    if (std::getenv("VEK_BENCH_KEEP")) {
        std::printf("files kept in %s\n", folder.c_str());
        return 0;
    }
    // The folder name is absolute, so the command finds it although the process still stands
    // inside. A failed removal makes the exit code 1.
    std::string clean = "rm -rf '" + folder + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
