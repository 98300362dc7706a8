// The macroblock and block layers: address increment, skipped macroblocks,
// macroblock type, quantiser, motion vectors, coded block pattern, and the
// coefficients with their dequantisation.
#include "codecs/mpv_internal.h"
#include "codecs/mpv_tables.h"

namespace {

// Reads the AC part of a block (or the whole of a non-intra block). Returns the
// count of non-zero coefficients and their last position in *last, or -1 on a
// broken block.
template <bool intra>
int32_t read_coefficients(MpegVideoStream *s, int32_t scan, int32_t nonzero, int32_t *last)
{
    const uint8_t *buffer = s->buffer;
    int64_t pos = s->bit_pos;
    int16_t *block = s->block;
    const uint8_t *matrix = intra ? s->intra_matrix : s->non_intra_matrix;
    int32_t scale = s->quantiser_scale;
    bool first = !intra;
    for (;;) {
        uint32_t w = static_cast<uint32_t>((mpeg_load_be64(buffer + (pos >> 3)) << (pos & 7)) >> 32);
        const MpegCoeffEntry &e = mpeg_coeff_entry(w, first);
        first = false;
        int32_t run, level;
        if (e.run < mpeg_run_escape) {
            run = e.run;
            level = (w >> (31 - e.length)) & 1 ? -static_cast<int32_t>(e.level) : e.level;
            pos += e.length + 1;
        } else if (e.run == mpeg_run_end_of_block) {
            pos += 2;
            break;
        } else if (e.run == mpeg_run_escape) {
            // 6-bit run, then a signed byte; 0 and -128 announce a second byte.
            run = static_cast<int32_t>((w >> 20) & 63);
            int32_t byte = static_cast<int32_t>((w >> 12) & 255);
            pos += 20;
            if (byte == 0 || byte == 128) {
                uint32_t w2 = static_cast<uint32_t>((mpeg_load_be64(buffer + (pos >> 3)) << (pos & 7)) >> 56);
                level = byte == 0 ? static_cast<int32_t>(w2) : static_cast<int32_t>(w2) - 256;
                pos += 8;
            } else {
                level = byte < 128 ? byte : byte - 256;
            }
        } else {
            s->bit_pos = pos;
            return -1;
        }
        scan += run + 1;
        if (scan > 63) {
            // A run past the end of the block: the block is broken.
            s->bit_pos = pos;
            return -1;
        }
        int32_t position = mpv_zigzag[scan];
        int32_t value = intra ? mpeg_dequantise_intra(level, scale, matrix[position])
                              : mpeg_dequantise_non_intra(level, scale, matrix[position]);
        block[position] = static_cast<int16_t>(value);
        if (value) {
            nonzero++;
            *last = position;
        }
    }
    s->bit_pos = pos;
    return nonzero;
}

// The intra DC coefficient of block n from its size, differential and the
// component's predictor.
bool read_intra_dc(MpegVideoStream *s, int32_t n, int32_t *dc)
{
    const MpegVlc &e = n < 4 ? mpeg_dc_luminance_table[mpeg_peek_bits(s, 7)] : mpeg_dc_chrominance_table[mpeg_peek_bits(s, 8)];
    if (e.length == 0) return false;
    mpeg_skip_bits(s, e.length);
    int32_t size = e.value;
    int32_t differential = 0;
    if (size > 0) {
        int32_t bits = static_cast<int32_t>(mpeg_get_bits(s, size));
        differential = (bits & (1 << (size - 1))) ? bits : bits + 1 - (1 << size);
    }
    int16_t *predictor = n < 4 ? &s->dc_y : n == 4 ? &s->dc_cb : &s->dc_cr;
    // Blocks 1-3 continue from block 0; otherwise the predictor holds only when
    // the previous macroblock was intra.
    int32_t base = (n >= 1 && n <= 3) || s->mb_address - 1 == s->last_intra_address ? *predictor : 1024;
    int32_t value = base + differential * 8;
    value = value < -2048 ? -2048 : value > 2047 ? 2047 : value;
    *predictor = static_cast<int16_t>(value);
    *dc = value;
    return true;
}

// One motion vector component from its code, residual, f and predictor, as the
// standard reconstructs it; the result is the new predictor, doubled for the
// caller when the picture's vectors are in whole samples.
int32_t motion_component(int32_t code, int32_t residual, int32_t f, int32_t *predictor, bool full_pel)
{
    int32_t complement = (f == 1 || code == 0) ? 0 : f - 1 - residual;
    int32_t little = code * f, big = 0;
    if (little > 0) {
        little -= complement;
        big = little - 32 * f;
    } else if (little < 0) {
        little += complement;
        big = little + 32 * f;
    }
    int32_t v = *predictor + little;
    if (v > 16 * f - 1 || v < -16 * f) v = *predictor + big;
    *predictor = v;
    return full_pel ? v * 2 : v;
}

struct MotionCodes {
    int32_t horizontal_code, horizontal_r, vertical_code, vertical_r;
};

// False when a motion code is no code: the macroblock is broken.
bool read_motion(MpegVideoStream *s, int32_t f, int32_t r_size, MotionCodes *m)
{
    const MpegVlc *e = &mpeg_motion_table[mpeg_peek_bits(s, 11)];
    if (e->length == 0) return false;
    mpeg_skip_bits(s, e->length);
    m->horizontal_code = e->value;
    if (f != 1 && m->horizontal_code != 0) m->horizontal_r = static_cast<int32_t>(mpeg_get_bits(s, r_size));
    e = &mpeg_motion_table[mpeg_peek_bits(s, 11)];
    if (e->length == 0) return false;
    mpeg_skip_bits(s, e->length);
    m->vertical_code = e->value;
    if (f != 1 && m->vertical_code != 0) m->vertical_r = static_cast<int32_t>(mpeg_get_bits(s, r_size));
    return true;
}

inline void mark(MpegVideoStream *s, int32_t address, uint8_t changed)
{
    if (s->changed) s->changed[address] = changed;
}

}  // namespace

