// LightWave scene files (lws): text lines ended by a carriage return. Each
// "LoadObject" line loads an object file from the scene's own folder into a new
// child node; the first key of the "ObjectMotion" block after it places it.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/text.h"
#include "core/trace.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int lws_line_size = 200;  // at most 199 characters a line; the rest is cut

// Lines of a scene: a carriage return ends one and a line feed right after it
// is dropped; a line feed alone ends nothing.
struct LineReader {
    const unsigned char *data;
    size_t size;
    size_t position = 0;

    bool next(char (&line)[lws_line_size])
    {
        if (position >= size)
            return false;
        size_t n = 0;
        while (position < size && data[position] != '\r') {
            if (n < sizeof line - 1)
                line[n++] = static_cast<char>(data[position]);
            position++;
        }
        line[n] = '\0';
        if (position < size)
            position++;  // the carriage return
        if (position < size && data[position] == '\n')
            position++;
        return true;
    }
};

bool starts_with(const char *line, const char *word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

bool names_scene(const std::string &path)
{
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.size() - dot != 4)
        return false;
    const char *extension = path.c_str() + dot + 1;
    return (extension[0] | 0x20) == 'l' && (extension[1] | 0x20) == 'w' && (extension[2] | 0x20) == 's';
}

// Nine numbers of a motion key, each after blanks and up to the next blank;
// missing ones read as 0.
void read_key(const char *line, float (&values)[9])
{
    const char *c = line;
    for (float &value : values) {
        while (*c == ' ' || *c == '\t')
            c++;
        char number[lws_line_size];
        int n = 0;
        while (*c && *c != ' ' && *c != '\t')
            number[n++] = *c++;
        number[n] = '\0';
        value = static_cast<float>(std::strtod(number, nullptr));
    }
}

}  // namespace

void SceneNode::load_lws(const char *path)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        fatal_error("Object file not found");
    std::string scene(path);
    size_t cut = scene.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? std::string() : scene.substr(0, cut + 1);

    LineReader lines{file->data, static_cast<size_t>(file->size)};
    char line[lws_line_size];
    int child_count = 0;
    while (lines.next(line)) {
        if (starts_with(line, "LoadObject ")) {
            std::string named(line + std::strlen("LoadObject "));
            size_t separator = named.find_last_of("/\\");
            std::string object_path = folder + (separator == std::string::npos ? named : named.substr(separator + 1));
            if (path_missing(object_path.c_str()))
                continue;
            // A scene inside a scene (this one included) would load itself
            // without end.
            if (names_scene(object_path)) {
                tracef("Scene object refused: a scene does not load scenes: %s\n", object_path.c_str());
                continue;
            }
            if (child_count >= max_scene_children) {
                tracef("Scene object refused: a scene holds at most %d objects: %s\n", max_scene_children,
                       object_path.c_str());
                continue;
            }
            SceneNode *child = new SceneNode;
            children[child_count++] = child;
            child->mesh->load(object_path.c_str());
        } else if (starts_with(line, "ObjectMotion") && child_count > 0) {
            char key[lws_line_size] = "";
            if (!lines.next(key) || !lines.next(key) || !lines.next(key))
                key[0] = '\0';
            float values[9];
            read_key(key, values);
            Matrix4 &transform = children[child_count - 1]->transform;
            transform.scale(values[6], values[7], values[8]);
            transform.rotate_xyz(values[4], values[3], values[5]);
            transform.translate(values[0], values[1], values[2]);
        }
    }
    cfile_close(file);
}
