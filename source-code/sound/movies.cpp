#include "sound/movies.h"

#include "codecs/mpv_decoder.h"
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/host_path.h"
#include "core/text.h"
#include "core/trace.h"
#include "graphics/display.h"
#include "graphics/draw2d.h"
#include "graphics/image_loaders.h"
#include "graphics/pointer.h"
#include "platform/input.h"
#include "platform/window_close.h"
#include "sound/sounds.h"

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool interrupted() { return input_keypressed() || input_mouse_b() != 0; }

void play_companion(const std::string &path)
{
    if (!path_missing(path.c_str()))
        play_sound_file(path.c_str());
}

unsigned le16_at(const unsigned char *p) { return p[0] | p[1] << 8; }
uint32_t le32_at(const unsigned char *p) { return le16_at(p) | static_cast<uint32_t>(le16_at(p + 2)) << 16; }

// A delta chunk (the frames of FLC animations) moves down the picture by the
// skip counts it holds; the library adds them up without bound, so a chunk of
// enough of them takes its line number past the integers' end and writes
// outside the picture. Here they may not take it past the picture's last line.
const unsigned fli_delta_chunk = 7;

const char *fli_delta_refusal(FILE *file, int64_t at, int64_t bytes, int64_t height)
{
    std::vector<unsigned char> data(static_cast<size_t>(bytes));
    if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(data.data(), 1, data.size(), file) != data.size())
        return nullptr;  // the frame was found whole above
    size_t p = 0;
    auto word = [&](int32_t &out) {
        if (p + 2 > data.size())
            return false;
        out = static_cast<int16_t>(le16_at(data.data() + p));
        p += 2;
        return true;
    };
    int64_t y = 0;
    int32_t lines, packets;
    if (!word(lines))
        return nullptr;
    while (lines-- > 0) {
        if (!word(packets))
            return nullptr;
        while (packets < 0) {
            if (packets & 0x4000)
                y -= packets;
            if (y > height)
                return "a delta chunk skips past the picture's last line";
            if (!word(packets))
                return nullptr;
        }
        if (y >= height)
            return nullptr;  // the library stops here
        // Each packet: a skip byte and a signed count of words copied (above 0)
        // or one word repeated (below 0).
        while (packets-- > 0) {
            if (p + 2 > data.size())
                return nullptr;
            int count = static_cast<signed char>(data[p + 1]);
            p += 2 + (count > 0 ? 2 * static_cast<size_t>(count) : count < 0 ? 2 : 0);
        }
        y++;
    }
    return nullptr;
}

}  // namespace