int32_t mpeg_parse_block(MpegVideoStream *s, int32_t n)
{
    std::memset(s->block, 0, sizeof s->block);
    int32_t nonzero = 0, last = 0;
    if (s->mb_intra == 1) {
        int32_t dc;
        if (!read_intra_dc(s, n, &dc)) return -1;
        s->block[0] = static_cast<int16_t>(dc);
        if (dc) nonzero = 1;
        // A D picture carries the DC coefficient alone, with no end of block.
        if (s->picture_coding_type != mpeg_d_picture) nonzero = read_coefficients<true>(s, 0, nonzero, &last);
    } else {
        nonzero = read_coefficients<false>(s, -1, 0, &last);
    }
    if (nonzero < 0) return -1;
    if (nonzero == 0) return 0;
    if (nonzero == 1)
        mpeg_idct_sparse(s->block, last);
    else
        mpeg_idct(s->block);
    return 1;
}

int32_t mpeg_skip_block(MpegVideoStream *s, int32_t n)
{
    // The same codes, nothing kept: the coefficients land in the block and are
    // dropped, and the DC predictor of the chrominance stays in step.
    std::memset(s->block, 0, sizeof s->block);
    int32_t last = 0, result;
    if (s->mb_intra == 1) {
        int32_t dc;
        if (!read_intra_dc(s, n, &dc)) return -1;
        result = s->picture_coding_type == mpeg_d_picture ? 0 : read_coefficients<true>(s, 0, 0, &last);
    } else {
        result = read_coefficients<false>(s, -1, 0, &last);
    }
    return result < 0 ? -1 : 0;
}

