// The MPEG-1 video stream layer: the decoder's interface and options, the
// sequence, group, picture and slice headers, the ring of pictures and the
// reordering into display order.
#include "codecs/mpv_internal.h"
#include "codecs/mpv_tables.h"

#include <cerrno>
#include <cstdlib>
#include <new>

uint8_t mpeg_pixel_values[256];
int32_t mpeg_dither_kind = mpeg_dither_full_colour;
int32_t mpeg_luminance_levels = 8, mpeg_cb_levels = 4, mpeg_cr_levels = 4;

namespace {

MpegVideoStream *stream = nullptr;
MpegImageInfo stream_info;
bool decoder_open = false;   // between a successful mpeg_open and mpeg_close
bool stream_ended = false;   // the end code (or the end of the data) has been met
bool first_step = false;
bool frame_ready = false;
const MpegPicture *ready_picture = nullptr;  // the picture behind the frame to deliver
const MpegPicture *delivered_picture = nullptr;
bool picture_in_progress = false;  // a picture header was read and its picture is not yet shown
bool in_slice = false;             // the last step stopped inside a slice
bool picture_has_slice = false;    // a slice of the picture in progress was started
bool skip_b_pictures = false, skip_p_pictures = false;
bool size_change_reported = false;
bool not_mpeg = false;             // refused with its own message at the first header

// ---- Creation and release ----

void free_ring(MpegVideoStream *s)
{
    for (MpegPicture &p : s->ring) {
        std::free(p.luminance);
        std::free(p.cb);
        std::free(p.cr);
        std::free(p.display_image);
        p = MpegPicture();
    }
    std::free(s->changed);
    s->changed = nullptr;
    s->have_ring = false;
}

MpegVideoStream *mpeg_stream_create(int32_t buffer_bytes)
{
    if (buffer_bytes < 4) return nullptr;
    MpegVideoStream *s = new (std::nothrow) MpegVideoStream();
    if (!s) return nullptr;
    s->buffer = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(buffer_bytes) + mpeg_guard_bytes + 8, 1));
    if (!s->buffer) {
        delete s;
        return nullptr;
    }
    std::memcpy(s->intra_matrix, mpv_default_intra_matrix, 64);
    std::memset(s->non_intra_matrix, 16, 64);
    mpeg_fill_clamp_table();
    return s;
}

void mpeg_stream_destroy(MpegVideoStream *s)
{
    if (!s) return;
    free_ring(s);
    std::free(s->buffer);
    delete s;
}

bool make_ring(MpegVideoStream *s)
{
    size_t luminance = static_cast<size_t>(s->mb_rows) * s->mb_columns * 256;
    size_t display = mpeg_display_bytes(s->mb_rows, s->mb_columns);
    for (MpegPicture &p : s->ring) {
        // Zeroed, so that areas no slice covers read the same on every run.
        p.luminance = static_cast<uint8_t *>(std::calloc(luminance, 1));
        p.cb = static_cast<uint8_t *>(std::calloc(luminance / 4, 1));
        p.cr = static_cast<uint8_t *>(std::calloc(luminance / 4, 1));
        p.display_image = static_cast<uint8_t *>(std::calloc(display ? display : 1, 1));
        if (!p.luminance || !p.cb || !p.cr || !p.display_image) {
            free_ring(s);
            return false;
        }
    }
    if (mpeg_dither_kind == mpeg_dither_macroblock_ordered) {
        s->changed = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(s->mb_rows) * s->mb_columns, 1));
        if (!s->changed) {
            free_ring(s);
            return false;
        }
    }
    s->have_ring = true;
    return true;
}

// ---- Headers ----

void read_extra_information(MpegVideoStream *s)
{
    // extra_bit_picture / extra_bit_slice: while set, one byte of extra information follows.
    while (mpeg_get_bits(s, 1)) {
        mpeg_skip_bits(s, 8);
        if (!mpeg_refill(s, 16)) return;
    }
}

