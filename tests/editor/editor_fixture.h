// A data tree for editor tests: the test's own settings and models, an
// optional headless 800 x 600 screen, and one editor document in its sector,
// as the editor mode sets them up. The editor's globals are reset.
#pragma once

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"
#include "editor/editor.h"
#include "graphics/display.h"
#include "menus/menu.h"
#include "platform/input.h"
#include "support/data_tree.h"
#include "support/display.h"
#include "support/support.h"
#include "world/game.h"
#include "world/records.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace editortest {

// The editor settings of the demo data, as numbers that are easy to follow.
const char *const demo_tech =
    "objects = data\\models\\\n"
    "editor_farplane = 100000\n"
    "editor_orthconstant = 8\n"
    "editor_line_spacing = 10\n"
    "editor_vertex_size = 1.5\n"
    "editor_moveamount = 1\n"
    "editor_hardpoint_axis_size = 10\n"
    "editor_showgrid = 1\n"
    "editor_showorigin = 1\n"
    "editor_showtooltips = 1\n"
    "editor_frames = 0\n"
    "editor_showverts = 0\n";

inline void reset_editor_state()
{
    editor_key_request = -1;
    current_hardpoint = nullptr;
    hardpoint_filter[0] = '\0';
    leave_requested = 0;
    frame_time = 0.02f;
    run_mode = run_mode_editor;
    // Input comes from a script, never from the library's devices.
    input_load_script_text("");
}

struct EditorTree {
    vektest::TempDir dir;
    vektest::DataTree tree;

    // With memory_screen false the test has opened a real screen already.
    explicit EditorTree(const std::string &tech = demo_tech, bool memory_screen = true)
        : tree(dir, tech, "frames_per_second = 30\nwidth = 800\nheight = 600\n")
    {
        trace_close();
        if (memory_screen)
            vektest::use_memory_screen(800, 600);
        file_cache_free_all();
        reset_editor_state();
    }

    ~EditorTree()
    {
        // The sector's entity deletes the document.
        sector_list.destroy_all();
        editor_sector = nullptr;
        editor_document = nullptr;
        trace_close();
    }

    // The editor mode's set-up: a sector with one entity showing a new document.
    EditorDocument &open_editor()
    {
        editor_sector = sector_list.add_new();
        Entity *entity = editor_sector->entities.add_new();
        entity->entity_type = 0;
        editor_document = new EditorDocument;
        entity->model = editor_document;
        return *editor_document;
    }

    std::string log() const { return vektest::read_file(dir / "allegro.log"); }
};

// A model file of the engine's own format at data/models/<name>: the given
// vertices and polygons (corner lists).
inline void write_model(const std::string &name, const std::vector<Vector3> &points,
                        const std::vector<std::vector<int>> &faces)
{
    vektest::make_folders("data/models");
    Object3D *object = new Object3D;
    for (size_t i = 0; i < points.size(); i++) {
        object->vertices[i] = new Vertex3D;
        object->vertices[i]->set(points[i].x, points[i].y, points[i].z);
    }
    for (size_t f = 0; f < faces.size(); f++) {
        object->polygons[f] = new Polygon3D;
        for (size_t c = 0; c < faces[f].size(); c++)
            object->polygons[f]->corners[c] = object->vertices[faces[f][c]];
    }
    object->set_name("Test model");
    object->save_v3d(("data/models/" + name).c_str());
    object->clear();
    delete object;
    file_cache_free_all();
}

// A cube of side 2 half around centre, with its six faces wound outward.
inline void write_cube(const std::string &name, float half, Vector3 centre = Vector3())
{
    std::vector<Vector3> points;
    const float p[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (const auto &q : p)
        points.push_back(Vector3(q[0] * half + centre.x, q[1] * half + centre.y, q[2] * half + centre.z));
    write_model(name, points, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}});
}

// Answers the coming prompts in order: each text typed and Enter pressed (""
// is Enter alone). Prompts beyond the answers get the empty text at once.
inline void answer_prompts(const std::vector<std::string> &answers)
{
    std::string script;
    for (const std::string &answer : answers) {
        if (!answer.empty())
            script += "type " + answer + "\n";
        script += "key ENTER\n";
    }
    std::string error;
    EXPECT_TRUE(input_load_script_text(script.c_str(), &error)) << error;
}

// The prompt labels the trace log shows, in order.
inline std::vector<std::string> prompts_in(const std::string &log)
{
    std::vector<std::string> labels;
    const std::string mark = "Prompt: ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        size_t end = log.find('\n', at);
        labels.push_back(log.substr(at + mark.size(), end - at - mark.size()));
    }
    return labels;
}

// The prompts asked since the last call.
struct PromptLog {
    const EditorTree &tree;
    size_t seen;
    explicit PromptLog(const EditorTree &t) : tree(t), seen(prompts_in(t.log()).size()) {}
    std::vector<std::string> next()
    {
        std::vector<std::string> all = prompts_in(tree.log());
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
};

inline Hardpoint *add_hardpoint(const char *name, float x, float y, float z, const char *parent = "hardpoints")
{
    Hardpoint *point = new Hardpoint;
    copy_text(point->name, name, sizeof point->name);
    copy_text(point->parent_name, parent, sizeof point->parent_name);
    point->x = x, point->y = y, point->z = z;
    point->orientation.to_matrix();
    append_hardpoint(point);
    return point;
}

}  // namespace editortest
