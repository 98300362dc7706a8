// LightWave 5 object files (IFF "FORM" ... "LWOB"), big-endian: points,
// surface names, polygons and surfaces, each surface's colour texture projected
// onto its polygons as a planar map and its transparency texture kept as the
// light map.
#include "objects/object3d.h"

#include "core/engine.h"
#include "core/file_cache.h"
#include "core/trace.h"
#include "objects/byte_reader.h"
#include "objects/model_io.h"
#include "objects/texture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads an LWOB file chunk by chunk into one object and gives the polygons their textures at the
// end. load_lwo hands each chunk it knows to an LwoReader method, and these methods share the
// object, the surface table and the running counts. Points have to come before the polygons that
// use them, because corner numbers are turned into vertex pointers at once. Surface numbers are
// only noted per polygon, so a surface's settings may stand after the polygons; map_polygons joins
// the two when the reading is over.
const int max_lwo_surfaces = 999;
const int max_lwo_name = 512;  // a name of 511 characters or more overflows

struct TextureContext {
    Vector3 centre, size;
    uint16_t flags = 0;
};

struct LwoSurface {
    char name[max_lwo_name] = "?";
    Texture *texture = nullptr;
    Texture *light_map = nullptr;
    TextureContext colour, transparency;
    bool double_sided = false;
    bool defined = false;
    bool reported = false;  // "never found" is traced once per surface
};

bool same_id(const unsigned char *id, const char *text) { return std::memcmp(id, text, 4) == 0; }

// A zero-terminated name padded to an even length, as IFF lays out its texts.
void read_name(ByteReader &in, char (&name)[max_lwo_name])
{
    size_t start = in.position();
    char text[max_lwo_name + 1];
    in.zero_text(text, sizeof text);
    // The longest name that passes has 510 characters, so the copy of 512 bytes below takes the
    // terminating zero along.
    if (std::strlen(text) >= max_lwo_name - 1)
        fatal_error("Texture identifier overflow");
    std::memcpy(name, text, max_lwo_name);
    // The terminator counts towards the length: "wood" takes 5 bytes, so one pad byte is skipped,
    // while "oak" takes 4 and needs none.
    if ((in.position() - start) % 2 && !in.at_end())
        in.u8();
}

// The integer part of a co-ordinate as the trace shows it, for any value.
void trace_coordinate(const char *axis, float value)
{
    // Casting a float beyond the range of long is undefined, and long may have only 32 bits, so
    // the limit lies just under 2147483647. A NaN fails the comparison and takes the branch
    // without the integer cast.
    if (std::fabs(value) < 2e9f)
        tracef("%s%ld\n", axis, static_cast<long>(value));
    else
        tracef("%s%.0f\n", axis, std::trunc(static_cast<double>(value)));
}

struct LwoReader {
    Object3D &object;
    const char *path;
    std::vector<LwoSurface> surfaces;  // the counted ones, and at most one more
    int surface_count = 0;
    // Entry i is the zero-based surface index of object.polygons[i]. It is stored unchecked, so it
    // can be -1 or lie past the table, and map_polygons has to test it before use.
    std::vector<int> polygon_surface;
    int vertex_count = 0;

    void points(ByteReader &in, uint32_t length);
    void surface_names(ByteReader &in);
    void polygons(ByteReader &in);
    void surface(ByteReader &in);
    void map_polygons();
};

void LwoReader::points(ByteReader &in, uint32_t length)
{
    // A point is three 4-byte floats: a length of 30 gives 2 points and the last 6 bytes are
    // ignored.
    for (uint32_t i = 0; i < length / 12; i++) {
        // The last slot of the table is left unfilled, so at most max_object_vertices - 1 points
        // are accepted.
        if (vertex_count + 1 >= max_object_vertices)
            fatal_error("Too many vertices in lwo file");
        float x = in.f32_be(), y = in.f32_be(), z = in.f32_be();
        Vertex3D *vertex = new Vertex3D;
        vertex->set(x, y, z);
        object.vertices[vertex_count++] = vertex;
        trace_coordinate("X: ", x);
        trace_coordinate("Y: ", y);
        trace_coordinate("Z: ", z);
    }
}

void LwoReader::surface_names(ByteReader &in)
{
    while (!in.at_end()) {
        if (surface_count >= max_lwo_surfaces)
            fatal_error("Too many surfaces in lwo file");
        LwoSurface named;
        read_name(in, named.name);
        tracef("Found name reference of %s\n", named.name);
        // The slot may already hold a record that surface() made for an unknown name. Overwriting
        // it keeps a name's index equal to the count before it was added, which the polygons'
        // surface numbers rely on.
        if (static_cast<int>(surfaces.size()) > surface_count)
            surfaces[surface_count] = named;
        else
            surfaces.push_back(named);
        surface_count++;
    }
}

