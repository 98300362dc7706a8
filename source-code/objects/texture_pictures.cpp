/*
 * Writes the picture files that go with a model. derive_alpha_pictures splits a picture into a
 * grey image of its alpha and an opaque copy, after checking that the place may be written to;
 * write_raw_picture turns bare pixel bytes into a file and leaves an identical one untouched. Both
 * work on 32-bit bitmaps that they create or load and destroy again before returning.
 */
#include "objects/texture_pictures.h"

#include "core/text.h"
#include "core/trace.h"
#include "graphics/draw2d.h"
#include "objects/texture_files.h"

#include <allegro.h>

#include <cstring>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 'a' - 'A') : c; }

// Only whole parts between "/" count, so "a/../b" climbs out and "a..b" does not. Backslashes must
// have been turned into "/" beforehand.
bool climbs_out(const std::string &path)
{
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Derived pictures land only in the data tree or beside the model, never where
// a catalogue entry or a special folder happens to point.
bool writable_place(const std::string &picture, const char *model_path)
{
    std::string path = picture, folder = folder_of(model_path);
    for (char &c : path)
        if (c == '\\')
            c = '/';
    for (char &c : folder)
        if (c == '\\')
            c = '/';
    if (climbs_out(path))
        return false;
    static const char data[] = "data/";
    // The path must be longer than "data/" itself. Case is ignored for this prefix, so
    // "DATA/hull.tga" passes, whereas the model's folder must match exactly.
    bool in_data = path.size() > 5;
    for (int i = 0; in_data && i < 5; i++)
        in_data = lower(path[i]) == data[i];
    // An empty folder would be a prefix of every path and so allow them all, hence the separate
    // test.
    return in_data || (!folder.empty() && path.compare(0, folder.size(), folder) == 0);
}

// picture with everything from the last "." of its file name on replaced.
std::string with_ending(const std::string &picture, const char *ending)
{
    size_t separator = picture.find_last_of("/\\");
    size_t dot = picture.rfind('.');
    // A dot before the last separator belongs to a folder name: "my.ships/hull" becomes
    // "my.ships/hull_l.tga", while "hull.tga" becomes "hull_l.tga".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator))
        return picture + ending;
    return picture.substr(0, dot) + ending;
}

bool same_picture(BITMAP *a, BITMAP *b)
{
    // Equal sizes must be established first, because the loop reads b at a's coordinates.
    if (a->w != b->w || a->h != b->h)
        return false;
    for (int y = 0; y < a->h; y++)
        for (int x = 0; x < a->w; x++) {
            int p = _getpixel32(a, x, y), q = _getpixel32(b, x, y);
            if (getr32(p) != getr32(q) || getg32(p) != getg32(q) || getb32(p) != getb32(q) ||
                geta32(p) != geta32(q))
                return false;
        }
    return true;
}

}  // namespace

bool derive_alpha_pictures(const char *picture, const char *model_path, std::string &light, std::string &opaque)
{
    // Both paths are set before the first return, so the caller has them even when the result is
    // false.
    light = with_ending(picture, "_l.tga");
    opaque = with_ending(picture, "_t.tga");
    if (!path_missing(light.c_str()))
        return true;
    if (!writable_place(picture, model_path)) {
        tracef("Light map of %s not made: it lies outside the data tree and the model's folder\n", picture);
        return false;
    }
    BITMAP *source = load_bitmap32(picture);
    if (!source) {
        tracef("Light map of %s not made: the picture does not load\n", picture);
        return false;
    }
    BITMAP *grey = create_bitmap_ex(32, source->w, source->h);
    for (int y = 0; y < source->h; y++)
        for (int x = 0; x < source->w; x++) {
            int pixel = _getpixel32(source, x, y);
            int alpha = geta32(pixel);
            _putpixel32(grey, x, y, makeacol32(alpha, alpha, alpha, 255));
            // The source is made opaque in place, after its alpha was read: a pixel with alpha 128
            // leaves grey 128 in one picture and its own colour with alpha 255 in the other.
            _putpixel32(source, x, y, makeacol32(getr32(pixel), getg32(pixel), getb32(pixel), 255));
        }
    save_bitmap_file(light.c_str(), grey);
    save_bitmap_file(opaque.c_str(), source);
    destroy_bitmap(grey);
    destroy_bitmap(source);
    // The answer comes from the disk, so a light map that could not be saved yields false.
    return !path_missing(light.c_str());
}

void write_raw_picture(const char *path, int width, int height, int bytes_per_pixel, const unsigned char *pixels)
{
    BITMAP *picture = create_bitmap_ex(32, width, height);
    const unsigned char *p = pixels;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++, p += bytes_per_pixel)
            _putpixel32(picture, x, y, makeacol32(p[0], p[1], p[2], bytes_per_pixel == 4 ? p[3] : 255));
    // A second load of the same model leaves the picture (and its time) alone.
    BITMAP *existing = path_missing(path) ? nullptr : load_bitmap32(path);
    // A file that exists but does not load counts as different and is written over.
    if (!existing || !same_picture(existing, picture))
        save_bitmap_file(path, picture);
    if (existing)
        destroy_bitmap(existing);
    destroy_bitmap(picture);
}
