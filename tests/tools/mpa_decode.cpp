// mpa_decode [--float] [--reduction N] [--convert N] IN OUT
// Decodes an MPEG audio file with the engine's decoder into raw PCM: signed 16-bit
// little-endian, or with --float 32-bit floats in full-scale units taken before
// the 16-bit truncation. Prints "RATE CHANNELS" on success.
#include "codecs/mpa_decoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The whole file, mapped (the decoder works on whole images, as the track player
// does); falls back to reading it.
struct FileImage {
    const uint8_t *bytes = nullptr;
    size_t size = 0;
    void *mapped = nullptr;
    std::vector<uint8_t> copy;
    ~FileImage()
    {
        if (mapped)
            munmap(mapped, size);
    }
    bool open(const char *path)
    {
        int fd = ::open(path, O_RDONLY);
        if (fd < 0)
            return false;
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            size = static_cast<size_t>(info.st_size);
            void *p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                mapped = p;
                bytes = static_cast<const uint8_t *>(p);
                ::close(fd);
                return true;
            }
        }
        uint8_t buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            copy.insert(copy.end(), buffer, buffer + n);
        ::close(fd);
        bytes = copy.data();
        size = copy.size();
        return true;
    }
};

static size_t id3v2_size(const uint8_t *d, size_t length)
{
    if (length < 10 || std::memcmp(d, "ID3", 3) != 0)
        return 0;
    uint64_t size = (static_cast<uint64_t>(d[6] & 0x7F) << 21) | ((d[7] & 0x7F) << 14) | ((d[8] & 0x7F) << 7) |
                    (d[9] & 0x7F);
    size += (d[5] & 0x10) ? 20 : 10;
    return size > length ? length : static_cast<size_t>(size);
}

int main(int argc, char **argv)
{
    bool as_float = false;
    int reduction = 0, convert = 0;
    const char *paths[2] = {nullptr, nullptr};
    int path_count = 0;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--float"))
            as_float = true;
        else if (!std::strcmp(argv[i], "--reduction") && i + 1 < argc)
            reduction = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--convert") && i + 1 < argc)
            convert = std::atoi(argv[++i]);
        else if (path_count < 2)
            paths[path_count++] = argv[i];
    }
    if (path_count != 2) {
        std::fprintf(stderr, "usage: mpa_decode [--float] [--reduction N] [--convert N] IN OUT\n");
        return 2;
    }
    FileImage data;
    if (!data.open(paths[0])) {
        std::fprintf(stderr, "mpa_decode: cannot read %s\n", paths[0]);
        return 1;
    }
    // A trailing ID3v1 tag is not audio.
    size_t end = data.size;
    if (end >= 128 && std::memcmp(data.bytes + end - 128, "TAG", 3) == 0)
        end -= 128;
    size_t position = id3v2_size(data.bytes, data.size);
    if (position > end)
        position = end;

    MpaFrameHeader header;
    int32_t bitrate = 0, offset = 0;
    int32_t frame_bytes = mpa_find_frame(data.bytes + position, static_cast<int32_t>(end - position), &header,
                                         &bitrate, &offset);
    if (frame_bytes <= 0) {
        std::fprintf(stderr, "mpa_decode: no MPEG audio frame in %s\n", paths[0]);
        return 1;
    }
    position += offset;
    static MpaDecoder decoder;
    mpa_decoder_reset(&decoder, 1);
    if (as_float)
        convert |= mpa_convert_float;
    if (!mpa_decoder_configure(&decoder, &header, frame_bytes, reduction, 0, convert, 24000)) {
        std::fprintf(stderr, "mpa_decode: the decoder refuses this stream\n");
        return 1;
    }
    MpaOutputInfo info;
    mpa_decoder_output_info(&decoder, &info);
    FILE *out = std::fopen(paths[1], "wb");
    if (!out) {
        std::fprintf(stderr, "mpa_decode: cannot write %s\n", paths[1]);
        return 1;
    }
    // Frames are decoded straight into the output buffer, written out 64 KB at a time.
    const size_t flush_at = 1 << 16;
    std::vector<uint8_t> buffer(flush_at + 1152 * 2 * 4);
    size_t used = 0;
    while (position + 4 <= end) {
        int32_t remaining = static_cast<int32_t>(end - position);
        MpaDecodeResult r = mpa_decode_frame(&decoder, data.bytes + position, remaining, buffer.data() + used);
        if (r.consumed == 0) {
            position++;  // lost sync: step on a byte
            continue;
        }
        if (r.consumed > remaining)
            break;  // a frame cut off by the end of the file
        if (as_float) {
            float *v = reinterpret_cast<float *>(buffer.data() + used);
            for (int32_t i = 0; i < r.produced / 4; i++)
                v[i] /= 32768.0f;
        }
        used += static_cast<size_t>(r.produced);
        if (used >= flush_at) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
        }
        position += static_cast<size_t>(r.consumed);
    }
    std::fwrite(buffer.data(), 1, used, out);
    std::fclose(out);
    mpa_decoder_free(&decoder);
    std::printf("%d %d\n", info.sample_rate, info.channels);
    return 0;
}
