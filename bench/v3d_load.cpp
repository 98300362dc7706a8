// Loading a v3d file at the table limits (89,999 vertices, 29,999 polygons)
// through the whole load road, timed as a whole process beside assimp reading
// the same mesh as OBJ (no post-processing) in the same run.
//   bench_v3d_load            make the files in a temporary folder and compare
//   bench_v3d_load --load F   load F once (the timed child)
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "objects/object3d.h"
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
#include <fstream>
#include <string>
#include <vector>

namespace {

const int columns = 300, rows = 300;  // a 300 x 300 grid of vertices: 89,999 with one taken off

// Times one command from fork to exit, so process start-up is part of the figure. The child
// changes into the folder first, which is why callers can pass bare names such as "sheet.v3d". A
// failed chdir (126), a failed exec (127) and a crash all come back as -1.
double run_seconds(const std::vector<std::string> &argv, const std::string &folder)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        int null = open("/dev/null", 1);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char *> args;
        // The pointers borrow the strings in argv, which stay alive in the child until exec
        // replaces it. The list must end in a null pointer.
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        // The PATH is searched only for a name without a slash, so "assimp" is looked up and the
        // full path of this program is used as it is.
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Takes a copy, so the caller's list keeps its order. Seven times give index 3, the fourth
// smallest; the list must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int load_once(const char *path)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    file_cache_reset();
    Object3D *object = new Object3D;
    object->load(path);
    int polygons = object->polygon_count();
    // The exit code is the only report to the timing parent: a wrong polygon count gives 3, which
    // run_seconds turns into -1. _Exit skips the atexit handlers, so no clean-up is timed.
    std::_Exit(polygons == 29999 ? 0 : 3);
}

void write_tree(const std::string &folder)
{
    std::string command = "mkdir -p '" + folder + "/data/textures'";
    if (std::system(command.c_str()) != 0)
        std::exit(1);
    // The catalogues form a chain: default.cat names textures.cat, which names pics.txt, which
    // names the picture. Each temporary stream closes at the end of its statement, so the text is
    // on disk before the next step.
    std::ofstream(folder + "/data/default.cat") << "textures = data\\textures.cat\n";
    std::ofstream(folder + "/data/textures.cat") << "pics = data\\textures\\pics.txt\ndefs = data\\textures\\defs.txt\n";
    std::ofstream(folder + "/data/textures/pics.txt") << "default = data\\textures\\default.tga\n";
    std::ofstream(folder + "/data/textures/defs.txt") << "\n";
    BITMAP *picture = create_bitmap_ex(32, 8, 8);
    clear_to_color(picture, makeacol32(128, 128, 128, 255));
    save_bitmap((folder + "/data/textures/default.tga").c_str(), picture, nullptr);
    destroy_bitmap(picture);
}

// A wavy sheet of quads: as many vertices and polygons as a v3d file may hold.
void write_models(const std::string &folder)
{
    Object3D *object = new Object3D;
    Texture *texture = texture_list.find_or_create("default");
    int n = 0;
    // Filled row by row, so the vertex at row r and column c has index r * columns + c, which the
    // quads below rely on.
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns && n < max_object_vertices - 1; c++, n++) {
            object->vertices[n] = new Vertex3D;
            object->vertices[n]->set(static_cast<float>(c), std::sin(c * 0.1f) * std::cos(r * 0.1f) * 5, static_cast<float>(r));
        }
    int p = 0;
    std::ofstream obj(folder + "/sheet.obj");
    for (int i = 0; i < n; i++)
        obj << "v " << object->vertices[i]->x << " " << object->vertices[i]->y << " " << object->vertices[i]->z << "\n";
    // The polygon limit ends this long before the grid does: 100 rows of 299 quads make 29,900,
    // and 99 more from the next row reach 29,999.
    for (int r = 0; r + 1 < rows && p < max_object_polygons - 1; r++)
        for (int c = 0; c + 1 < columns && p < max_object_polygons - 1; c++) {
            // For r = 1 and c = 2 the corners are a = 302, b = 303, d = 602 and e = 603. Taken as
            // a, d, e, b they go round the quad without crossing.
            int a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            if (e >= n)
                continue;
            Polygon3D *polygon = new Polygon3D;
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
    std::printf("mesh: %d vertices, %d polygons\n", n, p);
    object->clear();
    delete object;
}

}  // namespace

int main(int argc, char **argv)
{
    // Must come before the set-up, or each timed child would build the files again.
    if (argc == 3 && std::string(argv[1]) == "--load")
        return load_once(argv[2]);

    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    char pattern[] = "/tmp/vekbench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    write_tree(folder);
    write_models(folder);

    // readlink adds no terminator, so one byte is kept back for it. The path has to be absolute
    // because the child changes folder before exec.
    char self[1024];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    bool have_assimp = std::system("command -v assimp >/dev/null 2>&1") == 0;

    std::vector<double> ours, theirs;
    // The two programs take turns, so a slow spell of the machine tends to touch both.
    for (int i = 0; i < 7; i++) {
        ours.push_back(run_seconds({self, "--load", "sheet.v3d"}, folder));
        if (have_assimp)
            theirs.push_back(run_seconds({"assimp", "info", "sheet.obj", "-r", "-s"}, folder));
    }
    double a = median(ours);
    std::printf("v3d at the table limits, whole load road (collision model included): %.3f s\n", a);
    if (have_assimp) {
        double b = median(theirs);
        std::printf("assimp reading the same mesh as OBJ, raw import:              %.3f s\n", b);
        std::printf("ratio (engine / assimp): %.2f\n", a / b);
    } else {
        std::printf("assimp is not installed: no peer figure\n");
    }
    // Only the presence of the variable counts; even an empty value keeps the files.
    if (std::getenv("VEK_BENCH_KEEP")) {
        std::printf("files kept in %s\n", folder.c_str());
        return 0;
    }
    std::string clean = "rm -rf '" + folder + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
