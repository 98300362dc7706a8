// Textures: a name with up to 100 animation frames and their OpenGL texture
// names, kept in texture_list and shared by every polygon that uses them.
#pragma once

#include "core/block.h"

#include <cstdint>

struct BITMAP;

const int max_texture_frames = 100;

struct Texture : Block {
    Texture();
    ~Texture() override;
    void load(const char *prefix, const char *file, const char *key) override;
    // The OpenGL texture of a frame, made again when the screen mode changed.
    int32_t gl_name(int frame);
    void make_gl_textures();

    BITMAP *frames[max_texture_frames + 1] = {};
    int32_t gl_textures[max_texture_frames + 1] = {};
    int32_t gl_generation = -1;  // the OpenGL context the names were made in
    uint8_t self_lit = 0;
    float frame_delay_length = 1.0f;
    int32_t no_frames = 0;
};

extern BlockList<Texture, 1000> texture_list;

// Finds or creates a texture by name and loads it on first use. Never null.
Texture *get_texture(const char *name);
