// The exporters' files loaded back by the engine, end to end: a model of five
// meshes, two textured materials and a few hundred triangles goes through
// plugin_host into a data tree of the test's own and comes back through
// model_info, whose fused mesh must hold the model's positions, triangles and
// texture co-ordinates as each format carries them. The mod file also comes
// back into the modeller through the importer.
#include "plugin_support.h"
#include "support/data_tree.h"
#include "support/model_files.h"

#include "core/catalogue.h"
#include "core/file_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace plugintest;

namespace {

const float pi = 3.14159265f;

struct Vertex {
    float x, y, z, u, v;
    float normal[3];
};

struct Mesh {
    std::string name;
    int material;  // -1: none
    std::vector<Vertex> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// Material 0 takes a Windows path, material 1 a second (alpha) texture and the
// key that makes it plain in sod. Colours are binary fractions, so a level
// times 255 lies clear of a whole number.
const char materials_text[] =
    "material !phong_steel\nambient 0.25 0.5 0.75 1\ndiffuse 1 0.625 0.125 1\nspecular 1 1 1 1\nshininess 12\n"
    "texture C:\\maps\\hull.tga\n"
    "material glass_!noalpha\nambient 0.125 0.125 0.25 1\ndiffuse 0.5 0.5 0.75 1\nemissive 0 0 0.5 1\n"
    "transparency 0.5\ntexture maps/glass.tga\nalpha maps/glass_a.tga\n";

Vertex vertex_at(float x, float y, float z, float u, float v, float nx, float ny, float nz)
{
    float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    return {x, y, z, u, v, {nx / length, ny / length, nz / length}};
}

// Adds a triangle turned so that its face normal, (b - a) x (c - b), points the
// way its corners' normals do: every surface here is closed and wound outward.
void add_outward(Mesh &mesh, int a, int b, int c)
{
    const Vertex &p = mesh.vertices[a], &q = mesh.vertices[b], &r = mesh.vertices[c];
    float e1[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, e2[3] = {r.x - q.x, r.y - q.y, r.z - q.z};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float outward = 0;
    for (int i = 0; i < 3; i++)
        outward += n[i] * (p.normal[i] + q.normal[i] + r.normal[i]);
    if (outward > 0)
        mesh.triangles.push_back({a, b, c});
    else
        mesh.triangles.push_back({a, c, b});
}

// A ring of around x tube quads about the y axis.
Mesh torus(const std::string &name, int material, float major, float minor, int around, int tube)
{
    Mesh mesh{name, material, {}, {}};
    for (int i = 0; i < around; i++)
        for (int j = 0; j < tube; j++) {
            float a = 2 * pi * i / around, b = 2 * pi * j / tube;
            float ring = major + minor * std::cos(b);
            mesh.vertices.push_back(vertex_at(ring * std::cos(a), minor * std::sin(b), ring * std::sin(a),
                                              float(i) / around, float(j) / tube, std::cos(b) * std::cos(a),
                                              std::sin(b), std::cos(b) * std::sin(a)));
        }
    for (int i = 0; i < around; i++)
        for (int j = 0; j < tube; j++) {
            int p = i * tube + j, q = ((i + 1) % around) * tube + j;
            int r = ((i + 1) % around) * tube + (j + 1) % tube, s = i * tube + (j + 1) % tube;
            add_outward(mesh, p, q, r);
            add_outward(mesh, p, r, s);
        }
    return mesh;
}

// A sphere of bands rings between two pole vertices.
Mesh sphere(const std::string &name, int material, float cx, float cy, float cz, float radius, int around, int bands)
{
    Mesh mesh{name, material, {}, {}};
    mesh.vertices.push_back(vertex_at(cx, cy + radius, cz, 0.5f, 0, 0, 1, 0));
    for (int j = 1; j < bands; j++)
        for (int i = 0; i < around; i++) {
            float a = 2 * pi * i / around, b = pi * j / bands;
            float nx = std::sin(b) * std::cos(a), ny = std::cos(b), nz = std::sin(b) * std::sin(a);
            mesh.vertices.push_back(vertex_at(cx + radius * nx, cy + radius * ny, cz + radius * nz,
                                              float(i) / around, float(j) / bands, nx, ny, nz));
        }
    mesh.vertices.push_back(vertex_at(cx, cy - radius, cz, 0.5f, 1, 0, -1, 0));
    int south = int(mesh.vertices.size()) - 1;
    auto ring = [&](int j, int i) { return 1 + (j - 1) * around + (i % around); };
    for (int i = 0; i < around; i++) {
        add_outward(mesh, 0, ring(1, i), ring(1, i + 1));
        add_outward(mesh, south, ring(bands - 1, i + 1), ring(bands - 1, i));
        for (int j = 1; j < bands - 1; j++) {
            add_outward(mesh, ring(j, i), ring(j + 1, i), ring(j + 1, i + 1));
            add_outward(mesh, ring(j, i), ring(j + 1, i + 1), ring(j, i + 1));
        }
    }
    return mesh;
}

// A box of half sizes h about a centre c.
Mesh box(const std::string &name, int material, const float c[3], const float h[3])
{
    Mesh mesh{name, material, {}, {}};
    for (int k = 0; k < 8; k++) {
        float s[3] = {k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f};
        mesh.vertices.push_back(vertex_at(c[0] + s[0] * h[0], c[1] + s[1] * h[1], c[2] + s[2] * h[2],
                                          0.125f + 0.75f * (k & 1), 0.25f + 0.5f * ((k >> 1) & 1), s[0], s[1], s[2]));
    }
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto &f : faces) {
        add_outward(mesh, f[0], f[1], f[2]);
        add_outward(mesh, f[0], f[2], f[3]);
    }
    return mesh;
}

// A wedge: a triangle swept along z.
Mesh wedge(const std::string &name, int material, float cx, float cy, float length)
{
    Mesh mesh{name, material, {}, {}};
    const float corner[3][2] = {{0, 3.5f}, {-1.25f, -1.75f}, {1.25f, -1.75f}};
    for (int end = 0; end < 2; end++)
        for (int k = 0; k < 3; k++) {
            float z = end ? length : -length;
            mesh.vertices.push_back(vertex_at(cx + corner[k][0], cy + corner[k][1], z, 0.3f * k, 0.9f * end,
                                              corner[k][0], corner[k][1] - 0.1f, z));
        }
    add_outward(mesh, 0, 1, 2);
    add_outward(mesh, 3, 4, 5);
    for (int k = 0; k < 3; k++) {
        int n = (k + 1) % 3;
        add_outward(mesh, k, n, 3 + n);
        add_outward(mesh, k, 3 + n, 3 + k);
    }
    return mesh;
}

// The hull ring with one vertex no triangle uses, the glass dome, an empty
// mesh, a pod without material, and a fin sharing the hull's material.
std::vector<Mesh> ship_meshes()
{
    Mesh hull = torus("hull", 0, 20, 6, 16, 8);
    hull.vertices.push_back(vertex_at(-0.375f, 41.5f, 2.0625f, 0.5f, 0.5f, 0, 1, 0));
    const float pod_centre[3] = {30.5f, -2.75f, 11}, pod_half[3] = {2, 1.5f, 4.25f};
    return {hull, sphere("dome", 1, 3.5f, 14.25f, -7.125f, 5, 10, 5), Mesh{"spare", 1, {}, {}},
            box("pod", -1, pod_centre, pod_half), wedge("fin", 0, -26, 3, 2.5f)};
}

// The model text of the meshes, after the two materials or without any.
std::string model_text_of(const std::vector<Mesh> &meshes, bool with_materials = true)
{
    std::string text = with_materials ? materials_text : "";
    for (const Mesh &mesh : meshes) {
        text += "mesh " + mesh.name + "\nuses " + std::to_string(mesh.material) + "\n";
        char line[200];
        for (const Vertex &v : mesh.vertices) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g %.9g %.9g\n", v.x, v.y, v.z, v.u, v.v);
            text += line;
        }
        for (const Vertex &v : mesh.vertices) {
            std::snprintf(line, sizeof line, "n %.9g %.9g %.9g\n", v.normal[0], v.normal[1], v.normal[2]);
            text += line;
        }
        for (const auto &t : mesh.triangles) {
            std::snprintf(line, sizeof line, "t %d %d %d %d %d %d\n", t[0], t[1], t[2], t[0], t[1], t[2]);
            text += line;
        }
    }
    return text;
}

// What model_info printed.
struct LoadedPolygon {
    std::vector<int> corners;
    std::vector<float> uv;
    std::array<int, 6> colours{};
    std::string light, texture;
};
struct Loaded {
    int exit_code = -1;
    std::string out;
    std::vector<std::array<float, 3>> vertices;
    std::vector<LoadedPolygon> polygons;
};

Loaded parse_model_info(const vektest::ChildResult &child)
{
    Loaded loaded;
    loaded.exit_code = child.exit_code;
    loaded.out = child.out;
    std::istringstream lines(child.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keyword, number;
        words >> keyword >> number;
        if (keyword == "vertex") {
            std::array<float, 3> p{};
            words >> p[0] >> p[1] >> p[2];
            loaded.vertices.push_back(p);
        } else if (keyword == "polygon") {
            LoadedPolygon polygon;
            std::string word;
            while (words >> word && word != "uv")
                polygon.corners.push_back(std::stoi(word));
            while (words >> word && word != "colours")
                polygon.uv.push_back(std::stof(word));
            for (int &colour : polygon.colours)
                words >> colour;
            words >> word >> polygon.light >> word;
            std::getline(words >> std::ws, polygon.texture);
            loaded.polygons.push_back(polygon);
        }
    }
    return loaded;
}

// How a format carries the model, as its exporter writes it and the engine
// reads it back.
struct FormatRule {
    const char *library, *file;
    bool reversed;             // corners written third, second, first
    bool z_mirrored;           // nif: (x, z, y) on disk, a quarter turn about x on load
    float position_slack;      // nif: that turn's cosine is not quite 0
    float uv_slack;            // mod: v is stored as 1 - v and read back as 1 - stored
    // Per material 0, material 1 and no material: the polygons' texture and
    // second texture keys, their ambient and diffuse colours.
    const char *textures[3];
    const char *lights[3];
    std::array<int, 6> colours[3];
    int hardpoints;
    std::vector<std::string> pictures;  // written by the load, under data/models/
    std::vector<std::pair<std::string, std::string>> registered;  // in the texture pictures file
};

const std::vector<std::string> derived_pictures = {"glass_l.tga", "glass_t.tga", "hull_l.tga", "hull_t.tga"};
const std::vector<std::pair<std::string, std::string>> sod_registrations = {
    {"sod_hull_l", "data/models/hull_l.tga"},
    {"sod_hull_t", "data/models/hull_t.tga"},
    {"sod_glass_l", "data/models/glass_l.tga"},
    {"sod_glass_t", "data/models/glass_t.tga"},
};

const std::array<int, 6> hull_colours = {63, 127, 191, 255, 159, 31}, glass_colours = {31, 31, 63, 127, 127, 191};
const std::array<int, 6> untouched_colours = {127, 127, 127, 127, 127, 127};

const FormatRule format_rules[] = {
    {"sodwriter", "ship.sod", true, false, 0, 0, {"sod_hull_t", "sod_glass_t", "default"},
     {"sod_hull_l", "sod_glass_l", "(none)"}, {hull_colours, glass_colours, untouched_colours}, 11,
     derived_pictures, sod_registrations},
    {"sod2writer", "ship.sod", true, false, 0, 0, {"sod_hull_t", "sod_glass_t", "default"},
     {"sod_hull_l", "sod_glass_l", "(none)"}, {hull_colours, glass_colours, untouched_colours}, 11,
     derived_pictures, sod_registrations},
    // A mesh without material is written with the default material block.
    {"nifwriter", "ship.nif", true, true, 1e-5f, 0,
     {"data/models/hull_t.tga", "data/models/glass_t.tga", "default"},
     {"data/models/hull_l.tga", "data/models/glass_l.tga", "(none)"},
     {hull_colours, glass_colours, {0, 0, 0, 255, 255, 255}}, 0, derived_pictures,
     {{"hull.tga", "data/models/hull.tga"},
      {"data/models/hull_l.tga", "data/models/hull_l.tga"},
      {"data/models/hull_t.tga", "data/models/hull_t.tga"},
      {"glass.tga", "data/models/glass.tga"}}},
    // One level per colour; a mesh without a material is written with
    // material 0. The reader derives no pictures.
    {"sfcwriter", "ship.mod", false, false, 0, 1e-6f, {"hull", "glass", "hull"}, {"(none)", "glass_a", "(none)"},
     {{{127, 127, 127, 148, 148, 148}}, {{42, 42, 42, 148, 148, 148}}, {{127, 127, 127, 148, 148, 148}}}, 0, {},
     {{"hull", "data/models/hull.tga"}, {"glass", "data/models/glass.tga"}, {"glass_a", "data/models/glass_a.tga"}}},
};

// Every file under a folder, as paths relative to it.
void list_files(const std::string &root, const std::string &relative, std::set<std::string> &files)
{
    for (const std::string &name : folder_entries(root + "/" + relative)) {
        std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status;
        if (stat((root + "/" + path).c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            list_files(root, path, files);
        else
            files.insert(path);
    }
}

std::set<std::string> files_under(const std::string &root)
{
    std::set<std::string> files;
    list_files(root, "", files);
    return files;
}

class ExportRoundTrip : public ::testing::Test {
protected:
    ExportRoundTrip() : tree(dir, "objects = data\\models\\\n")
    {
        vektest::make_folders(dir / "data/models");
        vektest::write_alpha_picture(dir / "data/models/hull.tga");
        vektest::write_alpha_picture(dir / "data/models/glass.tga");
        tree.write_picture("data/models/glass_a.tga", 2, 2, 90, 90, 90);
    }

    // Exports the meshes through the library into data/models/FILE.
    void export_model(const std::vector<Mesh> &meshes, const std::string &library, const std::string &file,
                      bool with_materials = true)
    {
        vektest::write_file(dir / "model.txt", model_text_of(meshes, with_materials));
        vektest::ChildResult child = vektest::run_child(
            {plugin_host_path(), library_path(library), "export", dir / "model.txt", dir / ("data/models/" + file)});
        EXPECT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, "result: 0\n") << child.err;
    }

    // Loads data/models/FILE with model_info and notes the files the load made.
    Loaded load(const std::string &file)
    {
        std::set<std::string> before = files_under(dir.path());
        Loaded loaded = parse_model_info(
            vektest::run_child({vektest::tools_dir() + "/model_info", "--mesh", file}, dir.path()));
        written.clear();
        for (const std::string &path : files_under(dir.path()))
            if (!before.count(path) && path != "allegro.log")
                written.insert(path);
        file_cache_free_all();
        return loaded;
    }

    vektest::TempDir dir;
    vektest::DataTree tree;
    std::set<std::string> written;
};

// The first few differences between a loaded mesh and the model as the rule
// carries it; empty when they agree.
std::string compare(const Loaded &loaded, const std::vector<Mesh> &meshes, const FormatRule &rule)
{
    std::ostringstream faults;
    int shown = 0;
    auto fault = [&](const std::string &text) {
        if (shown++ < 8)
            faults << text << "\n";
    };
    size_t base = 0, polygon = 0;
    for (const Mesh &mesh : meshes) {
        for (size_t i = 0; i < mesh.vertices.size(); i++) {
            const Vertex &v = mesh.vertices[i];
            std::array<float, 3> want = {v.x, v.y, rule.z_mirrored ? -v.z : v.z};
            if (base + i >= loaded.vertices.size()) {
                fault("vertex " + std::to_string(base + i) + " is missing");
                continue;
            }
            for (int axis = 0; axis < 3; axis++)
                if (!(std::fabs(loaded.vertices[base + i][axis] - want[axis]) <= rule.position_slack))
                    fault(mesh.name + " vertex " + std::to_string(i) + " axis " + std::to_string(axis) + ": " +
                          std::to_string(loaded.vertices[base + i][axis]) + " for " + std::to_string(want[axis]));
        }
        int kind = mesh.material < 0 ? 2 : mesh.material;
        const char *texture = rule.textures[kind], *light = rule.lights[kind];
        for (size_t t = 0; t < mesh.triangles.size(); t++, polygon++) {
            std::string where = mesh.name + " triangle " + std::to_string(t);
            if (polygon >= loaded.polygons.size()) {
                fault(where + " is missing");
                continue;
            }
            const LoadedPolygon &got = loaded.polygons[polygon];
            std::array<int, 3> corners = mesh.triangles[t];
            if (rule.reversed)
                std::swap(corners[0], corners[2]);
            std::vector<int> want;
            std::vector<float> uv;
            for (int c : corners) {
                want.push_back(int(base) + c);
                uv.push_back(mesh.vertices[size_t(c)].u);
                uv.push_back(mesh.vertices[size_t(c)].v);
            }
            if (got.corners != want)
                fault(where + ": other corners");
            if (got.uv.size() != uv.size())
                fault(where + ": other corner count");
            for (size_t k = 0; k < uv.size() && k < got.uv.size(); k++)
                if (!(std::fabs(got.uv[k] - uv[k]) <= rule.uv_slack))
                    fault(where + ": co-ordinate " + std::to_string(k) + " is " + std::to_string(got.uv[k]) +
                          " for " + std::to_string(uv[k]));
            if (got.texture != texture || got.light != light)
                fault(where + ": textures " + got.texture + " and " + got.light + " for " + texture + " and " + light);
            if (got.colours != rule.colours[kind])
                fault(where + ": other colours");
        }
        base += mesh.vertices.size();
    }
    if (loaded.vertices.size() != base)
        fault(std::to_string(loaded.vertices.size()) + " vertices for " + std::to_string(base));
    if (loaded.polygons.size() != polygon)
        fault(std::to_string(loaded.polygons.size()) + " polygons for " + std::to_string(polygon));
    return faults.str();
}

class EveryExport : public ExportRoundTrip, public ::testing::WithParamInterface<FormatRule> {};

}  // namespace

TEST_P(EveryExport, LoadsBackAsTheModel)
{
    const FormatRule &rule = GetParam();
    std::vector<Mesh> meshes = ship_meshes();
    size_t triangles = 0;
    for (const Mesh &mesh : meshes)
        triangles += mesh.triangles.size();
    export_model(meshes, rule.library, rule.file);
    Loaded loaded = load(rule.file);
    ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
    EXPECT_EQ(compare(loaded, meshes, rule), "");
    EXPECT_NE(loaded.out.find("hardpoints: " + std::to_string(rule.hardpoints) + "\n"), std::string::npos)
        << loaded.out.substr(0, 400);
    EXPECT_NE(loaded.out.find("collision triangles: " + std::to_string(triangles) + "\n"), std::string::npos);
    // Nothing of the file is stepped over, left unlinked or read out of place.
    std::string log = vektest::read_file(dir / "allegro.log");
    for (const char *trouble : {"wasn't linked", "lost a mesh", "Vertex overflow", "unknown", "invalid parameter",
                                "names material", "not read before"})
        EXPECT_EQ(log.find(trouble), std::string::npos) << trouble;

    // The light maps and opaque copies land beside the pictures found, and are
    // registered under the names the polygons use.
    std::set<std::string> pictures;
    for (const std::string &name : rule.pictures)
        pictures.insert("data/models/" + name);
    EXPECT_EQ(written, pictures);
    for (const auto &entry : rule.registered)
        EXPECT_EQ(cat_string("textures", "pics", entry.first.c_str()), entry.second) << entry.first;

    // A second load finds them and writes nothing.
    Loaded again = load(rule.file);
    EXPECT_EQ(compare(again, meshes, rule), "");
    EXPECT_TRUE(written.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryExport, ::testing::ValuesIn(format_rules),
                         [](const ::testing::TestParamInfo<FormatRule> &info) {
                             return std::string(info.param.library);
                         });

// The winding check of single-mesh files: the mod of the model turned inside
// out loads turned back, every polygon in the reverse of its file order.
TEST_F(ExportRoundTrip, TheModWindingCheckTurnsAnInsideOutModelBack)
{
    std::vector<Mesh> inside_out = ship_meshes();
    for (Mesh &mesh : inside_out)
        for (auto &t : mesh.triangles)
            std::swap(t[1], t[2]);
    export_model(inside_out, "sfcwriter", "ship.mod");
    Loaded loaded = load("ship.mod");
    ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
    FormatRule rule = format_rules[3];
    rule.reversed = true;
    EXPECT_EQ(compare(loaded, inside_out, rule), "");
}

namespace {

// One mesh without material of n vertices on a sheet, with triangles that use
// its first and last vertices.
Mesh large_mesh(int n)
{
    Mesh mesh{"large", -1, {}, {}};
    for (int i = 0; i < n; i++) {
        float column = float(i % 256), row = float(i / 256);
        mesh.vertices.push_back(vertex_at(column * 0.5f, row * 0.25f, float(i % 7), column / 256, row / 256, 0, 0, 1));
    }
    mesh.triangles = {{0, 1, 256}, {n - 1, n - 2, n - 257}, {n - 1, 0, n / 2}};
    return mesh;
}

}  // namespace

// The largest meshes the formats' count fields hold load back whole: sod's and
// nif's counts and corner indices are 16-bit (the sod reader takes them
// unsigned, as the exporters write them), and the engine reads a mod corner's
// index as signed 16-bit. The model has no material at all.
TEST_F(ExportRoundTrip, TheLargestMeshesEachFormatHoldsLoadBack)
{
    struct Case {
        int rule, vertices;
    } cases[] = {{0, 65535}, {1, 65535}, {2, 65535}, {3, 32768}};
    for (const Case &c : cases) {
        FormatRule rule = format_rules[c.rule];
        SCOPED_TRACE(rule.library);
        // The mod's polygons name material 0, which the file lacks.
        if (c.rule == 3) {
            rule.textures[2] = "default";
            rule.colours[2] = untouched_colours;
        }
        std::vector<Mesh> meshes = {large_mesh(c.vertices)};
        export_model(meshes, rule.library, rule.file, false);
        Loaded loaded = load(rule.file);
        ASSERT_EQ(loaded.exit_code, 0) << loaded.out;
        EXPECT_EQ(compare(loaded, meshes, rule), "");
    }
}

namespace {

// A modeller model read from the importer's dump.
Model model_from(const std::string &text)
{
    Model model(msModel_Create());
    std::string error;
    EXPECT_TRUE(model_text::read(model.get(), text, &error)) << error;
    return model;
}

std::string text_of(void (*get)(msMaterial *, char *, int), msMaterial *material)
{
    char text[512];
    get(material, text, sizeof text);
    return text;
}

}  // namespace

// The mod export imported back into the modeller: one material and one mesh
// per material that triangles use (meshes without one were written with
// material 0), every triangle with its corners' positions, co-ordinates and
// normals in the order written.
TEST_F(ExportRoundTrip, TheModComesBackThroughTheImporter)
{
    std::vector<Mesh> meshes = ship_meshes();
    export_model(meshes, "sfcwriter", "ship.mod");
    std::string models = dir / "data/models/";
    vektest::ChildResult child = vektest::run_child(
        {plugin_host_path(), library_path("sfcreader"), "import", models + "ship.mod", dir / "back.txt"});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "result: 0\n");
    Model back = model_from(vektest::read_file(dir / "back.txt"));

    struct Want {
        const char *name;
        float ambient, diffuse, emissive;
        std::string texture, alpha;
    } materials[] = {
        {"hull", (0.25f + 0.5f + 0.75f) / 3, (1 + 0.625f + 0.125f) / 3, 0, models + "hull.pcx", ""},
        {"glass", (0.125f + 0.125f + 0.25f) / 3, (0.5f + 0.5f + 0.75f) / 3, 0.5f / 3, models + "glass.pcx",
         models + "glass_a.pcx"},
    };
    ASSERT_EQ(msModel_GetMaterialCount(back.get()), 2);
    ASSERT_EQ(msModel_GetMeshCount(back.get()), 2);
    for (int m = 0; m < 2; m++) {
        SCOPED_TRACE(materials[m].name);
        msMaterial *material = msModel_GetMaterialAt(back.get(), m);
        EXPECT_EQ(text_of(msMaterial_GetName, material), materials[m].name);
        EXPECT_EQ(text_of(msMaterial_GetDiffuseTexture, material), materials[m].texture);
        EXPECT_EQ(text_of(msMaterial_GetAlphaTexture, material), materials[m].alpha);
        float colour[4];
        msMaterial_GetAmbient(material, colour);
        EXPECT_FLOAT_EQ(colour[0], materials[m].ambient);
        EXPECT_FLOAT_EQ(colour[3], materials[m].ambient);
        msMaterial_GetDiffuse(material, colour);
        EXPECT_FLOAT_EQ(colour[1], materials[m].diffuse);
        msMaterial_GetEmissive(material, colour);
        EXPECT_FLOAT_EQ(colour[2], materials[m].emissive);

        msMesh *mesh = msModel_GetMeshAt(back.get(), m);
        char name[64];
        msMesh_GetName(mesh, name, sizeof name);
        EXPECT_STREQ(name, materials[m].name);
        EXPECT_EQ(msMesh_GetMaterialIndex(mesh), m);

        // The model's triangles of this material, in the order written, and
        // the vertices they use.
        std::vector<std::array<const Vertex *, 3>> want;
        for (const Mesh &source : meshes)
            if (std::max(source.material, 0) == m)
                for (const auto &t : source.triangles)
                    want.push_back({&source.vertices[size_t(t[0])], &source.vertices[size_t(t[1])],
                                    &source.vertices[size_t(t[2])]});
        std::set<const Vertex *> used;
        for (const auto &t : want)
            used.insert(t.begin(), t.end());
        EXPECT_EQ(msMesh_GetVertexCount(mesh), int(used.size())) << "each vertex made once, on first use";
        ASSERT_EQ(msMesh_GetTriangleCount(mesh), int(want.size()));
        int faults = 0;
        for (size_t t = 0; t < want.size() && faults < 8; t++) {
            uint16_t corners[3], normals[3];
            msTriangle *triangle = msMesh_GetTriangleAt(mesh, int(t));
            msTriangle_GetVertexIndices(triangle, corners);
            msTriangle_GetNormalIndices(triangle, normals);
            for (int c = 0; c < 3; c++) {
                const Vertex &w = *want[t][size_t(c)];
                float p[3], uv[2], n[3];
                msVertex *vertex = msMesh_GetVertexAt(mesh, corners[c]);
                msVertex_GetVertex(vertex, p);
                msVertex_GetTexCoords(vertex, uv);
                msMesh_GetVertexNormalAt(mesh, normals[c], n);
                bool same = p[0] == w.x && p[1] == w.y && p[2] == w.z && uv[0] == w.u && std::fabs(uv[1] - w.v) < 1e-6f;
                for (int k = 0; k < 3; k++)
                    same = same && std::fabs(n[k] - w.normal[k]) < 1e-6f;
                if (!same) {
                    ADD_FAILURE() << "triangle " << t << " corner " << c << " at " << p[0] << " " << p[1] << " "
                                  << p[2] << " for " << w.x << " " << w.y << " " << w.z;
                    faults++;
                }
            }
        }
    }
}
