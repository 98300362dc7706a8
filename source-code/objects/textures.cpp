// The texture registry: every texture is a Texture in texture_list, found by
// name and loaded on first use from the two texture catalogue files.
#include "objects/texture.h"

#include "core/catalogue.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"

#include <allegro.h>
#include <alleggl.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// n & (n - 1) clears the lowest set bit, so only a power of two leaves nothing: 64 & 63 is 0, but
// 96 & 95 is 64. Zero is excluded separately.
bool is_power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

// 2 to the power (floor(log2 n) + 1): the next power of two above n, so a side
// that already is one is doubled.
int enlarged_side(int n)
{
    // 100 gives 128, and 64 gives 128 as well because the loop goes on while side equals n.
    int side = 1;
    while (side <= n)
        side <<= 1;
    return side;
}

// The picture path of frame i of a texture.
std::string frame_path(const char *name, int frame)
{
    char key[600];
    if (frame == 0) {
        std::string path = cat_string("textures", "pics", name);
        if (!path.empty() && !path_missing(path.c_str()))
            return path;
        // Frame 0 may be registered under the bare name or with "0" appended; the bare name wins
        // if its picture exists. Later frames have only the numbered key, such as "fire1".
        std::snprintf(key, sizeof key, "%s0", name);
    } else {
        std::snprintf(key, sizeof key, "%s%d", name, frame);
    }
    return cat_string("textures", "pics", key);
}

// Returns a new bitmap that the caller must destroy, or null when there is no usable picture.
BITMAP *load_frame(const std::string &path, const char *name)
{
    if (path.empty() || path_missing(path.c_str()) || !name[0])
        return nullptr;
    BITMAP *picture = load_bitmap32(path.c_str());
    if (!picture) {
        tracef("%sTexture exists, but an unknown error occured loading it\n", path.c_str());
        return nullptr;
    }
    if (!is_power_of_two(picture->w) || !is_power_of_two(picture->h)) {
        // One unsuitable side enlarges both: a 100 x 64 picture is stretched to 128 x 128.
        BITMAP *enlarged = create_bitmap_ex(32, enlarged_side(picture->w), enlarged_side(picture->h));
        if (!enlarged) {
            destroy_bitmap(picture);
            return nullptr;
        }
        stretch_blit(picture, enlarged, 0, 0, picture->w, picture->h, 0, 0, enlarged->w, enlarged->h);
        destroy_bitmap(picture);
        picture = enlarged;
    }
    return picture;
}

void free_frames(Texture *texture)
{
    // The whole array is walked because load has already set no_frames to the new count, which may
    // be lower than the number of old frames.
    for (int i = 0; i <= max_texture_frames; i++)
        if (texture->frames[i]) {
            destroy_bitmap(texture->frames[i]);
            texture->frames[i] = nullptr;
        }
}

}  // namespace

BlockList<Texture, 1000> texture_list;

Texture::Texture() = default;

Texture::~Texture()
{
    for (int i = 0; i <= max_texture_frames; i++) {
        if (frames[i]) {
            destroy_bitmap(frames[i]);
            frames[i] = nullptr;
        }
        // Names made in an earlier OpenGL context are gone already.
        if (display_mode == display_opengl && gl_textures[i] > 0 && gl_generation == display_generation) {
            GLuint name = static_cast<GLuint>(gl_textures[i]);
            glDeleteTextures(1, &name);
            gl_textures[i] = 0;
        }
    }
}

Texture *get_texture(const char *name)
{
    char texture_name[512];
    copy_text(texture_name, name, sizeof texture_name);
    Texture *texture = texture_list.find_or_create(texture_name);
    // A texture showing the fallback picture has loaded reset to 0, so the next request for it
    // tries its own picture again.
    if (!texture->loaded) {
        char defs[512];
        copy_text(defs, cat_string("textures", "defs", texture_name), sizeof defs);
        texture->load("", defs, texture_name);
    }
    return texture;
}

void Texture::load(const char *prefix, const char *file_name, const char *key_text)
{
    if (!begin_load(file_name, key_text))
        return;
    set_name(key);
    // The definition file's name is copied because set_file below replaces it with the picture's
    // path, while self_lit is still read from the definitions afterwards.
    char defs[512];
    copy_text(defs, file, sizeof defs);
    frame_delay_length = cat_prefixed_float(defs, prefix, "frame_delay_length");
    no_frames = cat_prefixed_int(defs, prefix, "no_frames");
    if (no_frames > max_texture_frames)
        fatal_error("Too many frames in this sprite!");
    // Frame 0 must exist for every texture, so a zero or negative count becomes one.
    if (no_frames <= 0)
        no_frames = 1;

    free_frames(this);
    for (int i = 0; i < no_frames; i++) {
        std::string path = frame_path(name, i);
        if (i == 0)
            set_file(path.c_str());
        frames[i] = load_frame(path, name);
        if (frames[i])
            continue;
        if (i > 0) {
            // A gap ends the animation: with five frames announced and frame 2 missing, frames 0
            // and 1 remain and no_frames becomes 2.
            no_frames = i;
            break;
        }
        tracef("Texture couldn't be loaded: %s\n", name);
        loaded = 0;
        // The default texture is every other texture's fallback; without its
        // own picture there is nothing left to show.
        if (std::strcmp(name, "default") == 0) {
            std::string named = cat_string("textures", "pics", "default");
            if (named.empty())
                named = path;
            char message[700];
            std::snprintf(message, sizeof message, "The default texture's picture is missing: %s",
                          named.empty() ? "(not in the texture catalogue)" : named.c_str());
            fatal_error(message);
        }
        // This may load the default texture from within the present load. The check above keeps
        // the default from asking for itself here.
        Texture *fallback = get_texture("default");
        // The fallback is copied, not shared, because each texture destroys its own frames; a
        // shared bitmap would be destroyed twice.
        BITMAP *copy = create_bitmap_ex(32, fallback->frames[0]->w, fallback->frames[0]->h);
        blit(fallback->frames[0], copy, 0, 0, 0, 0, copy->w, copy->h);
        frames[0] = copy;
        no_frames = 1;
        break;
    }
    self_lit = cat_prefixed_int(defs, prefix, "self_lit") == 1;

    // This has to come before make_gl_textures, which builds the OpenGL textures from these same
    // bitmaps.
    for (int i = 0; i < no_frames; i++)
        apply_colour_key(frames[i]);
    make_gl_textures();
}

void Texture::make_gl_textures()
{
    if (display_mode != display_opengl)
        return;
    for (int i = 0; i < no_frames; i++) {
        if (!frames[i])
            continue;
        // Only names from the present context are deleted. An older number may by now belong to
        // another texture in the new context.
        if (gl_textures[i] > 0 && gl_generation == display_generation) {
            GLuint old = static_cast<GLuint>(gl_textures[i]);
            glDeleteTextures(1, &old);
        }
        gl_textures[i] = static_cast<int32_t>(allegro_gl_make_masked_texture(frames[i]));
    }
    // Set after the loop, which still needs the old value to tell whether the existing names
    // belong to the present context.
    gl_generation = display_generation;
}

int32_t Texture::gl_name(int frame)
{
    // A frame out of range shows frame 0, so callers need not know the count, which can shrink
    // during loading.
    if (frame < 0 || frame >= no_frames)
        frame = 0;
    // A mode switch loses the textures made before it: make them again.
    if (gl_generation != display_generation)
        make_gl_textures();
    return gl_textures[frame];
}