const char *fli_refusal(const std::string &host)
{
    if (!is_regular_file(host))
        return "not a regular file";
    FILE *file = std::fopen(host.c_str(), "rb");
    if (!file)
        return nullptr;  // the library's open fails on its own
    std::fseek(file, 0, SEEK_END);
    int64_t size = std::ftell(file);
    unsigned char header[128];
    const char *why = nullptr;
    auto read_at = [&](int64_t at, unsigned char *out, size_t count) {
        return std::fseek(file, static_cast<long>(at), SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
    };
    if (!read_at(0, header, sizeof header)) {
        why = "the file is shorter than an animation's header";
    } else if (le16_at(header + 4) != 0xAF11 && le16_at(header + 4) != 0xAF12) {
        why = "it is not an FLI or FLC animation";
    } else if (!picture_size_allowed(le16_at(header + 8) ? le16_at(header + 8) : 320,
                                     le16_at(header + 10) ? le16_at(header + 10) : 200)) {
        // A size of 0 stands for the old 320 x 200 of the library's player.
        why = "its frames are larger than any picture";
    } else {
        // The library reads each frame whole into memory as the frame's size
        // says, and each chunk as its own size says: all must lie in the file.
        unsigned frames = le16_at(header + 6);
        int64_t at = sizeof header;
        for (unsigned f = 0; f < frames && at < size && !why; f++) {
            unsigned char frame[16];
            if (!read_at(at, frame, sizeof frame))
                break;  // a cut frame header ends the animation
            int64_t frame_size = le32_at(frame);
            if (frame_size < 16 || frame_size > size - at) {
                why = "a frame claims more bytes than the file holds";
                break;
            }
            if (le16_at(frame + 4) == 0xF1FA) {
                // Chunks are walked as the library walks them: the last one
                // takes the rest of its frame, and an odd one is followed by a
                // byte of padding.
                int64_t chunk_at = at + 16, left = frame_size - 16;
                unsigned chunks = le16_at(frame + 6);
                for (unsigned c = 0; c < chunks && !why; c++) {
                    unsigned char chunk[6];
                    int64_t chunk_size = left >= 6 && read_at(chunk_at, chunk, sizeof chunk) ? le32_at(chunk) : -1;
                    if (chunk_size < 6 || chunk_size > left) {
                        why = "a chunk claims more bytes than its frame holds";
                        break;
                    }
                    int64_t data = chunk_size - 6;
                    left -= chunk_size;
                    if (c + 1 == chunks)
                        data += left;
                    if (le16_at(chunk + 4) == fli_delta_chunk)
                        why = fli_delta_refusal(file, chunk_at + 6, data, le16_at(header + 10) ? le16_at(header + 10) : 200);
                    chunk_at += 6 + data;
                    if (data & 1) {
                        chunk_at++;
                        left--;
                    }
                }
            }
            at += frame_size;
        }
    }
    std::fclose(file);
    return why;
}

void movie_fit(int image_w, int image_h, int screen_w, int screen_h, int &x, int &y, int &w, int &h)
{
    float fx = image_w > 0 ? static_cast<float>(screen_w) / image_w : 0;
    float fy = image_h > 0 ? static_cast<float>(screen_h) / image_h : 0;
    float f = fx < fy ? fx : fy;
    w = static_cast<int>(image_w * f);
    h = static_cast<int>(image_h * f);
    x = (screen_w - w) / 2;
    y = (screen_h - h) / 2;
}

int movie_lag_after(int lag, int period_ms, int elapsed_ms)
{
    lag += period_ms - elapsed_ms;
    return lag > 0 ? 0 : lag;
}

void play_fli(const char *given)
{
    std::string path(given);
    for (const char *extension : {".wav", ".mp3", ".mid"})
        play_companion(path + extension);

    std::string host = host_path(given);
    if (const char *why = fli_refusal(host)) {
        tracef("Animation %s refused: %s\n", given, why);
        fatal_error("Error opening fli file");
    }
    BITMAP *work = create_bitmap32(320, 240);
    if (!work || open_fli(host.c_str()) != FLI_OK) {
        if (work)
            destroy_bitmap(work);
        tracef("Animation %s could not be opened\n", given);
        fatal_error("Error opening fli file");
    }
    clear_to_colour(work, make_colour(0, 0, 0, 255));
    int status = next_fli_frame(0);
    while (status == FLI_OK) {
        if (fli_pal_dirty_from <= fli_pal_dirty_to)
            set_palette_range(fli_palette, fli_pal_dirty_from, fli_pal_dirty_to, FALSE);
        if (fli_bmp_dirty_from <= fli_bmp_dirty_to) {
            // The animation's rows change colour depth on the way into the work picture.
            select_palette(fli_palette);
            int rows = fli_bmp_dirty_to - fli_bmp_dirty_from + 1;
            blit_checked(fli_bitmap, work, 0, fli_bmp_dirty_from, 0, fli_bmp_dirty_from, fli_bitmap->w, rows);
            unselect_palette();
        }
        reset_fli_variables();
        if (interrupted())
            break;
        status = next_fli_frame(0);
        while (fli_timer <= 0) {
            end_if_window_closed();
            rest(1);
        }
        begin_2d();
        stretch_blit_to_back_buffer(work, 0, 0, 320, 200, 0, 0, screen_width(), screen_height());
        end_2d();
        present_frame();
        end_if_window_closed();
    }
    close_fli();
    destroy_bitmap(work);
    // The key that ended the animation must not reach the next scene.
    flush_input();
}

void play_mpeg(const char *given)
{
    std::string host = host_path(given);
    FILE *file = is_regular_file(host) ? std::fopen(host.c_str(), "rb") : nullptr;
    if (!file) {
        tracef("Movie %s cannot be read\n", given);
        fatal_error("Mpeg missing");
    }
    mpeg_set_option(mpeg_option_dither, mpeg_dither_full_colour);
    MpegImageInfo info;
    if (!mpeg_open(file, &info)) {
        std::fclose(file);
        fatal_error("Couldn't open MPEG stream");
    }
    BITMAP *frame = create_bitmap_ex(info.pixel_bits, info.width, info.height);
    if (!frame) {
        mpeg_close();
        std::fclose(file);
        tracef("Movie %s: no memory for its %d x %d frames\n", given, info.width, info.height);
        fatal_error("Couldn't open MPEG stream");
    }
    int rate = cat_int("text", "tech", "mpeg_frame_rate");
    if (rate <= 0)
        rate = 30;
    int period = 1000 / rate;
    int x, y, w, h;
    movie_fit(info.width, info.height, screen_width(), screen_height(), x, y, w, h);
    int bytes = info.pixel_bits / 8;
    int red_at, green_at, blue_at;
    if (info.pixel_bits == 24)
        red_at = _rgb_r_shift_24 / 8, green_at = _rgb_g_shift_24 / 8, blue_at = _rgb_b_shift_24 / 8;
    else
        red_at = _rgb_r_shift_32 / 8, green_at = _rgb_g_shift_32 / 8, blue_at = _rgb_b_shift_32 / 8;

    play_companion(std::string(given) + ".mp3");
    rest(1000);
    int lag = 0;
    while (true) {
        frame_ms_counter = 0;
        // The bitmap's rows need not be one block: the decoder fills them row by row.
        if (!mpeg_get_frame_rows(frame->line))
            break;
        if (lag >= 0) {
            begin_2d();
            clear_image(back_buffer);
            end_2d();
            for (int row = 0; row < frame->h; row++) {
                unsigned char *p = frame->line[row];
                for (int col = 0; col < frame->w; col++, p += bytes) {
                    unsigned char r = p[0], g = p[1], b = p[2];
                    p[red_at] = r;
                    p[green_at] = g;
                    p[blue_at] = b;
                }
            }
            begin_2d();
            stretch_blit_to_back_buffer(frame, 0, 0, frame->w, frame->h, x, y, w, h);
            end_2d();
            present_frame();
        }
        int elapsed = frame_ms_counter.load();
        int before = lag + period - elapsed;
        lag = movie_lag_after(lag, period, elapsed);
        if (before > 0)
            rest(static_cast<unsigned int>(before));
        if (interrupted())
            break;
        end_if_window_closed();
    }
    destroy_bitmap(frame);
    mpeg_close();
    std::fclose(file);
    flush_input();
}
