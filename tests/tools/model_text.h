// The model text form of the plug-in host, read into and dumped from the
// modeller's model library. One record a line, "#" starts a comment:
//   material NAME        opens a material; the lines after it fill it:
//   ambient R G B A, diffuse R G B A, specular R G B A, emissive R G B A,
//   shininess S, transparency T, texture PATH, alpha PATH
//   mesh NAME            opens a mesh; the lines after it fill it:
//   uses MATERIAL_INDEX, v X Y Z U V, n X Y Z, t A B C NA NB NC
// A name or path is the rest of the line after its keyword and one blank, and
// may be empty; numbers are in C notation; v, n and t count from 0 within their
// mesh. Absent values keep the library's defaults. The dump writes every field
// in this order with "%.9g" numbers, so a dump read back dumps the same bytes.
#pragma once

#include "plugins/platform/msModelLib.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace model_text {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Numbers of one line after its keyword; false unless exactly count of them
// stand there, followed by nothing but blanks or a comment.
inline bool parse_numbers(const char *text, double *values, int count)
{
    const char *p = text;
    for (int i = 0; i < count; i++) {
        char *end;
        errno = 0;
        values[i] = std::strtod(p, &end);
        if (end == p)
            return false;
        p = end;
    }
    while (is_blank(*p))
        p++;
    return *p == '\0' || *p == '#';
}

// Whole numbers: each must be an integer within [low, high].
inline bool parse_integers(const char *text, long *values, int count, long low, long high)
{
    const char *p = text;
    for (int i = 0; i < count; i++) {
        char *end;
        errno = 0;
        values[i] = std::strtol(p, &end, 0);
        if (end == p || errno == ERANGE || values[i] < low || values[i] > high)
            return false;
        p = end;
    }
    while (is_blank(*p))
        p++;
    return *p == '\0' || *p == '#';
}

// Reads text into model, after what it holds; false and a message naming the
// line on the first bad one.
inline bool read(msModel *model, const std::string &text, std::string *error)
{
    msMaterial *material = nullptr;
    msMesh *mesh = nullptr;
    int line_number = 0;
    size_t start = 0;
    auto fail = [&](const char *why) {
        if (error)
            *error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    };
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        line_number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t first = 0;
        while (first < line.size() && is_blank(line[first]))
            first++;
        if (first == line.size() || line[first] == '#')
            continue;
        size_t keyword_end = first;
        while (keyword_end < line.size() && !is_blank(line[keyword_end]))
            keyword_end++;
        std::string keyword = line.substr(first, keyword_end - first);
        // The rest after one blank: a name or a path.
        std::string rest = keyword_end < line.size() ? line.substr(keyword_end + 1) : std::string();
        const char *numbers = line.c_str() + keyword_end;
        double f[6];
        long i[6];

        if (keyword == "material") {
            int index = msModel_AddMaterial(model);
            if (index < 0)
                return fail("too many materials");
            material = msModel_GetMaterialAt(model, index);
            mesh = nullptr;
            msMaterial_SetName(material, rest.c_str());
        } else if (keyword == "mesh") {
            int index = msModel_AddMesh(model);
            if (index < 0)
                return fail("too many meshes");
            mesh = msModel_GetMeshAt(model, index);
            material = nullptr;
            msMesh_SetName(mesh, rest.c_str());
        } else if (keyword == "ambient" || keyword == "diffuse" || keyword == "specular" || keyword == "emissive") {
            if (!material)
                return fail("a colour outside a material");
            if (!parse_numbers(numbers, f, 4))
                return fail("a colour takes four numbers");
            const float colour[4] = {float(f[0]), float(f[1]), float(f[2]), float(f[3])};
            if (keyword == "ambient")
                msMaterial_SetAmbient(material, colour);
            else if (keyword == "diffuse")
                msMaterial_SetDiffuse(material, colour);
            else if (keyword == "specular")
                msMaterial_SetSpecular(material, colour);
            else
                msMaterial_SetEmissive(material, colour);
        } else if (keyword == "shininess" || keyword == "transparency") {
            if (!material)
                return fail("a material value outside a material");
            if (!parse_numbers(numbers, f, 1))
                return fail("one number expected");
            if (keyword == "shininess")
                msMaterial_SetShininess(material, float(f[0]));
            else
                msMaterial_SetTransparency(material, float(f[0]));
        } else if (keyword == "texture" || keyword == "alpha") {
            if (!material)
                return fail("a texture outside a material");
            if (keyword == "texture")
                msMaterial_SetDiffuseTexture(material, rest.c_str());
            else
                msMaterial_SetAlphaTexture(material, rest.c_str());
        } else if (keyword == "uses") {
            if (!mesh)
                return fail("uses outside a mesh");
            if (!parse_integers(numbers, i, 1, -2147483647L - 1, 2147483647L))
                return fail("uses takes one material index");
            msMesh_SetMaterialIndex(mesh, int(i[0]));
        } else if (keyword == "v") {
            if (!mesh)
                return fail("a vertex outside a mesh");
            if (!parse_numbers(numbers, f, 5))
                return fail("a vertex takes X Y Z U V");
            msVertex *vertex = msMesh_GetVertexAt(mesh, msMesh_AddVertex(mesh));
            if (!vertex)
                return fail("too many vertices");
            const float position[3] = {float(f[0]), float(f[1]), float(f[2])};
            const float uv[2] = {float(f[3]), float(f[4])};
            msVertex_SetVertex(vertex, position);
            msVertex_SetTexCoords(vertex, uv);
        } else if (keyword == "n") {
            if (!mesh)
                return fail("a normal outside a mesh");
            if (!parse_numbers(numbers, f, 3))
                return fail("a normal takes X Y Z");
            int index = msMesh_AddVertexNormal(mesh);
            if (index < 0)
                return fail("too many normals");
            const float normal[3] = {float(f[0]), float(f[1]), float(f[2])};
            msMesh_SetVertexNormalAt(mesh, index, normal);
        } else if (keyword == "t") {
            if (!mesh)
                return fail("a triangle outside a mesh");
            if (!parse_integers(numbers, i, 6, 0, 65535))
                return fail("a triangle takes six indices from 0 to 65535");
            msTriangle *triangle = msMesh_GetTriangleAt(mesh, msMesh_AddTriangle(mesh));
            if (!triangle)
                return fail("too many triangles");
            const uint16_t corners[3] = {uint16_t(i[0]), uint16_t(i[1]), uint16_t(i[2])};
            const uint16_t normals[3] = {uint16_t(i[3]), uint16_t(i[4]), uint16_t(i[5])};
            msTriangle_SetVertexIndices(triangle, corners);
            msTriangle_SetNormalIndices(triangle, normals);
        } else {
            return fail("unknown record");
        }
    }
    return true;
}

