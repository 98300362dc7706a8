// The modeller plug-ins on a large model: 60,000 vertices and 100,000
// triangles in five meshes, and a tenth of that, through each exporter and the
// mod import back, loaded as the modeller loads them. Prints the time per
// triangle at both sizes (linear growth keeps their ratio near 1) beside two
// peers run on the same mesh: writing the same bytes in one call, and assimp
// converting the mesh from binary PLY to binary STL as a whole process.
#include "plugins/platform/msModelLib.h"
#include "plugins/platform/plugin_dialogs.h"
#include "plugins/platform/plugin_interface.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Loads five plug-in libraries, runs each on a small and a full-size grid model, and judges how
// the time per triangle grows. All of them work on one shared model, which is emptied and rebuilt
// before each export. The importer reads the files that the mod exporter wrote earlier in the same
// loop, so the order of the plug-in table matters. The byte count of the nif export then sets the
// size of the plain-write peer, and a PLY file of the same mesh feeds assimp.
const int meshes = 5;
const int runs = 5;

// The triangle count cuts the grid short and must not exceed 2 * (columns - 1) * (rows - 1).
struct Size {
    const char *name;
    int columns, rows;       // each mesh is a grid of columns x rows vertices
    int triangles_per_mesh;
};

// The small grid has 39 x 29 cells, room for 2,262 triangles, of which 2,000 are made; the full
// one has room for 23,562 and makes 20,000. With five meshes that gives 10,000 and 100,000
// triangles.
const Size sizes[] = {
    {"1/10", 40, 30, 2000},
    {"full", 120, 100, 20000},
};

// library is the file name without its ending, and also serves as the extension of the exported
// file. object is made by the library and deleted at the end of main.
struct Plugin {
    const char *library;
    const char *what;
    HostPlugIn *object;
};