void read_matrix(MpegVideoStream *s, uint8_t *matrix)
{
    // Sent in zig-zag order; kept row-major.
    for (int i = 0; i < 64; i++) matrix[mpv_zigzag[i]] = static_cast<uint8_t>(mpeg_get_bits(s, 8));
}

// Returns false when the stream cannot go on with this header.
bool parse_sequence_header(MpegVideoStream *s)
{
    mpeg_skip_bits(s, 32);
    uint32_t horizontal = mpeg_get_bits(s, 12);
    uint32_t vertical = mpeg_get_bits(s, 12);
    mpeg_skip_bits(s, 4);  // pel_aspect_ratio
    uint8_t rate_code = static_cast<uint8_t>(mpeg_get_bits(s, 4));
    uint32_t bit_rate = mpeg_get_bits(s, 18);
    mpeg_skip_bits(s, 1);   // marker bit
    mpeg_skip_bits(s, 10);  // vbv_buffer_size
    mpeg_skip_bits(s, 1);   // constrained_parameters_flag
    if (s->have_ring) {
        // The frames handed out have the first header's size; a stream that changes
        // it cannot be delivered in them, so it ends here.
        if (horizontal != s->horizontal_size || vertical != s->vertical_size) {
            if (!size_change_reported)
                std::fprintf(stderr, "MPEG stream changes its picture size (%ux%u to %ux%u); it ends there.\n",
                             s->horizontal_size, s->vertical_size, horizontal, vertical);
            size_change_reported = true;
            return false;
        }
    } else {
        if (horizontal == 0 || vertical == 0) return false;
        s->horizontal_size = horizontal;
        s->vertical_size = vertical;
        s->mb_columns = (horizontal + 15) / 16;
        s->mb_rows = (vertical + 15) / 16;
        if (!make_ring(s)) {
            std::fprintf(stderr, "Error creating video stream\n");
            return false;
        }
    }
    s->picture_rate_code = rate_code;
    s->bit_rate = bit_rate;
    if (mpeg_get_bits(s, 1)) read_matrix(s, s->intra_matrix);
    if (mpeg_get_bits(s, 1)) read_matrix(s, s->non_intra_matrix);
    // Extension and user data that follow are passed over by the next step.
    return true;
}

void parse_gop_header(MpegVideoStream *s)
{
    // Time code, closed_gop and broken_link do not affect decoding or order.
    mpeg_skip_bits(s, 32 + 1 + 5 + 6 + 1 + 6 + 6 + 1 + 1);
}

MpegPicture *free_ring_picture(MpegVideoStream *s)
{
    for (MpegPicture &p : s->ring)
        if (p.locks == 0) return &p;
    return nullptr;
}

void end_stream();

void parse_picture_header(MpegVideoStream *s)
{
    mpeg_skip_bits(s, 32);
    mpeg_skip_bits(s, 10);  // temporal_reference
    int32_t type = static_cast<int32_t>(mpeg_get_bits(s, 3));
    bool skip = false;
    if (type == mpeg_b_picture)
        skip = skip_b_pictures || !s->past || !s->future;
    else if (type == mpeg_p_picture)
        skip = skip_p_pictures || !s->future;
    else if (type != mpeg_i_picture && type != mpeg_d_picture)
        skip = true;  // the reserved types are not decoded
    if (skip) return;  // its slices are passed over: no picture is in progress

    mpeg_skip_bits(s, 16);  // vbv_delay
    if (type == mpeg_p_picture || type == mpeg_b_picture) {
        s->full_pel_forward = mpeg_get_bits(s, 1) != 0;
        int32_t code = static_cast<int32_t>(mpeg_get_bits(s, 3));
        if (code == 0) return;  // forbidden f_code: the picture is not decoded
        s->forward_r_size = code - 1;
        s->forward_f = 1 << s->forward_r_size;
    }
    if (type == mpeg_b_picture) {
        s->full_pel_backward = mpeg_get_bits(s, 1) != 0;
        int32_t code = static_cast<int32_t>(mpeg_get_bits(s, 3));
        if (code == 0) return;
        s->backward_r_size = code - 1;
        s->backward_f = 1 << s->backward_r_size;
    }
    read_extra_information(s);

    MpegPicture *picture = free_ring_picture(s);
    if (!picture) {
        // The locking rules never leave all five pictures locked.
        errno = ENOMEM;
        std::perror("Fatal error. Ring buffer full.");
        end_stream();
        return;
    }
    s->picture_coding_type = type;
    s->current = picture;
    s->past_mb_address = -1;
    picture_in_progress = true;
    picture_has_slice = false;
}

