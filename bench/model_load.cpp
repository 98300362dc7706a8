// Loading large model files through the whole load road, each timed as a whole
// process beside assimp reading the same file (or, for v3d, which it does not
// know, the same mesh as OBJ) in the same run; the load is also timed inside
// the process, with the collision-tree build apart from the reading and fusing.
//   bench_model_load              make and find the files in a temporary folder and compare
//   bench_model_load --load F     load F once (the timed child)
//   bench_model_load --phases F   load F once and print its times inside the process
// The synthetic files hold a wavy sheet at the table limits (89,999 vertices,
// 29,999 polygons; ms3d and 3ds as triangles); the real ones come from the
// OpenArena and assimp sample packages when they are installed.
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "objects/object3d.h"
#include "platform/collision.h"
#include "world/records.h"

#include <allegro.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Run without a child option, main writes its sample files into a temporary folder and then starts
// this same program again and again as a child, in turn with assimp. A child loads one file and
// ends through _Exit, so it does not reach the comparison code. The parent times a child from
// outside, and reads the --phases figures from the child's standard output as one line of four
// numbers. Medians of seven rounds go into the printed table. The sample writers share the grid
// and the wave function, so the formats describe the same kind of surface.
const int columns = 300, rows = 300;  // a 300 x 300 grid of vertices: 89,999 with one taken off

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Gives the wall time from before the fork until the child has been reaped, so process start and
// exit count as well. Returns -1 when the pipe cannot be made, or when the child is killed or ends
// with a code other than 0.
double run_seconds(const std::vector<std::string> &argv, const std::string &folder, std::string *output = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        // The child moves into the folder before exec, so relative file names in argv are resolved
        // there. The exit codes 126 and 127 both reach the caller as -1.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", 1);
        // The child's standard output goes into the pipe only when the caller wants it; its error
        // output is thrown away in both cases.
        dup2(output ? out[1] : null, 1);
        dup2(null, 2);
        close(out[0]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent has to give up its own write end, or the read loop below would never see the end
    // of the pipe.
    close(out[1]);
    char buffer[4096];
    // Reads until the child's side is closed, even when the text is not kept. Draining before
    // waitpid also keeps a child with much output from blocking on a full pipe.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        if (output)
            output->append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Takes a copy so that the caller's order stays as it was. The list must not be empty; of seven
// values it gives the fourth smallest, index 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Object3D *load_engine(const char *path)
{
    // SYSTEM_NONE starts Allegro without a window system, so the child also runs on a machine with
    // no display.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    file_cache_reset();
    Object3D *object = new Object3D;
    object->load(path);
    return object;
}

int load_once(const char *path)
{
    Object3D *object = load_engine(path);
    // A file that yields no polygons ends with code 3, which run_seconds turns into -1. _Exit
    // skips destructors and exit handlers, so tearing the object down is not part of the measured
    // time.
    std::_Exit(object->polygon_count() > 0 ? 0 : 3);
}

// The same collision model the load road builds, timed on its own.
double collision_seconds(const Object3D &object)
{
    double start = now();
    CollisionModel3D *model = newCollisionModel3D(false);
    // The polygon table is filled from the front, so the first null entry ends it.
    for (int i = 0; i < max_object_polygons && object.polygons[i]; i++)
        add_collision_triangles(model, *object.polygons[i]);
    // finalize belongs to the timed build, while the delete comes after the clock has been read.
    model->finalize();
    double seconds = now() - start;
    delete model;
    return seconds;
}

int phases_once(const char *path)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    file_cache_reset();
    // A first load warms the process up (its memory, the file's pages), as
    // every load but a game's first finds it.
    Object3D *object = new Object3D;
    object->load(path);
    object->clear();
    // The clock starts after clear, so throwing away the warm-up load is not counted.
    double start = now();
    object->load(path);
    double whole = now() - start;
    // The tree is built a second time from the loaded object. The load already contains one such
    // build, which is why main subtracts this figure from the whole.
    double collision = collision_seconds(*object);
    // The order and number of these fields must match the sscanf in main, which accepts the line
    // only when all four are read.
    std::printf("%f %f %d %d\n", whole, collision, object->vertex_count(), object->polygon_count());
    // _Exit does not flush stdio buffers, so without this the line could be lost on its way into
    // the pipe.
    std::fflush(stdout);
    std::_Exit(0);
}

// Lays out a small data folder as a chain: default.cat names textures.cat, that names pics.txt,
// and that names the one picture, default.tga. The children run with this folder as their working
// directory.
void write_tree(const std::string &folder)
{
    std::string command = "mkdir -p '" + folder + "/data/textures'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    std::ofstream(folder + "/data/default.cat") << "textures = data\\textures.cat\n";
    std::ofstream(folder + "/data/textures.cat") << "pics = data\\textures\\pics.txt\ndefs = data\\textures\\defs.txt\n";
    std::ofstream(folder + "/data/textures/pics.txt") << "default = data\\textures\\default.tga\n";
    std::ofstream(folder + "/data/textures/defs.txt") << "\n";
    BITMAP *picture = create_bitmap_ex(32, 8, 8);
    clear_to_color(picture, makeacol32(128, 128, 128, 255));
    save_bitmap((folder + "/data/textures/default.tga").c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

// The height stays between -5 and 5. For example c = 16, r = 0 gives sin(1.6) * cos(0) * 5, about
// 5.0.
float wave(int c, int r) { return std::sin(c * 0.1f) * std::cos(r * 0.1f) * 5; }

// The wavy sheet as quads (v3d and OBJ) and as triangles (ms3d).
void write_sheets(const std::string &folder)
{
    Object3D *object = new Object3D;
    Texture *texture = texture_list.find_or_create("default");
    // n counts the vertices made and is also the next free index. Since the rows are filled in
    // order, vertex (r, c) sits at r * columns + c, and only the last corner of the grid is left
    // out.
    int n = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns && n < max_object_vertices - 1; c++, n++) {
            object->vertices[n] = new Vertex3D;
            object->vertices[n]->set(static_cast<float>(c), wave(c, r), static_cast<float>(r));
        }
    std::ofstream obj(folder + "/sheet.obj");
    for (int i = 0; i < n; i++)
        obj << "v " << object->vertices[i]->x << " " << object->vertices[i]->y << " " << object->vertices[i]->z << "\n";
    int p = 0;
    // The polygon limit stops this long before the grid ends: a row has 299 quads, so 29,999 of
    // them fill 100 rows and 99 quads of the next.
    for (int r = 0; r + 1 < rows && p < max_object_polygons - 1; r++)
        for (int c = 0; c + 1 < columns && p < max_object_polygons - 1; c++) {
            // Corners of one cell: a, b to its right, d below a, e below b. For r = 1, c = 2 they
            // are 302, 303, 602 and 603.
            int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            // Guards the cell whose far corner is the vertex left out of the grid.
            if (e >= n)
                continue;
            Polygon3D *polygon = new Polygon3D;
            // The order a, d, e, b walks round the edge of the cell; the OBJ face below has to
            // keep the same order to describe the same mesh.
            polygon->corners[0] = object->vertices[a];
            polygon->corners[1] = object->vertices[d];
            polygon->corners[2] = object->vertices[e];
            polygon->corners[3] = object->vertices[b];
            polygon->texture = texture;
            object->polygons[p++] = polygon;
            // OBJ counts vertices from 1, hence the + 1 on each index.
            obj << "f " << a + 1 << " " << d + 1 << " " << e + 1 << " " << b + 1 << "\n";
        }
    object->save_v3d((folder + "/sheet.v3d").c_str());
    // The ms3d sheet: the same grid cut in triangles, as many as the table holds.
    object->free_geometry();
    // 150 x 101 vertices are 15,150, and 149 x 100 cells of two triangles give 29,800, which stays
    // under the polygon limit.
    const int tri_columns = 150, tri_rows = 101;
    n = 0;
    for (int r = 0; r < tri_rows; r++)
        for (int c = 0; c < tri_columns; c++, n++) {
            object->vertices[n] = new Vertex3D;
            object->vertices[n]->set(static_cast<float>(c), wave(c, r), static_cast<float>(r));
        }
    p = 0;
    for (int r = 0; r + 1 < tri_rows && p < max_object_polygons - 1; r++)
        for (int c = 0; c + 1 < tri_columns && p < max_object_polygons - 1; c++)
            for (int half = 0; half < 2 && p < max_object_polygons - 1; half++) {
                // Both halves share the diagonal from a to e and turn the same way. The first cell
                // has a = 0, b = 1, d = 150, e = 151, giving 0, 150, 151 and then 0, 151, 1.
                int a = r * tri_columns + c, b = a + 1, d = a + tri_columns, e = d + 1;
                Polygon3D *polygon = new Polygon3D;
                polygon->corners[0] = object->vertices[a];
                polygon->corners[1] = object->vertices[half ? e : d];
                polygon->corners[2] = object->vertices[half ? b : e];
                polygon->texture = texture;
                polygon->compute_normal();
                object->polygons[p++] = polygon;
            }
    object->save_ms3d((folder + "/sheet.ms3d").c_str());
    // assimp reads only version 4, which agrees with version 3 up to the joints.
    std::string bytes;
    {
        std::ifstream in(folder + "/sheet.ms3d", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // An ms3d file opens with a ten-character identifier and then a little-endian version number,
    // so byte 10 is the low byte of that version.
    bytes[10] = 4;
    std::ofstream(folder + "/sheet4.ms3d", std::ios::binary) << bytes;
    object->clear();
    delete object;
}

// The ms3d sheet's triangles as a 3ds file of two meshes (a mesh's vertices
// are counted in 16 bits).
void write_3ds(const std::string &folder)
{
    // Writes the low byte first whatever the host's byte order: 0x4130 becomes 30 41. The 32-bit
    // and float writers are built on this one.
    auto u16 = [](std::string &s, uint16_t v) { s += static_cast<char>(v & 0xFF), s += static_cast<char>(v >> 8); };
    auto u32 = [&u16](std::string &s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    auto f32 = [&u32](std::string &s, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(s, bits);
    };
    // The stored length includes the six bytes of id and length, so a body of 5 bytes is stored as
    // 11. Because the length comes before the body, nested chunks are put together from the inside
    // out.
    auto chunk = [&](uint16_t id, const std::string &body) {
        std::string c;
        u16(c, id);
        u32(c, static_cast<uint32_t>(body.size() + 6));
        return c + body;
    };
    std::string editor;
    // One mesh has 150 x 51 = 7,650 vertices and at most 149 x 50 x 2 = 14,900 faces, so counts
    // and indices fit in 16 bits.
    const int tri_columns = 150, rows_per_mesh = 51;
    for (int mesh = 0; mesh < 2; mesh++) {
        std::string vertices, faces;
        int count = tri_columns * rows_per_mesh;
        u16(vertices, static_cast<uint16_t>(count));
        for (int r = 0; r < rows_per_mesh; r++)
            for (int c = 0; c < tri_columns; c++) {
                // The second mesh starts at row 50, the last row of the first, so the two meet
                // without a gap.
                int row = mesh * (rows_per_mesh - 1) + r;
                f32(vertices, static_cast<float>(c));
                f32(vertices, wave(c, row));
                f32(vertices, static_cast<float>(row));
            }
        // The second mesh has one face less, which makes 14,900 + 14,899 = 29,799 in all.
        int face_count = 2 * (tri_columns - 1) * (rows_per_mesh - 1) - (mesh ? 1 : 0);
        u16(faces, static_cast<uint16_t>(face_count));
        int written = 0;
        for (int r = 0; r + 1 < rows_per_mesh; r++)
            for (int c = 0; c + 1 < tri_columns; c++)
                for (int half = 0; half < 2 && written < face_count; half++, written++) {
                    // Indices count from 0 within the mesh, not across the whole sheet.
                    int a = r * tri_columns + c, b = a + 1, d = a + tri_columns, e = d + 1;
                    u16(faces, static_cast<uint16_t>(a));
                    u16(faces, static_cast<uint16_t>(half ? e : d));
                    u16(faces, static_cast<uint16_t>(half ? b : e));
                    u16(faces, 0);
                }
        // Every face of the material "grey".
        std::string materials = std::string("grey") + '\0';
        u16(materials, static_cast<uint16_t>(face_count));
        for (int f = 0; f < face_count; f++)
            u16(materials, static_cast<uint16_t>(f));
        // The material list goes inside the face chunk, after the faces themselves. Its name must
        // equal the one in the material chunk written at the end.
        faces += chunk(0x4130, materials);
        std::string name = mesh ? "lower" : "upper";
        editor += chunk(0x4000, name + '\0' + chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces)));
    }
    editor += chunk(0xAFFF, chunk(0xA000, std::string("grey") + '\0'));
    std::ofstream(folder + "/sheet.3ds", std::ios::binary) << chunk(0x4D4D, chunk(0x3D3D, editor));
}

// The engine reads file and assimp reads peer_file; they differ where assimp needs another form of
// the same mesh. Relative names are taken from the temporary folder, absolute ones are used as
// they are.
struct Case {
    std::string label, file, peer_file;
};

bool exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

}  // namespace

int main(int argc, char **argv)
{
    // The child modes come first, so a timed child makes no sample files.
    if (argc == 3 && std::string(argv[1]) == "--load")
        return load_once(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--phases")
        return phases_once(argv[2]);

    // The parent needs Allegro too, for making and saving the default texture.
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    char pattern[] = "/tmp/vekbench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    write_tree(folder);
    write_sheets(folder);
    write_3ds(folder);

    std::vector<Case> cases = {
        {"v3d sheet (as OBJ for assimp)", "sheet.v3d", "sheet.obj"},
        {"3ds sheet", "sheet.3ds", "sheet.3ds"},
        {"ms3d sheet (version 4 for assimp)", "sheet.ms3d", "sheet4.ms3d"},
    };
    // Real files: the largest level that loads (assimp reads levels only from
    // inside an archive), the largest md3 model, the largest 3ds and ms3d samples.
    std::string levels = "/usr/share/games/openarena/baseoa/pak6-patch085.pk3";
    std::string models = "/usr/share/games/openarena/baseoa/pak0.pk3";
    std::string samples = "/usr/share/assimp/models";
    // The case is added only if the archive is readable and both commands succeed. zip -0 stores
    // the level without compressing it, so assimp has nothing to inflate.
    if (exists(levels) && std::system(("cd '" + folder + "' && unzip -q -o '" + levels +
                                       "' maps/am_underworks2.bsp && zip -q -0 level.pk3 maps/am_underworks2.bsp")
                                          .c_str()) == 0)
        cases.push_back({"bsp am_underworks2 (real)", "maps/am_underworks2.bsp", "level.pk3"});
    if (exists(models) &&
        std::system(("cd '" + folder + "' && unzip -q -o '" + models + "' models/players/sorceress/upper.md3").c_str()) == 0)
        cases.push_back({"md3 sorceress upper (real)", "models/players/sorceress/upper.md3",
                         "models/players/sorceress/upper.md3"});
    if (exists(samples + "/3DS/test1.3ds")) {
        cases.push_back({"3ds test1 (real)", samples + "/3DS/test1.3ds", samples + "/3DS/test1.3ds"});
        cases.push_back({"ms3d Wuson (real)", samples + "/MS3D/Wuson.ms3d", samples + "/MS3D/Wuson.ms3d"});
    }

    char self[1024];
    // readlink does not end the text with a zero, so one byte is kept free for it. The path is
    // absolute and still works after the child's chdir.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    bool have_assimp = std::system("command -v assimp >/dev/null 2>&1") == 0;

    std::printf("%-36s %9s %9s %9s %9s %7s %7s %9s\n", "file (vertices, polygons)", "engine s", "assimp s",
                "read s", "tree s", "whole/a", "read/a", "tree share");
    for (const Case &c : cases) {
        std::vector<double> ours, theirs, reads, trees;
        int vertices = 0, polygons = 0;
        // The three programs take turns within a round, so a slow spell of the machine touches all
        // of them rather than one.
        for (int i = 0; i < 7; i++) {
            ours.push_back(run_seconds({self, "--load", c.file}, folder));
            if (have_assimp)
                theirs.push_back(run_seconds({"assimp", "info", c.peer_file, "-r", "-s"}, folder));
            std::string phases;
            run_seconds({self, "--phases", c.file}, folder, &phases);
            double whole = 0, tree = 0;
            // Only a complete line counts; a load that failed prints nothing usable and adds no
            // sample.
            if (std::sscanf(phases.c_str(), "%lf %lf %d %d", &whole, &tree, &vertices, &polygons) == 4) {
                reads.push_back(whole - tree);
                trees.push_back(tree);
            }
        }
        if (reads.empty()) {
            std::printf("%-36s did not load\n", c.label.c_str());
            continue;
        }
        double a = median(ours), r = median(reads), t = median(trees), b = have_assimp ? median(theirs) : 0;
        char label[80];
        std::snprintf(label, sizeof label, "%s (%d, %d)", c.label.c_str(), vertices, polygons);
        // When four or more of the seven assimp runs fail, the median is -1 and the row is printed
        // with dashes instead of ratios.
        if (have_assimp && b > 0)
            std::printf("%-36s %9.4f %9.4f %9.4f %9.4f %7.2f %7.2f %8.0f%%\n", label, a, b, r, t, a / b, r / b,
                        100 * t / (r + t));
        else
            std::printf("%-36s %9.4f %9s %9.4f %9.4f %7s %7s %8.0f%%\n", label, a, "-", r, t, "-", "-",
                        100 * t / (r + t));
    }
    std::printf("engine s: the whole load road as a process; assimp s: assimp info -r on the same file;\n"
                "read s and tree s: inside a warm process, reading and fusing, and the collision-tree build;\n"
                "whole/a and read/a: engine / assimp and reading / assimp (goals: at most 1 and 0.5).\n");
    if (!have_assimp)
        std::printf("assimp is not installed: no peer figures\n");
    // Setting the variable to any value is enough; the folder is then left in place and its name
    // printed.
    if (std::getenv("VEK_BENCH_KEEP")) {
        std::printf("files kept in %s\n", folder.c_str());
        return 0;
    }
    std::string clean = "rm -rf '" + folder + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
