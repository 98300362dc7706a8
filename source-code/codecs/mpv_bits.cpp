// The word buffer over the movie file and the start-code search.
#include "codecs/mpv_internal.h"

bool mpeg_refill(MpegVideoStream *s, int64_t bytes)
{
    int64_t byte_pos = s->bit_pos >> 3;
    if (s->fill - byte_pos < bytes && !s->end_of_file) {
        // Keep the bytes not yet read, then top the buffer up from the file.
        if (byte_pos > s->fill) byte_pos = s->fill;
        int64_t keep = s->fill - byte_pos;
        std::memmove(s->buffer, s->buffer + byte_pos, static_cast<size_t>(keep));
        s->bit_pos -= byte_pos * 8;
        s->fill = keep;
        while (s->fill < mpeg_buffer_bytes) {
            size_t got = std::fread(s->buffer + s->fill, 1, static_cast<size_t>(mpeg_buffer_bytes - s->fill), s->file);
            if (got == 0) {
                // A read error counts as the end of the file.
                s->end_of_file = true;
                break;
            }
            s->fill += static_cast<int64_t>(got);
        }
        std::memset(s->buffer + s->fill, 0, mpeg_guard_bytes);
    }
    return s->bit_pos < s->fill * 8;
}

bool mpeg_next_start_code(MpegVideoStream *s)
{
    s->bit_pos = (s->bit_pos + 7) & ~static_cast<int64_t>(7);
    for (;;) {
        mpeg_refill(s, 4);
        const uint8_t *p = s->buffer + (s->bit_pos >> 3);
        const uint8_t *end = s->buffer + s->fill;
        while (p + 3 <= end) {
            if (p[2] > 1) {
                p += 3;  // no prefix can start at p, p + 1 or p + 2
            } else if (p[2] == 1 && p[1] == 0 && p[0] == 0) {
                s->bit_pos = (p - s->buffer) * 8;
                mpeg_refill(s, 4);  // the whole code behind the prefix
                return true;
            } else {
                p++;
            }
        }
        if (p > end) p = end;
        s->bit_pos = (p - s->buffer) * 8;
        if (s->end_of_file) {
            s->bit_pos = s->fill * 8;
            return false;
        }
    }
}