inline void append_format(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
inline void append_format(std::string &out, const char *format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (length > 0)
        out.append(line, length < int(sizeof line) ? size_t(length) : sizeof line - 1);
}

inline std::string dump(msModel *model)
{
    std::string out;
    std::vector<char> text(1 << 16);
    int capacity = int(text.size());
    for (int m = 0; m < msModel_GetMaterialCount(model); m++) {
        msMaterial *material = msModel_GetMaterialAt(model, m);
        msMaterial_GetName(material, text.data(), capacity);
        out += "material " + std::string(text.data()) + "\n";
        const struct {
            const char *keyword;
            void (*get)(msMaterial *, float *);
        } colours[] = {{"ambient", msMaterial_GetAmbient},
                       {"diffuse", msMaterial_GetDiffuse},
                       {"specular", msMaterial_GetSpecular},
                       {"emissive", msMaterial_GetEmissive}};
        for (const auto &colour : colours) {
            float c[4];
            colour.get(material, c);
            append_format(out, "%s %.9g %.9g %.9g %.9g\n", colour.keyword, c[0], c[1], c[2], c[3]);
        }
        append_format(out, "shininess %.9g\n", msMaterial_GetShininess(material));
        append_format(out, "transparency %.9g\n", msMaterial_GetTransparency(material));
        msMaterial_GetDiffuseTexture(material, text.data(), capacity);
        out += "texture " + std::string(text.data()) + "\n";
        msMaterial_GetAlphaTexture(material, text.data(), capacity);
        out += "alpha " + std::string(text.data()) + "\n";
    }
    for (int k = 0; k < msModel_GetMeshCount(model); k++) {
        msMesh *mesh = msModel_GetMeshAt(model, k);
        msMesh_GetName(mesh, text.data(), capacity);
        out += "mesh " + std::string(text.data()) + "\n";
        append_format(out, "uses %d\n", msMesh_GetMaterialIndex(mesh));
        for (int v = 0; v < msMesh_GetVertexCount(mesh); v++) {
            float p[3], uv[2];
            msVertex *vertex = msMesh_GetVertexAt(mesh, v);
            msVertex_GetVertex(vertex, p);
            msVertex_GetTexCoords(vertex, uv);
            append_format(out, "v %.9g %.9g %.9g %.9g %.9g\n", p[0], p[1], p[2], uv[0], uv[1]);
        }
        for (int n = 0; n < msMesh_GetVertexNormalCount(mesh); n++) {
            float normal[3];
            msMesh_GetVertexNormalAt(mesh, n, normal);
            append_format(out, "n %.9g %.9g %.9g\n", normal[0], normal[1], normal[2]);
        }
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); t++) {
            uint16_t corners[3], normals[3];
            msTriangle *triangle = msMesh_GetTriangleAt(mesh, t);
            msTriangle_GetVertexIndices(triangle, corners);
            msTriangle_GetNormalIndices(triangle, normals);
            append_format(out, "t %u %u %u %u %u %u\n", corners[0], corners[1], corners[2], normals[0], normals[1],
                          normals[2]);
        }
    }
    return out;
}

}  // namespace model_text