// The model: per mesh a wavy grid with its material, vertex normals and the
// grid's cells as triangles, the first triangles_per_mesh of them.
void build_model(msModel *model, const Size &size)
{
    // Empties the model but keeps the handle usable, so repeated runs do not pile up meshes.
    msModel_Destroy(model);
    for (int m = 0; m < meshes; m++) {
        msMaterial *material = msModel_GetMaterialAt(model, msModel_AddMaterial(model));
        std::string name = "hull" + std::to_string(m) + "_!noalpha";
        msMaterial_SetName(material, name.c_str());
        std::string texture = "C:\\ships\\textures\\hull" + std::to_string(m) + ".tga";
        msMaterial_SetDiffuseTexture(material, texture.c_str());
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        msMaterial_SetAmbient(material, grey);
        msMaterial_SetDiffuse(material, grey);

        msMesh *mesh = msModel_GetMeshAt(model, msModel_AddMesh(model));
        msMesh_SetName(mesh, ("part" + std::to_string(m)).c_str());
        // One material is added per mesh, starting from an empty model, so material m belongs to
        // mesh m.
        msMesh_SetMaterialIndex(mesh, m);
        for (int r = 0; r < size.rows; r++)
            for (int c = 0; c < size.columns; c++) {
                msVertex *vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
                // Adding m shifts each mesh by one unit, so the five sheets do not lie on top of
                // each other.
                const float p[3] = {float(c), float(r), std::sin(c * 0.1f) + std::cos(r * 0.1f) + m};
                const float uv[2] = {float(c) / size.columns, float(r) / size.rows};
                msVertex_SetVertex(vertex, p);
                msVertex_SetTexCoords(vertex, uv);
                // One normal is added with each vertex, so both have the same index. The triangles
                // below rely on this when they use one set of indices for both.
                int n = msMesh_AddVertexNormal(mesh);
                const float normal[3] = {0, 0, 1};
                msMesh_SetVertexNormalAt(mesh, n, normal);
            }
        int made = 0;
        for (int r = 0; r + 1 < size.rows && made < size.triangles_per_mesh; r++)
            for (int c = 0; c + 1 < size.columns && made < size.triangles_per_mesh; c++) {
                // The largest index in the full grid is 11,999, well inside 16 bits.
                uint16_t a = uint16_t(r * size.columns + c), b = uint16_t(a + 1);
                uint16_t d = uint16_t(a + size.columns), e = uint16_t(d + 1);
                // Splits the cell along the diagonal from a to e. In the small grid the first cell
                // gives 0, 1, 41 and 0, 41, 40.
                const uint16_t cells[2][3] = {{a, b, e}, {a, e, d}};
                for (int t = 0; t < 2 && made < size.triangles_per_mesh; t++, made++) {
                    msTriangle *triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
                    msTriangle_SetVertexIndices(triangle, cells[t]);
                    msTriangle_SetNormalIndices(triangle, cells[t]);
                }
            }
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Opening at the end makes the read position equal to the size; a file that cannot be opened gives
// -1.
long file_size(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? long(in.tellg()) : -1;
}

// One export (the model built afresh, not timed) or one import, in seconds.
double time_plugin(const Plugin &plugin, msModel *model, const Size &size, const std::string &path)
{
    if (plugin.object->kind() == plugin_kind_export)
        build_model(model, size);
    // execute takes no path, so the answer to the plug-in's file dialog has to be set before the
    // call.
    plugin_dialogs_answer(path.c_str());
    auto start = std::chrono::steady_clock::now();
    int result = plugin.object->execute(model);
    double seconds = seconds_since(start);
    // Any result but 0 ends the whole benchmark, since a failed run would give a meaningless time.
    if (result != 0) {
        std::fprintf(stderr, "%s failed on %s\n", plugin.library, path.c_str());
        std::exit(1);
    }
    return seconds;
}

// The buffer is filled before the clock starts, so only opening, writing and closing the file are
// timed.
double write_floor(const std::string &path, long bytes)
{
    std::vector<char> data(size_t(bytes), 'x');
    auto start = std::chrono::steady_clock::now();
    FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
    return seconds_since(start);
}

// The model's geometry as one binary PLY for the peer.
void write_ply(const std::string &path, const Size &size)
{
    msModel *model = msModel_Create();
    build_model(model, size);
    std::vector<float> vertices;
    std::vector<uint32_t> faces;
    // Triangle indices start at 0 in each mesh, while the PLY has one vertex list. In the full
    // model the second mesh starts at 12,000, so its vertex 5 becomes 12,005.
    uint32_t first = 0;
    for (int m = 0; m < msModel_GetMeshCount(model); m++) {
        msMesh *mesh = msModel_GetMeshAt(model, m);
        for (int v = 0; v < msMesh_GetVertexCount(mesh); v++) {
            float p[3];
            msVertex_GetVertex(msMesh_GetVertexAt(mesh, v), p);
            vertices.insert(vertices.end(), p, p + 3);
        }
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); t++) {
            uint16_t c[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), c);
            faces.insert(faces.end(), {first + c[0], first + c[1], first + c[2]});
        }
        first += uint32_t(msMesh_GetVertexCount(mesh));
    }
    msModel_Free(model);
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << vertices.size() / 3
        << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << faces.size() / 3
        << "\nproperty list uchar uint vertex_indices\nend_header\n";
    // The floats go out as they lie in memory, which matches the header on a little-endian host.
    out.write(reinterpret_cast<const char *>(vertices.data()), std::streamsize(vertices.size() * 4));
    for (size_t f = 0; f < faces.size(); f += 3) {
        // A face record is one count byte and three 32-bit indices, 13 bytes in all.
        out.put(3);
        out.write(reinterpret_cast<const char *>(&faces[f]), 12);
    }
}

