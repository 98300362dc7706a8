// The hardpoint side file beside a model ("<model file>.pnt"): key = value
// lines written with "%f", read back by key like any catalogue file. At
// every load the file wins over the model file's own hardpoints.
#include "editor/editor.h"

#include "core/catalogue.h"
#include "core/file_cache.h"
#include "core/safe_save.h"
#include "core/trace.h"
#include "core/text.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The 14 values of one hardpoint, in the order they are written.
const char *const axis_keys[9] = {"right_x", "right_y", "right_z", "up_x",   "up_y",
                                  "up_z",    "front_x", "front_y", "front_z"};

float *axis_value(Hardpoint &point, int k)
{
    Vector3 *axes[3] = {&point.orientation.right, &point.orientation.up, &point.orientation.front};
    Vector3 &axis = *axes[k / 3];
    return k % 3 == 0 ? &axis.x : k % 3 == 1 ? &axis.y : &axis.z;
}

// One file's text in memory, looked up with the catalogue's own line rules.
// A hardpoint file has 15 keys a hardpoint: each line's key is indexed once,
// so reading a full list does not scan the whole text for every key.
struct KeyFile {
    std::vector<char> text;
    // Where the first line that begins with each key (letters folded as the
    // catalogue folds them) and a blank or "=" starts.
    std::unordered_map<std::string, size_t> first_line;

    static char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

    explicit KeyFile(const std::string &path)
    {
        CachedFile *file = cfile_open(path.c_str());
        if (!file)
            return;
        text.assign(file->data, file->data + file->size);
        cfile_close(file);
        for (size_t line = 0; line < text.size();) {
            size_t end = line;
            while (end < text.size() && text[end] != '\n' && text[end] != ' ' && text[end] != '=')
                end++;
            if (end < text.size() && text[end] != '\n') {
                std::string key(text.data() + line, end - line);
                for (char &c : key)
                    c = fold(c);
                first_line.emplace(key, line);
            }
            while (end < text.size() && text[end] != '\n')
                end++;
            line = end + 1;
        }
    }
    std::string string(const std::string &key) const
    {
        std::string folded = key;
        for (char &c : folded)
            c = fold(c);
        auto found = first_line.find(folded);
        if (found == first_line.end())
            return "";
        // No line before this one has the key, so the scan from here finds
        // what a scan of the whole text would.
        char value[512];
        size_t from = found->second;
        if (!scan_catalogue_text(text.data() + from, static_cast<int32_t>(text.size() - from), key.c_str(), value,
                                 sizeof value))
            return "";
        return value;
    }
    float number(const std::string &key) const { return text_to_float(string(key).c_str()); }
};

}  // namespace

std::string EditorDocument::hardpoint_file_name() const { return std::string(file_name ? file_name : "?") + ".pnt"; }

void EditorDocument::write_hardpoint_file(bool force)
{
    int count = hardpoint_count();
    if (count == 0)
        return;
    calculate_radius();
    std::string path = hardpoint_file_name();
    if (!force && !path_missing(path.c_str()))
        return;
    // A file read before stays cached: the next read must see what is written.
    cfile_invalidate(path.c_str());
    // Written beside the old file and put in its place only once whole, so a
    // failed write leaves the old file as it was.
    SafeSave save;
    FILE *out = safe_save_open(save, path.c_str());
    if (!out) {
        tracef("Hardpoint file not written: %s\n", save.error.c_str());
        return;
    }
    std::fprintf(out, "radius = %f\n", radius);
    for (int i = 0; i < count; i++) {
        Hardpoint &point = *hardpoint_list[i];
        std::fprintf(out, "hardpoint_%d_id = %s\n", i, point.name);
        std::fprintf(out, "hardpoint_%d_parent = %s\n", i, point.parent_name);
        std::fprintf(out, "hardpoint_%d_x = %f\n", i, point.x);
        std::fprintf(out, "hardpoint_%d_y = %f\n", i, point.y);
        std::fprintf(out, "hardpoint_%d_z = %f\n", i, point.z);
        for (int k = 0; k < 9; k++)
            std::fprintf(out, "hardpoint_%d_%s = %f\n", i, axis_keys[k], *axis_value(point, k));
    }
    std::fprintf(out, "no_hardpoints = %f\n", static_cast<float>(count));
    bool written = safe_save_close(save, out);
    if (!safe_save_commit(save, written))
        tracef("Hardpoint file not written: %s\n", save.error.c_str());
}

void EditorDocument::read_hardpoint_file()
{
    empty_hardpoint_list();
    current_hardpoint = nullptr;
    hardpoint_filter[0] = '\0';
    KeyFile file(hardpoint_file_name());
    int count = text_to_int(file.string("no_hardpoints").c_str());
    // The list holds 299: a file that claims more gives the first 299.
    if (count > hardpoint_list_slots - 1)
        count = hardpoint_list_slots - 1;
    for (int i = 0; i < count; i++) {
        std::string prefix = "hardpoint_" + std::to_string(i) + "_";
        Hardpoint *point = new Hardpoint;
        copy_text(point->name, file.string(prefix + "id").c_str(), sizeof point->name);
        copy_text(point->parent_name, file.string(prefix + "parent").c_str(), sizeof point->parent_name);
        point->x = file.number(prefix + "x");
        point->y = file.number(prefix + "y");
        point->z = file.number(prefix + "z");
        for (int k = 0; k < 9; k++)
            *axis_value(*point, k) = file.number(prefix + axis_keys[k]);
        point->orientation.to_matrix();
        if (!append_hardpoint(point))
            delete point;
    }
}