void parse_slice_header(MpegVideoStream *s)
{
    picture_has_slice = true;
    s->slice_vertical_position = static_cast<int32_t>(mpeg_get_bits(s, 32) & 0xFF);
    s->quantiser_scale = static_cast<int32_t>(mpeg_get_bits(s, 5));
    read_extra_information(s);
    s->last_intra_address = -2;
    s->forward_right_prev = s->forward_down_prev = 0;
    s->backward_right_prev = s->backward_down_prev = 0;
    s->mb_address = (s->slice_vertical_position - 1) * static_cast<int32_t>(s->mb_columns) - 1;
    s->dc_y = s->dc_cb = s->dc_cr = 1024;
}

// ---- Display order ----

void picture_ready(const MpegPicture *picture)
{
    if (mpeg_dither_kind == mpeg_dither_none) return;
    ready_picture = picture;
    frame_ready = true;
}

void show_picture(MpegVideoStream *s)
{
    picture_in_progress = false;
    MpegPicture *current = s->current;
    mpeg_convert_picture(s, current);
    const MpegPicture *shown = nullptr;
    if (s->picture_coding_type == mpeg_i_picture || s->picture_coding_type == mpeg_p_picture) {
        if (!s->future) {
            s->future = current;
            current->locks |= mpeg_lock_future;
        } else {
            if (s->past) s->past->locks &= ~mpeg_lock_past;
            s->past = s->future;
            s->past->locks = (s->past->locks & ~mpeg_lock_future) | mpeg_lock_past;
            s->future = current;
            current->locks |= mpeg_lock_future;
            shown = s->past;
        }
    } else {
        shown = current;
    }
    s->current = nullptr;
    if (shown) picture_ready(shown);
}

// A picture that never got a slice (its data cut off behind the header, or a
// damaged stream) holds nothing of the stream: it is dropped as if skipped.
void finish_picture(MpegVideoStream *s)
{
    if (picture_has_slice) {
        show_picture(s);
        return;
    }
    picture_in_progress = false;
    s->current = nullptr;
}

// An MPEG-2 stream has a sequence extension right behind its first sequence
// header; its slices use other codes, so decoding them as MPEG-1 gives noise.
bool is_mpeg2(MpegVideoStream *s)
{
    if (!mpeg_next_start_code(s) || mpeg_peek_bits(s, 32) != mpeg_extension_start_code) return false;
    mpeg_refill(s, 8);
    // identifier 1, a chroma_format other than 0, and the marker bit that ends
    // the first 32 bits of a sequence extension.
    uint32_t w = static_cast<uint32_t>(mpeg_load_be64(s->buffer + (s->bit_pos >> 3) + 4) >> 32);
    return w >> 28 == 1 && ((w >> 17) & 3) != 0 && (w & 1) == 1;
}

// The end code, or the end of the data: the last reference is delivered.
void end_stream()
{
    MpegVideoStream *s = stream;
    if (s->future) {
        s->current = s->future;
        picture_ready(s->future);
    }
    stream_ended = true;
}

// ---- Decode steps ----

