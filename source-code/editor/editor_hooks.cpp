// What the menu commands ask of the editor: the start menu's new model and
// frame loop, the pull-down rows, and the file pages' load, save, insert,
// rescale and batch conversion.
#include "editor/editor_hooks.h"

#include "core/host_path.h"
#include "core/text.h"
#include "editor/editor.h"
#include "graphics/pointer.h"
#include "graphics/prompts.h"
#include "objects/texture.h"

#include <allegro.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Loading any model empties hardpoint_list; the document's own hardpoints
// are kept aside meanwhile and come back afterwards.
struct KeptHardpoints {
    Hardpoint *points[hardpoint_list_slots];

    KeptHardpoints()
    {
        std::memcpy(points, hardpoint_list, sizeof points);
        std::memset(hardpoint_list, 0, sizeof hardpoint_list);
    }
    ~KeptHardpoints()
    {
        empty_hardpoint_list();
        std::memcpy(hardpoint_list, points, sizeof points);
    }
};

}  // namespace

void editor_new_model()
{
    if (!editor_document)
        return;
    editor_document->clear_mesh();
    editor_document->init();
    flush_input();
    editor_document->run();
}

void editor_run()
{
    if (editor_document)
        editor_document->run();
}

void editor_run_menu_command()
{
    if (editor_document)
        editor_document->run_menu_command();
}

void editor_load_object(const char *path, const char *format)
{
    if (editor_document)
        editor_document->load_object(path, format);
}

bool editor_save_model(const char *path)
{
    bool written = false;
    if (editor_document)
        editor_document->save_as(path, &written);
    return written;
}

void editor_insert_model(const char *path)
{
    if (!editor_document)
        return;
    EditorDocument &document = *editor_document;
    Object3D *part = new Object3D;
    {
        KeptHardpoints kept;
        part->load(path, "");
    }
    int vertices = document.vertex_count(), polygons = document.polygon_count();
    int new_vertices = part->vertex_count(), new_polygons = part->polygon_count();
    if (vertices + new_vertices > max_object_vertices - 1 || polygons + new_polygons > max_object_polygons - 1) {
        prompt_number("Too many vertices/polygons");
        part->clear();
        delete part;
        return;
    }
    const Vector3 &at = document.mouse_world_point;
    for (int i = 0; i < new_vertices; i++) {
        Vertex3D *vertex = part->vertices[i];
        vertex->x += at.x, vertex->y += at.y, vertex->z += at.z;
        document.vertices[vertices + i] = vertex;
        part->vertices[i] = nullptr;
    }
    for (int i = 0; i < new_polygons; i++) {
        document.polygons[polygons + i] = part->polygons[i];
        part->polygons[i] = nullptr;
    }
    part->clear();  // its names and collision model; the mesh is the document's now
    delete part;
}

void editor_rescale_to_ship_length(const char *path)
{
    if (!editor_document)
        return;
    EditorDocument &document = *editor_document;
    std::string file(path ? path : "");
    document.set_file_name(file.c_str());
    document.load_object(file.c_str(), "");
    float length = prompt_number("What is the ship length in metres?");
    if (length == 0)
        return;
    document.calculate_radius();
    // A model flat along z has no length to scale to.
    if (document.extent_z == 0) {
        prompt_number("The model has no length along z: nothing was scaled");
        return;
    }
    float factor = length / document.extent_z / 2;
    for (int i = 0; i < max_object_vertices && document.vertices[i]; i++) {
        document.vertices[i]->x *= factor;
        document.vertices[i]->y *= factor;
        document.vertices[i]->z *= factor;
    }
    document.save_as(file.c_str());
}

void editor_batch_convert(const char *folder, const char *filter, const char *format)
{
    std::string base(folder ? folder : ""), pattern = base + (filter ? filter : "");
    std::string extension(format ? format : "");

    // The folder is listed before anything is written into it, so the
    // converted files are not found and converted again.
    std::vector<std::string> files;
    struct al_ffblk info;
    if (al_findfirst(host_path(pattern.c_str()).c_str(), &info, FA_RDONLY | FA_ARCH) == 0) {
        do
            files.push_back(info.name);
        while (al_findnext(&info) == 0);
        al_findclose(&info);
    }

    // Each conversion empties the texture list, which the document's polygons
    // point into: they find their textures again by name afterwards.
    std::vector<std::string> first_names, second_names;
    EditorDocument *document = editor_document;
    for (int i = 0; document && i < max_object_polygons && document->polygons[i]; i++) {
        const Polygon3D &polygon = *document->polygons[i];
        first_names.push_back(polygon.texture ? polygon.texture->get_key() : "");
        second_names.push_back(polygon.second_texture ? polygon.second_texture->get_key() : "");
    }

    {
        KeptHardpoints kept;
        Object3D *object = new Object3D;
        for (const std::string &entry : files) {
            std::string name = base + entry;
            if (!path_missing((name + "." + extension).c_str()))
                continue;
            texture_list.destroy_all();
            get_texture("default");
            object->load(name.c_str(), extension.c_str());
            object->clear();
        }
        object->clear();
        delete object;
    }

    for (size_t i = 0; i < first_names.size(); i++) {
        Polygon3D &polygon = *document->polygons[i];
        polygon.texture = first_names[i].empty() ? nullptr : get_texture(first_names[i].c_str());
        polygon.second_texture = second_names[i].empty() ? nullptr : get_texture(second_names[i].c_str());
    }
}
