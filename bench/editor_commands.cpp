// The editor's heavy commands run as a user runs them (through the command
// table, prompts answered by a script) on meshes at the table limits (89,999
// vertices, 29,999 polygons) and at a tenth of that: select all, scale, duplicate
// half, delete the vertices of a typed range, remove unused vertices; and the
// hardpoint side file read again with the list's 299 hardpoints. Each is
// timed on a fresh mesh (best of five) and its growth from the tenth is
// reported as an exponent: 1 is linear, n log n gives about 1.1 over this span.
// There is no peer that runs these commands; the goal is growth no faster than
// n log n and each command under 100 ms at the limits. Runs without a display.
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "editor/editor.h"
#include "objects/texture.h"
#include "platform/input.h"
#include "world/records.h"

#include <allegro.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace {

const int runs = 5;

struct Size {
    int vertices, polygons;
};
const Size limits = {max_object_vertices - 1, max_object_polygons - 1};

Texture *default_texture()
{
    Texture *texture = texture_list.find_or_create("default");
    if (!texture->loaded) {
        texture->loaded = 1;
        texture->frames[0] = create_bitmap_ex(32, 8, 8);
        texture->no_frames = 1;
    }
    return texture;
}

// polygons triangles over the first used vertices (each used by about three
// of them), and vertices in all; the used ones are spread over the table
// every step-th slot, the others used by nothing.
void build(EditorDocument &d, int vertices, int polygons, int used, int step)
{
    d.clear_mesh();
    d.init();
    for (int i = 0; i < vertices; i++) {
        d.vertices[i] = new Vertex3D;
        d.vertices[i]->set(static_cast<float>(i % 300), static_cast<float>(i / 300), static_cast<float>(i % 7));
    }
    Texture *texture = default_texture();
    for (int p = 0; p < polygons; p++) {
        Polygon3D *polygon = new Polygon3D;
        for (int c = 0; c < 3; c++)
            polygon->corners[c] = d.vertices[static_cast<int>((static_cast<long>(p) * 3 + c) % used) * step];
        polygon->texture = texture;
        d.polygons[p] = polygon;
    }
}

// Best of five: each run on a fresh mesh, the command alone timed.
double time_command(EditorDocument &d, const std::function<void()> &prepare, int command, const std::string &answers)
{
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        prepare();
        input_load_script_text(answers.c_str());
        auto start = std::chrono::steady_clock::now();
        d.run_command(command);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, ms);
    }
    return best;
}

struct Row {
    const char *name;
    int command;
    // The mesh and selection of one run at a size; the script of answers.
    std::function<void(EditorDocument &, Size)> prepare;
    std::function<std::string(Size)> answers;
    std::function<std::string(Size)> shape;
};

std::string typed(const std::string &text) { return "type " + text + "\nkey ENTER\n"; }

}  // namespace