void macroblock_loop(MpegVideoStream *s)
{
    in_slice = true;
    for (int n = 0; n < mpeg_macroblocks_per_step; n++) {
        if (!mpeg_refill(s, mpeg_reserve_bytes) || mpeg_peek_bits(s, 23) == 0) {
            // A start code (or the end of the data) follows: the next step looks at it.
            in_slice = false;
            return;
        }
        if (mpeg_parse_macroblock(s) < 0) {
            std::fprintf(stderr, "Error!!!!\n");
            in_slice = false;
            return;
        }
    }
}

bool is_slice_code(uint32_t code) { return code >= mpeg_slice_first_code && code <= mpeg_slice_last_code; }

// One bounded piece of work: a header, or at most 100 macroblocks.
void mpeg_decode_step(MpegVideoStream *s)
{
    if (in_slice) {
        macroblock_loop(s);
        return;
    }
    if (!mpeg_next_start_code(s)) {
        if (picture_in_progress) {
            finish_picture(s);
            return;
        }
        std::fprintf(stderr, "\nImproper or missing sequence end code.\n");
        end_stream();
        return;
    }
    mpeg_refill(s, 1024);  // every header field of this step is then in the buffer
    uint32_t code = mpeg_peek_bits(s, 32);
    if (first_step) {
        first_step = false;
        if (code != mpeg_sequence_header_code) {
            std::fprintf(stderr, "This is not an MPEG stream.");
            not_mpeg = true;
            stream_ended = true;
            return;
        }
    }
    // User data and extensions may stand between a picture header and its first
    // slice; any other code ends the picture, and is read by the next step.
    if (picture_in_progress && !is_slice_code(code) && code != mpeg_user_data_code &&
        code != mpeg_extension_start_code) {
        finish_picture(s);
        return;
    }
    switch (code) {
    case mpeg_sequence_end_code:
        mpeg_skip_bits(s, 32);
        end_stream();
        return;
    case mpeg_sequence_header_code: {
        bool first_header = !s->have_ring;
        if (!parse_sequence_header(s)) {
            end_stream();
        } else if (first_header && is_mpeg2(s)) {
            std::fprintf(stderr, "This is an MPEG-2 video stream; only MPEG-1 video is played.\n");
            not_mpeg = true;
            stream_ended = true;
        }
        return;
    }
    case mpeg_group_start_code:
        parse_gop_header(s);
        return;
    case mpeg_picture_start_code:
        parse_picture_header(s);
        return;
    default:
        if (is_slice_code(code) && picture_in_progress) {
            parse_slice_header(s);
            macroblock_loop(s);
            return;
        }
        // A slice of a picture that is not decoded, extension or user data, or a
        // code with no meaning here: passed over.
        mpeg_skip_bits(s, 32);
        return;
    }
}

void close_stream()
{
    mpeg_stream_destroy(stream);
    stream = nullptr;
}

}  // namespace

void mpeg_set_option(int32_t code, intptr_t value)
{
    if (decoder_open && code != mpeg_option_pixel_values)
        return;
    switch (code) {
    case mpeg_option_dither:
        mpeg_dither_kind = static_cast<int32_t>(value);
        break;
    case mpeg_option_luminance_levels:
        mpeg_luminance_levels = static_cast<int32_t>(value);
        break;
    case mpeg_option_cb_levels:
        mpeg_cb_levels = static_cast<int32_t>(value);
        break;
    case mpeg_option_cr_levels:
        mpeg_cr_levels = static_cast<int32_t>(value);
        break;
    case mpeg_option_pixel_values:
        if (decoder_open && value) {
            const uint8_t *values = reinterpret_cast<const uint8_t *>(value);
            int32_t count = stream_info.colour_map_size;
            for (int32_t i = 0; i < count && i < 256; i++) mpeg_pixel_values[i] = values[i];
        }
        break;
    default:
        break;
    }
}

