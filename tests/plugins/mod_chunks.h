// The chunks of a mod file as its layout describes them, for the tests to build
// files from: tag, u32 size and body; vertices, normals and face normals are
// stored z, y, x.
#pragma once

#include "plugin_support.h"

#include <string>
#include <vector>

namespace modchunks {

using plugintest::Bytes;

struct Material {
    uint32_t texture;  // string table offset
    float ambient = 0.5f, diffuse = 0.25f, emissive = 0.125f;
    bool alpha = false;
    uint32_t alpha_texture = 0;
};

struct Corner {
    uint32_t index;
    float normal_zyx[3];
    float u, stored_v;
};

// The level a material record holds for a colour: the mean of red, green, blue.
inline float mean(float red, float green, float blue) { return (red + green + blue) * (1.0f / 3.0f); }

inline std::string chunk(const char *tag, const std::string &body)
{
    return Bytes().raw(tag).u32(uint32_t(body.size())).raw(body).str();
}

// The container header; its size covers the rest of the file.
inline std::string mdls(uint32_t size = 0, float radius = 1)
{
    Bytes b;
    b.raw("MDLS").u32(size).u32(512).f32(radius).u32(1);
    for (float w : {5.0f, 0.0f, 100.0f, 200.0f, 300.0f, 400.0f})
        b.f32(w);
    return b.str();
}

// The strings, padded with zero bytes to a multiple of 4.
inline std::string strs(const std::string &strings)
{
    std::string table = strings;
    while (table.size() % 4)
        table += '\0';
    return chunk("STRS", table);
}

inline std::string mats(const std::vector<Material> &materials)
{
    Bytes b;
    for (const Material &m : materials) {
        b.u32(m.alpha ? 0x23 : 0x03).u32(0x00FFFFFF).f32(m.ambient).f32(m.diffuse).f32(m.emissive).u32(0).u32(m.texture);
        if (m.alpha)
            b.u32(0).u32(m.alpha_texture);
    }
    return chunk("MATS", b.str());
}

// The geometry container's header: its size covers V, T, VTXS and the POLY chunks.
inline std::string mod0(uint32_t v, uint32_t t)
{
    return Bytes().raw("MOD0").u32(8 + 8 + 12 * v + 112 * t).u32(v).u32(t).str();
}

inline std::string vtxs(const std::vector<std::vector<float>> &xyz)
{
    Bytes b;
    for (const auto &p : xyz)
        b.f32(p[2]).f32(p[1]).f32(p[0]);
    return chunk("VTXS", b.str());
}

inline std::string poly(uint32_t material, const std::vector<Corner> &corners, const float face_zyx[3] = nullptr)
{
    static const float up[3] = {1, 0, 0};
    const float *face = face_zyx ? face_zyx : up;
    Bytes b;
    b.u32(uint32_t(corners.size())).u32(material).f32(face[0]).f32(face[1]).f32(face[2]);
    for (const Corner &c : corners)
        b.u32(c.index).f32(c.normal_zyx[0]).f32(c.normal_zyx[1]).f32(c.normal_zyx[2]).f32(c.u).f32(c.stored_v).u32(0);
    return chunk("POLY", b.str());
}

}  // namespace modchunks
