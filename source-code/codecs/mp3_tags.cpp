// Tag layouts: ID3v2 (ID3v2.4.0 main structure, section 3.1), APEv2 (a 32-byte
// header and footer around the items), Lyrics3 v1 and v2, and ID3v1.
#include "codecs/mp3_tags.h"

#include <cstring>

namespace {

const int64_t ape_frame_bytes = 32;
const uint32_t ape_has_header = 0x80000000u;
const uint32_t ape_is_header = 0x20000000u;
// A Lyrics3 v1 tag holds at most 5,100 bytes of lyrics between its two markers.
const int64_t lyrics3v1_most = 11 + 5100 + 9;

uint32_t little_endian32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool starts_with(const uint8_t *bytes, int64_t length, const char *text)
{
    int64_t n = static_cast<int64_t>(std::strlen(text));
    return length >= n && std::memcmp(bytes, text, static_cast<size_t>(n)) == 0;
}

// An ID3v2 header as the standard has it: a known major version, a revision
// below 0xFF, no undefined flag and a size of four 7-bit bytes. Text or audio
// that happens to read "ID3" almost never passes all of that.
int64_t id3v2_size(const uint8_t *b, int64_t length)
{
    if (!starts_with(b, length, "ID3") || length < 10)
        return 0;
    int major = b[3];
    if (major < 2 || major > 4 || b[4] == 0xFF || (b[6] | b[7] | b[8] | b[9]) & 0x80)
        return 0;
    static const uint8_t undefined_flags[5] = {0, 0, 0x3F, 0x1F, 0x0F};
    if (b[5] & undefined_flags[major])
        return 0;
    int64_t size = (static_cast<int64_t>(b[6]) << 21) | (b[7] << 14) | (b[8] << 7) | b[9];
    return size + ((major == 4 && (b[5] & 0x10)) ? 20 : 10);
}

bool ape_version_known(const uint8_t *b)
{
    uint32_t version = little_endian32(b + 8);
    return version == 1000 || version == 2000;
}

// An APEv2 tag read from its header: the size counts the items and the footer.
int64_t ape_size_from_header(const uint8_t *b, int64_t length)
{
    if (!starts_with(b, length, "APETAGEX") || length < ape_frame_bytes || !ape_version_known(b) ||
        !(little_endian32(b + 20) & ape_is_header))
        return 0;
    return ape_frame_bytes + little_endian32(b + 12);
}

// An APE tag that ends the bytes, read from its footer; 0 when it does not fit.
int64_t ape_size_from_footer(const uint8_t *bytes, int64_t length)
{
    if (length < ape_frame_bytes)
        return 0;
    const uint8_t *f = bytes + length - ape_frame_bytes;
    if (std::memcmp(f, "APETAGEX", 8) != 0 || !ape_version_known(f) || (little_endian32(f + 20) & ape_is_header))
        return 0;
    int64_t size = little_endian32(f + 12);
    if (size < ape_frame_bytes || size > length)
        return 0;
    // The header the footer announces is taken only where it stands.
    if ((little_endian32(f + 20) & ape_has_header) && size + ape_frame_bytes <= length &&
        std::memcmp(bytes + length - size - ape_frame_bytes, "APETAGEX", 8) == 0)
        size += ape_frame_bytes;
    return size;
}

// Lyrics3 v2 ends in six decimal digits (its size up to them) and "LYRICS200";
// v1 ends in "LYRICSEND" and is found by its opening marker.
int64_t lyrics3_size(const uint8_t *bytes, int64_t length)
{
    if (length < 11 + 15)
        return 0;
    const uint8_t *end = bytes + length;
    if (std::memcmp(end - 9, "LYRICS200", 9) == 0) {
        int64_t size = 0;
        for (const uint8_t *d = end - 15; d < end - 9; d++) {
            if (*d < '0' || *d > '9')
                return 0;
            size = size * 10 + (*d - '0');
        }
        size += 15;
        return size <= length && starts_with(end - size, size, "LYRICSBEGIN") ? size : 0;
    }
    if (std::memcmp(end - 9, "LYRICSEND", 9) == 0) {
        int64_t most = length < lyrics3v1_most ? length : lyrics3v1_most;
        for (int64_t size = 11 + 9; size <= most; size++)
            if (std::memcmp(end - size, "LYRICSBEGIN", 11) == 0)
                return size;
    }
    return 0;
}

}  // namespace

int64_t mp3_tag_size_at(const uint8_t *bytes, int64_t length, int kinds)
{
    if (kinds == mp3_tags_none || length < 3)
        return 0;
    if (std::memcmp(bytes, "TAG", 3) == 0)
        return 128;
    if (kinds != mp3_tags_all)
        return 0;
    int64_t size = id3v2_size(bytes, length);
    return size ? size : ape_size_from_header(bytes, length);
}

int64_t mp3_trailing_tags_size(const uint8_t *bytes, int64_t length)
{
    int64_t total = 0;
    for (;;) {
        int64_t size = ape_size_from_footer(bytes, length - total);
        if (!size)
            size = lyrics3_size(bytes, length - total);
        if (!size)
            return total;
        total += size;
    }
}
