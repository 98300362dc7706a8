/*
 * Turns the texture name a model gives into a name registered in the "pics" and "defs" catalogues.
 * resolve_texture_file first has the name checked, then accepts an existing registration whose
 * picture is on disk, and otherwise searches folder by folder and registers the first picture
 * found. The two refusal functions answer with a reason as text, or null for an acceptable name. A
 * successful result lies in one static buffer, which the next successful call overwrites.
 */
#include "objects/texture_files.h"

#include "core/catalogue.h"
#include "core/text.h"
#include "core/trace.h"

#include <cstdio>
#include <cstring>

namespace {

char result_name[512];

void fix_separators(char *path)
{
    for (char *c = path; *c; c++)
        if (*c == '\\')
            *c = '/';
}

// Candidate path = folder + name, separators fixed, extensions probed.
bool try_candidate(char *candidate, int size, const char *folder, const char *name, bool probe)
{
    std::snprintf(candidate, size, "%s%s", folder, name);
    fix_separators(candidate);
    // Probing changes candidate in place, so after a hit it carries the extension that was found,
    // and the caller registers that full path.
    if (probe)
        probe_image_extension(candidate, size);
    return !path_missing(candidate);
}

}  // namespace

std::string folder_of(const char *path)
{
    std::string text(path ? path : "");
    size_t cut = text.find_last_of("/\\");
    // Keeping the separator lets a file name be appended directly: "models/ship.sod" gives
    // "models/", and "ship.sod" gives an empty folder.
    return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

const char *picture_name_refusal(const char *name)
{
    for (const char *c = name; *c; c++) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == '/' || ch == '\\')
            return "it holds a folder separator";
        if (ch == '#')
            return "it holds \"#\"";
        // Two dots are refused anywhere here, so "a..b" fails, while texture_name_refusal lets it
        // pass and refuses only a whole part such as "a/../b".
        if (c[0] == '.' && c[1] == '.')
            return "it holds \"..\"";
    }
    // The rest are the catalogue key's own rules (blanks, "=", brackets,
    // control characters, the empty name).
    return texture_name_refusal(name);
}

const char *texture_name_refusal(const char *name)
{
    if (!name[0])
        return "it is empty";
    if (name[0] == '#' || name[0] == ';')
        return "it would read as a comment";
    for (const char *c = name; *c; c++) {
        // Without the unsigned cast, bytes above 127 would be negative where char is signed and
        // would count as control characters.
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch < 32 || ch == 127)
            return "it holds a control character";
        if (ch == ' ')
            return "it holds a blank";
        if (ch == '=')
            return "it holds \"=\"";
        if (ch == '[' || ch == ']')
            return "it holds a bracket";
    }
    // ".." as a whole part of the path climbs out of the data tree.
    for (const char *c = name; *c; c++)
        if (c[0] == '.' && c[1] == '.' && (c == name || c[-1] == '/' || c[-1] == '\\') &&
            (c[2] == '\0' || c[2] == '/' || c[2] == '\\'))
            return "it climbs out of the data tree";
    return nullptr;
}

void probe_image_extension(char *path, int size)
{
    size_t length = std::strlen(path);
    // Five is the four characters of ".tga" plus the terminating zero; a path without that room
    // stays as it is.
    if (length + 5 > static_cast<size_t>(size))
        return;
    std::strcat(path, ".tga");
    const char *others[] = {"pcx", "bmp", "gif"};
    for (const char *extension : others) {
        if (!path_missing(path))
            return;
        // All three extensions are as long as "tga", so the terminating zero stays in place. After
        // "gif" no further check follows; the caller tests the final path itself.
        std::memcpy(path + std::strlen(path) - 3, extension, 3);
    }
}

const char *resolve_texture_file(const char *name, const char *model_path, bool probe)
{
    char texture_name[512];
    copy_text(texture_name, name, sizeof texture_name);
    if (const char *why = texture_name_refusal(texture_name)) {
        tracef("Texture name \"%s\" refused: %s\n", texture_name, why);
        return "default";
    }

    char registered[512];
    copy_text(registered, cat_string("textures", "pics", texture_name), sizeof registered);
    // A registration whose picture has gone from disk is not enough; the name goes through the
    // search again.
    if (!registered[0] || path_missing(registered)) {
        char special[512], folder[512], candidate[1200];
        copy_text(special, cat_string("text", "tech", "special_texture_path"), sizeof special);
        copy_text(folder, folder_of(model_path).c_str(), sizeof folder);

        // The order decides which picture wins: special folder, model's folder, then the name as a
        // path of its own. The chain stops at the first hit and leaves that path in candidate.
        if (!try_candidate(candidate, sizeof candidate, special, texture_name, probe) &&
            !try_candidate(candidate, sizeof candidate, folder, texture_name, probe) &&
            !try_candidate(candidate, sizeof candidate, "", texture_name, probe))
            return "default";

        char pics[512], defs[512], default_defs[512];
        copy_text(pics, cat_string("textures", "pics"), sizeof pics);
        copy_text(defs, cat_string("textures", "defs"), sizeof defs);
        copy_text(default_defs, cat_string("textures", "defs", "default"), sizeof default_defs);
        cat_file_write_string(pics, texture_name, candidate);
        // The new name gets the default texture's definition file, so it loads with the default's
        // settings.
        cat_file_write_string(defs, texture_name, default_defs);
        tracef("Texture: %s  mapped to  %s\n", texture_name, candidate);
    }
    copy_text(result_name, texture_name, sizeof result_name);
    return result_name;
}