void LwoReader::polygons(ByteReader &in)
{
    while (in.remaining() >= 2) {
        int corners = in.u16_be();
        // The corners and the surface number after them are 2 bytes each, so a triangle needs 3 x
        // 2 + 2 = 8 bytes.
        if (in.remaining() < static_cast<size_t>(corners) * 2 + 2)
            fatal_error("File is broken");
        // A polygon with too few or too many corners is not kept, but its numbers are still read
        // so that the next one starts at the right byte.
        Polygon3D *polygon = corners >= 3 && corners <= max_polygon_corners ? new Polygon3D : nullptr;
        for (int k = 0; k < corners; k++) {
            int point = in.u16_be();
            if (!polygon)
                continue;
            if (point >= vertex_count) {
                delete polygon;
                fatal_error("File is broken");
            }
            polygon->corners[k] = object.vertices[point];
        }
        int surface = in.i16_be();
        // A negative number marks a polygon with detail polygons: they follow as
        // a count and ordinary polygons of their own.
        if (surface < 0) {
            // Surface numbers count from 1: -3 becomes 3 here and is stored below as index 2. The
            // detail count is read only to get past it, since this same loop takes the detail
            // polygons.
            surface = -surface;
            in.i16_be();
        }
        // This is only traced. The polygon is kept, and map_polygons leaves it without a texture
        // if the index is still out of range by then.
        if (surface - 1 >= surface_count)
            tracef("Surface out of range: %d of %d\n", surface - 1, surface_count);
        if (!polygon)
            continue;
        int index = static_cast<int>(polygon_surface.size());
        if (index + 1 >= max_object_polygons) {
            delete polygon;
            fatal_error("Too many polygons in lwo file");
        }
        object.polygons[index] = polygon;
        polygon_surface.push_back(surface - 1);
    }
}

void LwoReader::surface(ByteReader &in)
{
    char name[max_lwo_name];
    read_name(in, name);
    tracef("Found material called %s\n", name);
    int found = -1;
    // The comparison is exact, and the first of several equal names wins.
    for (int i = 0; i < surface_count && found < 0; i++)
        if (std::strcmp(surfaces[i].name, name) == 0)
            found = i;
    if (found < 0) {
        trace("lwo file surface error!");
        // The record is made after the last one but not counted, so the next
        // surface takes its place; past the table's capacity there is none.
        if (surface_count >= max_lwo_surfaces) {
            tracef("Surface %s refused: the table holds %d\n", name, max_lwo_surfaces);
            return;
        }
        // The sub-chunks are read into this record as into any other, but map_polygons passes over
        // indexes from surface_count up, so its settings reach no polygon.
        LwoSurface uncounted;
        std::memcpy(uncounted.name, name, sizeof name);
        if (static_cast<int>(surfaces.size()) > surface_count)
            surfaces[surface_count] = uncounted;
        else
            surfaces.push_back(uncounted);
        found = surface_count;
    }
    LwoSurface &s = surfaces[found];
    s.defined = true;

    // The texture block that the following TIMG, TFLG, TSIZ and TCTR belong to; while it is null
    // they are ignored.
    TextureContext *context = nullptr;
    bool transparency = false;
    while (in.remaining() >= 6) {
        unsigned char id[4];
        in.bytes(id, 4);
        uint16_t length = in.u16_be();
        ByteReader data = in.part(length);
        if (same_id(id, "FLAG")) {
            s.double_sided = (data.u16_be() & 0x100) != 0;
        } else if (std::memcmp(id + 1, "TEX", 3) == 0) {
            // Any other id ending in TEX sets the context to null, so that the image and size of
            // that block do not overwrite the colour texture's.
            context = same_id(id, "CTEX") ? &s.colour : same_id(id, "TTEX") ? &s.transparency : nullptr;
            transparency = context == &s.transparency;
        } else if (context && same_id(id, "TIMG")) {
            char image[max_lwo_name];
            read_name(data, image);
            const char *resolved = resolve_texture_or_bare_name(image, path, false);
            // A colour image is taken even when it resolves to "default"; for transparency that
            // name means no light map at all.
            if (!transparency) {
                s.texture = get_texture(resolved);
            } else if (std::strcmp(resolved, "default") != 0) {
                s.light_map = get_texture(resolved);
                tracef("Using lightmap %s\n", resolved);
            }
        } else if (context && same_id(id, "TFLG")) {
            context->flags = data.u16_be();
        } else if (context && (same_id(id, "TSIZ") || same_id(id, "TCTR"))) {
            Vector3 value;
            value.x = data.f32_be();
            value.y = data.f32_be();
            value.z = data.f32_be();
            // A vector cut short is dropped whole, and the earlier value stays.
            if (data.ok())
                (same_id(id, "TSIZ") ? context->size : context->centre) = value;
        }
    }
    if (!s.texture)
        tracef("No mapping found for %s\n", s.name);
}

