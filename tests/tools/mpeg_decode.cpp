// mpeg_decode [--yuv] [--kind N] IN OUT
// Decodes an MPEG-1 video stream and writes every picture in display order:
// with --yuv as raw planar YUV 4:2:0 at the stream's own size (what ffmpeg writes
// for -pix_fmt yuv420p), otherwise the images the decoder hands to playback (32-bit
// red, green, blue, 0 unless --kind picks another output kind). Prints the picture
// count and the size of the written pictures. Exit code 0, or 1 when the stream
// does not open.
#include "codecs/mpv_decoder.h"
#include "codecs/mpv_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    bool yuv = false;
    int kind = mpeg_dither_full_colour;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; arg++) {
        if (std::strcmp(argv[arg], "--yuv") == 0) {
            yuv = true;
        } else if (std::strcmp(argv[arg], "--kind") == 0 && arg + 1 < argc) {
            kind = std::atoi(argv[++arg]);
        } else {
            break;
        }
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: mpeg_decode [--yuv] [--kind N] IN OUT\n");
        return 2;
    }
    FILE *in = std::fopen(argv[arg], "rb");
    if (!in) {
        std::fprintf(stderr, "mpeg_decode: cannot open %s\n", argv[arg]);
        return 1;
    }
    FILE *out = std::fopen(argv[arg + 1], "wb");
    if (!out) {
        std::fprintf(stderr, "mpeg_decode: cannot write %s\n", argv[arg + 1]);
        std::fclose(in);
        return 1;
    }
    mpeg_set_option(mpeg_option_dither, yuv ? mpeg_dither_full_colour : kind);
    MpegImageInfo info;
    if (!mpeg_open(in, &info)) {
        std::fprintf(stderr, "\nmpeg_decode: not a stream the decoder can open\n");
        std::fclose(in);
        std::fclose(out);
        return 1;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(info.image_size));
    int count = 0, width = info.width, height = info.height;
    while (mpeg_get_frame(frame.data())) {
        count++;
        if (!yuv) {
            std::fwrite(frame.data(), 1, frame.size(), out);
            continue;
        }
        const MpegPicture *p = mpeg_last_picture();
        const MpegVideoStream *s = mpeg_current_stream();
        width = static_cast<int>(s->horizontal_size);
        height = static_cast<int>(s->vertical_size);
        int stride = static_cast<int>(s->mb_columns) * 16;
        for (int y = 0; y < height; y++) std::fwrite(p->luminance + static_cast<size_t>(y) * stride, 1, width, out);
        for (const uint8_t *plane : {p->cb, p->cr})
            for (int y = 0; y < (height + 1) / 2; y++)
                std::fwrite(plane + static_cast<size_t>(y) * (stride / 2), 1, (width + 1) / 2, out);
    }
    mpeg_close();
    std::fclose(in);
    std::fclose(out);
    std::printf("%d pictures %dx%d\n", count, width, height);
    return 0;
}