// Wall time of a whole process with its output thrown away, or -1 if it fails; a program that is
// not found exits with 127 and so also gives -1.
double run_seconds(const std::vector<std::string> &argv)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = seconds_since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main()
{
    char folder_template[] = "/tmp/bench_plugins_XXXXXX";
    if (!mkdtemp(folder_template))
        return 1;
    std::string folder = folder_template;
    Plugin plugins[] = {
        {"sodwriter", "sod 1.8 export", nullptr}, {"sod2writer", "sod 1.93 export", nullptr},
        {"nifwriter", "nif export", nullptr},     {"sfcwriter", "mod export", nullptr},
        {"sfcreader", "mod import", nullptr},
    };
    for (Plugin &plugin : plugins) {
        std::string path = std::string(VEK_PLUGIN_DIR) + "/" + plugin.library + ".so";
        // RTLD_LOCAL keeps the libraries apart although each is asked for the same creation
        // symbol. The handles are not closed, because the objects' code has to stay loaded until
        // they are deleted.
        void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = library ? reinterpret_cast<CreatePlugInFunction>(dlsym(library, PLUGIN_CREATE_SYMBOL)) : nullptr;
        plugin.object = create ? create() : nullptr;
        if (!plugin.object) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
    }

    msModel *model = msModel_Create();
    std::printf("model: %d meshes; 1/10: %d vertices, %d triangles; full: %d vertices, %d triangles; median of %d runs\n",
                meshes, meshes * sizes[0].columns * sizes[0].rows, meshes * sizes[0].triangles_per_mesh,
                meshes * sizes[1].columns * sizes[1].rows, meshes * sizes[1].triangles_per_mesh, runs);
    std::printf("%-16s %12s %12s %10s %12s %9s %8s\n", "", "ns/tri 1/10", "ns/tri full", "full/1/10", "full s", "bytes",
                "goal");
    bool all_good = true;
    long nif_bytes = 0;
    for (const Plugin &plugin : plugins) {
        double per_triangle[2], full_seconds = 0;
        long bytes = 0;
        for (int s = 0; s < 2; s++) {
            const Size &size = sizes[s];
            std::string mod_path = folder + "/model-" + std::to_string(s) + ".mod";
            std::string path = plugin.object->kind() == plugin_kind_import
                                   ? mod_path
                                   : folder + "/model-" + std::to_string(s) + "." + plugin.library;
            // The mod exporter writes to the name the importer will read, one file for each model
            // size.
            if (plugin.object->kind() == plugin_kind_export && std::string(plugin.library) == "sfcwriter")
                path = mod_path;
            std::vector<double> times;
            for (int r = 0; r < runs; r++)
                times.push_back(time_plugin(plugin, model, size, path));
            double seconds = median(times);
            // Nanoseconds for one triangle: 0.02 s on the full model is 0.02 * 1e9 / 100,000 =
            // 200.
            per_triangle[s] = seconds * 1e9 / (meshes * size.triangles_per_mesh);
            if (s == 1) {
                full_seconds = seconds;
                // For the importer this is the size of the file it read, not of anything written.
                bytes = file_size(path);
            }
        }
        if (std::string(plugin.library) == "nifwriter")
            nif_bytes = bytes;
        double ratio = per_triangle[1] / per_triangle[0];
        // Growth from 150 to 210 ns is a ratio of 1.4 and passes; 240 ns would be 1.6 and miss.
        // The 0.2 s limit applies to exports only.
        bool good = ratio <= 1.5 && (plugin.object->kind() == plugin_kind_import || full_seconds < 0.2);
        all_good = all_good && good;
        std::printf("%-16s %12.1f %12.1f %10.2f %12.4f %9ld %8s\n", plugin.what, per_triangle[0], per_triangle[1], ratio,
                    full_seconds, bytes, good ? "met" : "MISSED");
    }

    // Peers on the full model.
    const int full_triangles = meshes * sizes[1].triangles_per_mesh;
    // Writes as many bytes as the full-size nif export, which gives a lower mark for the time
    // spent on output alone.
    double floor = write_floor(folder + "/floor.bin", nif_bytes);
    std::printf("%-16s %12s %12.1f %10s %12.4f %9ld\n", "peer: one write", "", floor * 1e9 / full_triangles, "", floor,
                nif_bytes);
    write_ply(folder + "/model.ply", sizes[1]);
    std::vector<double> assimp_times;
    for (int r = 0; r < 3; r++)
        assimp_times.push_back(run_seconds({"assimp", "export", folder + "/model.ply", folder + "/model.stl", "-fstlb"}));
    // Failed runs count as -1 and sort first, so at least two of the three must succeed for a
    // positive median.
    double assimp = median(assimp_times);
    if (assimp > 0)
        std::printf("%-16s %12s %12.1f %10s %12.4f %9ld\n", "peer: assimp", "", assimp * 1e9 / full_triangles, "",
                    assimp, file_size(folder + "/model.stl"));
    else
        std::printf("peer: assimp is not installed (assimp-utils)\n");
    std::printf("goal: time per triangle within 1.5 times from 1/10 to full size, every export under 0.2 s: %s\n",
                all_good ? "met" : "MISSED");

    for (Plugin &plugin : plugins)
        delete plugin.object;
    msModel_Free(model);
    std::string command = "rm -rf '" + folder + "'";
    // The exit code tells whether the folder was removed; a missed goal shows only in the printed
    // text.
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