// u and v of one corner by the planar projection along axis (0 x, 1 y, 2 z); a
// texture without a size (no TSIZ, or 0) maps every corner to 0.
void planar_map(const Vertex3D &corner, const TextureContext &texture, int axis, float &u, float &v)
{
    float px = corner.x - texture.centre.x, py = corner.y - texture.centre.y, pz = corner.z - texture.centre.z;
    const Vector3 &s = texture.size;
    // Along x the picture lies on z and y, along y on x and z, along z on x and y.
    float su = axis == 0 ? s.z : s.x, sv = axis == 1 ? s.z : s.y;
    float pu = axis == 0 ? pz : px, pv = axis == 1 ? pz : py;
    if (su == 0 || sv == 0) {
        u = v = 0;
        return;
    }
    // The centre of the texture falls on 0.5, and v runs against its axis. With centre 0, size 4
    // and axis z, a corner at x 1, y 1 gets u = 1 / 4 + 0.5 = 0.75 and v = -1 / 4 + 0.5 = 0.25.
    u = pu / su + 0.5f;
    v = -pv / sv + 0.5f;
}

void LwoReader::map_polygons()
{
    for (size_t i = 0; i < polygon_surface.size(); i++) {
        int index = polygon_surface[i];
        if (index < 0 || index >= surface_count)
            continue;
        Polygon3D &polygon = *object.polygons[i];
        LwoSurface &s = surfaces[index];
        // The fallback is stored in the surface, so its other polygons find it there without a new
        // lookup.
        if (!s.texture)
            s.texture = get_texture("default");
        polygon.texture = s.texture;
        polygon.second_texture = s.light_map;
        polygon.two_sided = s.double_sided ? 1 : 0;
        if (!s.defined && !s.reported) {
            tracef("Texture referenced but never found: %s\n", s.name);
            s.reported = true;
        }
        int axis;
        // The lowest of the three bits wins: flags of 6 give axis 1.
        if (s.colour.flags & 1) {
            axis = 0;
        } else if (s.colour.flags & 2) {
            axis = 1;
        } else if (s.colour.flags & 4) {
            axis = 2;
        } else {
            // With no axis given, the largest component of the normal picks it, which stretches
            // the picture least. A normal of (0.1, -0.9, 0.3) gives axis 1; a tie for the largest
            // leaves axis 0.
            polygon.compute_normal();
            float nx = std::fabs(polygon.normal.x), ny = std::fabs(polygon.normal.y), nz = std::fabs(polygon.normal.z);
            axis = 0;
            if (ny > nx && ny > nz)
                axis = 1;
            if (nz > nx && nz > ny)
                axis = 2;
        }
        // A polygon has no corner count, so the first null corner ends it.
        for (int k = 0; k < max_polygon_corners && polygon.corners[k]; k++)
            planar_map(*polygon.corners[k], s.colour, axis, polygon.u[k], polygon.v[k]);
    }
}

}  // namespace

void Object3D::load_lwo(const char *path)
{
    CachedFile *file = open_model_file(path);
    ByteReader in(file->data, static_cast<size_t>(file->size));
    unsigned char form[4], kind[4];
    in.bytes(form, 4);
    in.u32_be();
    in.bytes(kind, 4);
    // ok() is tested first, so the two ids are compared only when their bytes were really read.
    // The length after FORM is read past and not checked.
    if (!in.ok() || !same_id(form, "FORM") || !same_id(kind, "LWOB"))
        fatal_error("File is broken");

    LwoReader reader{*this, path, {}, 0, {}, 0};
    while (in.remaining() >= 8) {
        unsigned char id[4];
        in.bytes(id, 4);
        uint32_t length = in.u32_be();
        // A chunk that runs past the end of the file ends the reading.
        if (length > in.remaining())
            break;
        // Taking the part also moves past the chunk, so an unknown id needs no branch of its own.
        ByteReader data = in.part(length);
        if (same_id(id, "PNTS"))
            reader.points(data, length);
        else if (same_id(id, "SRFS"))
            reader.surface_names(data);
        else if (same_id(id, "POLS"))
            reader.polygons(data);
        else if (same_id(id, "SURF"))
            reader.surface(data);
    }
    // The file can go before the mapping, because points and names have been copied out of its
    // data by now.
    cfile_close(file);
    reader.map_polygons();
}