int32_t mpeg_open(FILE *file, MpegImageInfo *info)
{
    mpeg_close();
    stream_ended = false;
    frame_ready = false;
    ready_picture = delivered_picture = nullptr;
    picture_in_progress = in_slice = picture_has_slice = false;
    size_change_reported = false;
    not_mpeg = false;
    if (mpeg_dither_kind < 0 || mpeg_dither_kind > mpeg_dither_macroblock_ordered) {
        std::fprintf(stderr, "Unknown MPEG output kind %d\n", mpeg_dither_kind);
        return 0;
    }
    stream = mpeg_stream_create(mpeg_buffer_bytes);
    if (!stream) {
        std::fprintf(stderr, "Error creating video stream\n");
        return 0;
    }
    stream->file = file;
    first_step = true;
    mpeg_decode_step(stream);
    if (stream_ended || !stream->have_ring) {
        if (!not_mpeg) std::fprintf(stderr, "Error reading video stream, or stream empty\n");
        close_stream();
        return 0;
    }

    MpegVideoStream *s = stream;
    int32_t scale = mpeg_dither_kind == mpeg_dither_double_size ? 32 : 16;
    stream_info = MpegImageInfo();
    stream_info.height = static_cast<int32_t>(s->mb_rows) * scale;
    stream_info.width = static_cast<int32_t>(s->mb_columns) * scale;
    bool full = mpeg_dither_kind == mpeg_dither_full_colour;
    bool mono = mpeg_dither_kind == mpeg_dither_mono || mpeg_dither_kind == mpeg_dither_mono_threshold;
    stream_info.depth = full ? 24 : mono ? 1 : 8;
    stream_info.pixel_bits = full ? 32 : mono ? 1 : 8;
    stream_info.image_size = static_cast<int32_t>(
        static_cast<int64_t>(stream_info.width) * stream_info.height * stream_info.pixel_bits / 8);
    stream_info.pad_unit = full ? 32 : 8;
    stream_info.picture_rate_code = s->picture_rate_code;
    stream_info.bit_rate = static_cast<int32_t>(s->bit_rate);

    mpeg_build_tables();
    if (!mpeg_init_dither(&stream_info)) {
        std::fprintf(stderr, "Error creating video stream\n");
        mpeg_release_dither();
        close_stream();
        return 0;
    }
    *info = stream_info;
    decoder_open = true;
    return 1;
}

namespace {

// Decodes up to the next frame; false once the stream has ended.
bool next_frame()
{
    if (!stream || stream_ended) {
        close_stream();
        return false;
    }
    frame_ready = false;
    while (!frame_ready && !stream_ended) mpeg_decode_step(stream);
    if (!frame_ready) return false;
    frame_ready = false;
    delivered_picture = ready_picture;
    return true;
}

}  // namespace

int32_t mpeg_get_frame(void *buffer)
{
    if (!next_frame()) return 0;
    std::memcpy(buffer, delivered_picture->display_image, static_cast<size_t>(stream_info.image_size));
    return 1;
}

int32_t mpeg_get_frame_rows(uint8_t *const *rows)
{
    if (!next_frame()) return 0;
    size_t row_bytes = static_cast<size_t>(stream_info.width) * stream_info.pixel_bits / 8;
    const uint8_t *image = delivered_picture->display_image;
    for (int32_t y = 0; y < stream_info.height; y++) std::memcpy(rows[y], image + row_bytes * y, row_bytes);
    return 1;
}

int32_t mpeg_rewind(FILE *file, MpegImageInfo *info)
{
    mpeg_close();
    std::rewind(file);
    return mpeg_open(file, info);
}

void mpeg_close()
{
    close_stream();
    mpeg_release_dither();
    decoder_open = false;
    stream_ended = false;
    frame_ready = false;
    ready_picture = delivered_picture = nullptr;
}

void mpeg_toggle_b_skip() { skip_b_pictures = !skip_b_pictures; }
void mpeg_toggle_p_skip() { skip_p_pictures = !skip_p_pictures; }

const MpegPicture *mpeg_last_picture() { return stream ? delivered_picture : nullptr; }
const MpegVideoStream *mpeg_current_stream() { return stream; }