int main()
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    // A folder of its own for the trace log, with an empty catalogue tree.
    char pattern[] = "/tmp/vekbench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    if (chdir(folder.c_str()) != 0)
        return 1;
    mkdir("data", 0755);
    std::ofstream("data/default.cat") << "text = data\\text.cat\r\n";
    std::ofstream("data/text.cat") << "tech = data\\tech.txt\r\n";
    std::ofstream("data/tech.txt") << "# no settings\n";
    copy_text(current_catalogue, "data\\default.cat", sizeof current_catalogue);
    file_cache_reset();
    run_mode = run_mode_editor;
    EditorDocument *document = new EditorDocument;
    EditorDocument &d = *document;

    // Every vertex a corner (three of each triangle's own), or half of them unused.
    auto soup = [](EditorDocument &doc, Size s) { build(doc, s.vertices, s.polygons, s.vertices, 1); };
    const Row rows[] = {
        {"select all", 49, soup, [](Size) { return std::string(); },
         [](Size s) { return std::to_string(s.vertices) + " vertices"; }},
        {"scale all", 74,
         [&](EditorDocument &doc, Size s) {
             soup(doc, s);
             doc.select_all_vertices();
         },
         // The factor; past 40,000 selected the list's message is answered too.
         [](Size) { return typed("2") + "key ENTER\n"; },
         [](Size s) { return std::to_string(std::min(s.vertices, selection_list_capacity)) + " listed"; }},
        {"duplicate half", 53,
         [](EditorDocument &doc, Size s) {
             // Two thirds of the table, its first half copied: the copies
             // bring the mesh to the limits.
             int vertices = (s.vertices * 2 / 3) / 3 * 3, polygons = vertices / 3;
             build(doc, vertices, polygons, vertices, 1);
             for (int i = 0; i < vertices / 2 / 3 * 3; i++)
                 doc.vertices[i]->selection_order = i;
         },
         [](Size) { return typed("0"); },
         [](Size s) {
             int vertices = (s.vertices * 2 / 3) / 3 * 3;
             return std::to_string(vertices / 2 / 3 * 3) + " of " + std::to_string(vertices);
         }},
        {"delete a typed range", 52, soup,
         // 40,000 at the limits is as much as a list holds; its message answered.
         [](Size s) {
             return typed("0-" + std::to_string(s.vertices * 4 / 9 - 1)) + "key ENTER\n";
         },
         [](Size s) { return std::to_string(s.vertices * 4 / 9) + " vertices"; }},
        {"remove unused", 28,
         [](EditorDocument &doc, Size s) { build(doc, s.vertices, s.polygons, (s.vertices + 1) / 2, 2); },
         [](Size) { return std::string(); },
         [](Size s) { return std::to_string(s.vertices / 2) + " unused"; }},
    };

    // The prompts say their labels on standard error: out of the way here.
    int kept_error = dup(2);
    int nowhere = open("/dev/null", O_WRONLY);
    std::printf("Editor commands at the table limits (%d vertices, %d polygons) and at a tenth; best of %d\n",
                limits.vertices, limits.polygons, runs);
    std::printf("%-22s %-22s %10s %10s %8s %9s\n", "command", "at the limits", "tenth ms", "limits ms", "ratio",
                "exponent");
    bool all_within = true;
    for (const Row &row : rows) {
        Size tenth = {limits.vertices / 10, limits.polygons / 10};
        double times[2];
        const Size sizes[2] = {tenth, limits};
        for (int k = 0; k < 2; k++) {
            Size s = sizes[k];
            dup2(nowhere, 2);
            times[k] = time_command(d, [&] { row.prepare(d, s); }, row.command, row.answers(s));
            dup2(kept_error, 2);
        }
        double ratio = times[1] / std::max(times[0], 1e-6);
        double exponent = std::log(ratio) / std::log(10.0);
        all_within = all_within && times[1] < 100;
        std::printf("%-22s %-22s %10.2f %10.2f %8.1f %9.2f\n", row.name, row.shape(limits).c_str(), times[0],
                    times[1], ratio, exponent);
    }
    // Reading the hardpoint side file again (command 105): the list's 299
    // hardpoints, and a tenth of them.
    d.clear_mesh();
    d.init();
    d.set_file_name("data/ship.mod");
    double read_times[2];
    const int hardpoint_counts[2] = {(hardpoint_list_slots - 1) / 10, hardpoint_list_slots - 1};
    for (int k = 0; k < 2; k++) {
        empty_hardpoint_list();
        for (int i = 0; i < hardpoint_counts[k]; i++) {
            Hardpoint *point = new Hardpoint;
            copy_text(point->name, ("hardpoint" + std::to_string(i + 1)).c_str(), sizeof point->name);
            point->x = static_cast<float>(i);
            append_hardpoint(point);
        }
        d.write_hardpoint_file(true);
        dup2(nowhere, 2);
        read_times[k] = time_command(d, [] {}, 105, typed("1"));
        dup2(kept_error, 2);
    }
    double read_ratio = read_times[1] / std::max(read_times[0], 1e-6);
    all_within = all_within && read_times[1] < 100;
    std::printf("%-22s %-22s %10.2f %10.2f %8.1f %9.2f\n", "read hardpoint file", "299 hardpoints", read_times[0],
                read_times[1], read_ratio, std::log(read_ratio) / std::log(299.0 / 29));
    empty_hardpoint_list();
    std::remove("data/ship.mod.pnt");

    std::printf("%s\n", all_within ? "every command under 100 ms at the limits"
                                   : "a command took 100 ms or more at the limits");
    d.clear_mesh();
    delete document;
    texture_list.destroy_all();
    for (const char *file : {"data/tech.txt", "data/text.cat", "data/default.cat", "allegro.log"})
        std::remove(file);
    rmdir("data");
    if (chdir("/") == 0)
        rmdir(folder.c_str());
    return 0;
}
END_OF_MAIN()
