// lif pictures: a 48-byte header ("Willy 7", version 0x104, the size, and the
// offsets of the pixels and of an optional 256-entry RGBA palette), then rows
// from the top, one palette index or four RGBA bytes per pixel. Little-endian.
#include "graphics/image_loaders.h"

#include "core/file_cache.h"

#include <allegro.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const int lif_header_size = 48;
const uint32_t lif_version = 0x104;

uint32_t u32_at(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Every size and offset comes from the file: the pixels and the palette must
// lie inside it before anything is allocated.
BITMAP *decode_lif(CachedFile *file)
{
    unsigned char header[lif_header_size];
    if (!cfile_read(header, sizeof header, 1, file))
        return nullptr;
    if (std::memcmp(header, "Willy 7", 7) != 0 || u32_at(header + 8) != lif_version)
        return nullptr;
    int64_t width = static_cast<int32_t>(u32_at(header + 16));
    int64_t height = static_cast<int32_t>(u32_at(header + 20));
    int64_t pixel_offset = u32_at(header + 32);
    int64_t palette_offset = u32_at(header + 36);
    int64_t file_size = file->size;
    if (pixel_offset == 0 || !picture_size_allowed(width, height))
        return nullptr;
    int bytes_per_pixel = palette_offset != 0 ? 1 : 4;
    if (pixel_offset > file_size || width * height > (file_size - pixel_offset) / bytes_per_pixel)
        return nullptr;
    if (palette_offset != 0 && palette_offset + 256 * 4 > file_size)
        return nullptr;

    unsigned char palette[256 * 4];
    if (palette_offset != 0 && !(cfile_seek_to(file, palette_offset) && cfile_read(palette, sizeof palette, 1, file)))
        return nullptr;
    if (!cfile_seek_to(file, pixel_offset))
        return nullptr;

    BITMAP *picture = create_bitmap_ex(32, static_cast<int>(width), static_cast<int>(height));
    if (!picture)
        return nullptr;
    std::vector<unsigned char> row(static_cast<size_t>(width) * bytes_per_pixel);
    for (int y = 0; y < picture->h; y++) {
        if (!cfile_read(row.data(), row.size(), 1, file)) {
            destroy_bitmap(picture);
            return nullptr;
        }
        uint32_t *out = reinterpret_cast<uint32_t *>(picture->line[y]);
        for (int x = 0; x < picture->w; x++) {
            const unsigned char *c = bytes_per_pixel == 1 ? palette + row[x] * 4 : row.data() + x * 4;
            out[x] = static_cast<uint32_t>(makeacol32(c[0], c[1], c[2], c[3]));
        }
    }
    return picture;
}

}  // namespace

BITMAP *read_lif_image(const char *path, RGB *palette)
{
    CachedFile *file = cfile_open(path);
    if (!file)
        return nullptr;
    BITMAP *picture = decode_lif(file);
    cfile_close(file);
    return picture;
}