int32_t mpeg_parse_macroblock(MpegVideoStream *s)
{
    const int32_t last_address = static_cast<int32_t>(s->mb_rows * s->mb_columns) - 1;

    // Address increment; stuffing and escapes may repeat, each checked against the data.
    int32_t increment;
    for (;;) {
        const MpegVlc &e = mpeg_address_table[mpeg_peek_bits(s, 11)];
        if (e.value == 34 || e.value == 35) {
            mpeg_skip_bits(s, 11);
            if (e.value == 35) {
                s->mb_address += 33;
                if (s->mb_address > last_address) return -1;
            }
            if (!mpeg_refill(s, mpeg_reserve_bytes)) return -1;
            continue;
        }
        // No code: the slice is damaged (often data spliced in behind its end).
        // Taking it as a step back would overwrite macroblocks already decoded.
        if (e.length == 0) return -1;
        mpeg_skip_bits(s, e.length);
        increment = e.value;
        break;
    }
    s->mb_address += increment;
    if (static_cast<uint32_t>(s->mb_address) > static_cast<uint32_t>(last_address)) return -1;
    const int32_t address = s->mb_address;

    if (address - s->past_mb_address > 1) {
        if (s->picture_coding_type == mpeg_p_picture)
            mpeg_skip_p_macroblocks(s);
        else if (s->picture_coding_type == mpeg_b_picture)
            mpeg_skip_b_macroblocks(s);
    }
    s->past_mb_address = address;

    // macroblock_type. A D picture has one code, '1': intra, quantiser kept.
    static const MpegTypeEntry d_types[2] = {{-1, -1, -1, -1, -1, 0}, {0, 0, 0, 0, 1, 1}};
    const MpegTypeEntry *type;
    if (s->picture_coding_type == mpeg_d_picture)
        type = &d_types[mpeg_peek_bits(s, 1)];
    else if (s->picture_coding_type == mpeg_i_picture)
        type = &mpeg_i_type_table[mpeg_peek_bits(s, 2)];
    else if (s->picture_coding_type == mpeg_p_picture)
        type = &mpeg_p_type_table[mpeg_peek_bits(s, 6)];
    else
        type = &mpeg_b_type_table[mpeg_peek_bits(s, 6)];
    if (type->length == 0) return -1;  // no macroblock_type code: damaged data
    mpeg_skip_bits(s, type->length);
    s->mb_quant = type->quant;
    s->mb_forward = type->forward;
    s->mb_backward = type->backward;
    s->mb_pattern = type->pattern;
    s->mb_intra = type->intra;

    if (s->mb_quant == 1) s->quantiser_scale = static_cast<int32_t>(mpeg_get_bits(s, 5));
    MotionCodes forward{}, backward{};
    if (s->mb_forward == 1 && !read_motion(s, s->forward_f, s->forward_r_size, &forward)) return -1;
    if (s->mb_backward == 1 && !read_motion(s, s->backward_f, s->backward_r_size, &backward)) return -1;
    if (s->mb_pattern == 1) {
        const MpegVlc &e = mpeg_pattern_table[mpeg_peek_bits(s, 9)];
        if (e.length == 0) return -1;
        mpeg_skip_bits(s, e.length);
        s->coded_block_pattern = e.value;
    } else {
        s->coded_block_pattern = 0;
    }

    // Vectors.
    int32_t right_forward = 0, down_forward = 0, right_backward = 0, down_backward = 0;
    const bool intra = s->mb_intra == 1;
    const bool has_forward = s->mb_forward == 1, has_backward = s->mb_backward == 1;
    if (s->picture_coding_type == mpeg_p_picture) {
        if (has_forward) {
            right_forward = motion_component(forward.horizontal_code, forward.horizontal_r, s->forward_f,
                                             &s->forward_right_prev, s->full_pel_forward);
            down_forward = motion_component(forward.vertical_code, forward.vertical_r, s->forward_f,
                                            &s->forward_down_prev, s->full_pel_forward);
        } else {
            s->forward_right_prev = s->forward_down_prev = 0;
        }
    } else if (s->picture_coding_type == mpeg_b_picture) {
        if (intra) {
            s->forward_right_prev = s->forward_down_prev = 0;
            s->backward_right_prev = s->backward_down_prev = 0;
        } else {
            if (has_forward) {
                right_forward = motion_component(forward.horizontal_code, forward.horizontal_r, s->forward_f,
                                                 &s->forward_right_prev, s->full_pel_forward);
                down_forward = motion_component(forward.vertical_code, forward.vertical_r, s->forward_f,
                                                &s->forward_down_prev, s->full_pel_forward);
            }
            if (has_backward) {
                right_backward = motion_component(backward.horizontal_code, backward.horizontal_r, s->backward_f,
                                                  &s->backward_right_prev, s->full_pel_backward);
                down_backward = motion_component(backward.vertical_code, backward.vertical_r, s->backward_f,
                                                 &s->backward_down_prev, s->full_pel_backward);
            }
            s->b_forward_used = has_forward;
            s->b_backward_used = has_backward;
        }
    }

    const int32_t kind = mpeg_dither_kind;
    const bool luminance_only = kind == mpeg_dither_grey || kind == mpeg_dither_mono || kind == mpeg_dither_mono_threshold;
    const int32_t pattern = s->coded_block_pattern;

    // Output kind 13: a B macroblock with one direction and no coefficients is
    // only copied in the display image.
    if (s->changed && s->picture_coding_type == mpeg_b_picture && !intra && pattern == 0 &&
        has_forward != has_backward) {
        if (has_forward)
            mpeg_copy_display_macroblock(s, s->past, address, right_forward, down_forward);
        else
            mpeg_copy_display_macroblock(s, s->future, address, right_backward, down_backward);
        mark(s, address, 0);
        return 1;
    }

    for (int32_t n = 0; n < 6; n++) {
        bool coded = intra || (pattern & (32 >> n));
        if (luminance_only && n >= 4) {
            if (coded && mpeg_skip_block(s, n) < 0) return -1;
            continue;
        }
        int32_t result = 0;
        if (coded) {
            result = mpeg_parse_block(s, n);
            if (result < 0) return -1;
        }
        bool no_coefficients = result == 0;
        if (intra)
            mpeg_recon_intra(s, n);
        else if (has_forward && has_backward)
            mpeg_recon_bidirectional(s, n, right_forward, down_forward, right_backward, down_backward, no_coefficients);
        else if (has_forward || s->picture_coding_type == mpeg_p_picture)
            mpeg_recon_forward(s, n, right_forward, down_forward, no_coefficients);
        else if (has_backward)
            mpeg_recon_backward(s, n, right_backward, down_backward, no_coefficients);
    }

    if (s->changed) {
        if (s->picture_coding_type == mpeg_p_picture && !intra && pattern == 0) {
            mpeg_copy_display_macroblock(s, s->future, address, right_forward, down_forward);
            mark(s, address, 0);
        } else {
            mark(s, address, 1);
        }
    }
    if (s->picture_coding_type == mpeg_d_picture) mpeg_skip_bits(s, 1);  // end_of_macroblock
    if (intra) s->last_intra_address = address;
    return 1;
}
