// Reconstruction of blocks into the current picture: intra blocks, forward,
// backward and bidirectional prediction from the reference pictures, and the
// skipped macroblocks of P and B pictures.
//
// The prediction arithmetic is this decoder's own: a half-sample position is the
// truncated average of two samples (the diagonal one takes the lower-right
// neighbour), and bidirectional blocks predict from whole-sample positions only.
#include "codecs/mpv_internal.h"

namespace {

// Turns decoded macroblocks into samples of the current picture. For a coded block,
// mpeg_parse_macroblock sets s->mb_address, leaves the residual in s->block and calls one of the
// recon functions; the predicted ones build an 8 x 8 prediction through predict_one and fetch,
// then store it with put_block. The skip functions fill the gap between s->past_mb_address and
// s->mb_address, so they must run before the caller advances past_mb_address. When s->changed is
// set, the skip functions also record per macroblock whether its display image was merely copied
// from a reference.
struct Plane {
    uint8_t *data;
    int32_t width, height;
};

Plane plane_of(const MpegVideoStream *s, const MpegPicture *p, int32_t n)
{
    // Sizes come from whole macroblocks, so a plane's width is also its stride. With 22 columns
    // and 15 rows, luminance is 352 x 240 and each chrominance plane 176 x 120.
    int32_t w = static_cast<int32_t>(s->mb_columns) * 16, h = static_cast<int32_t>(s->mb_rows) * 16;
    if (n < 4) return Plane{p->luminance, w, h};
    return Plane{n == 4 ? p->cb : p->cr, w / 2, h / 2};
}

// Top-left sample of block n (0-3 luminance, 4 Cb, 5 Cr) of a macroblock.
void block_origin(const MpegVideoStream *s, int32_t address, int32_t n, int32_t *x, int32_t *y)
{
    // With 22 columns, address 25 is row 1, column 3: block 3 starts at (56, 24), and blocks 4 and
    // 5 at (24, 8).
    int32_t row = address / static_cast<int32_t>(s->mb_columns);
    int32_t column = address % static_cast<int32_t>(s->mb_columns);
    if (n < 4) {
        *x = 16 * column + 8 * (n & 1);
        *y = 16 * row + 8 * (n >> 1);
    } else {
        *x = 8 * column;
        *y = 8 * row;
    }
}

// Chrominance vectors are the luminance ones halved toward zero.
inline int32_t chroma_vector(int32_t v) { return v / 2; }

// A size x size prediction from a reference plane at (x, y) displaced by a vector
// in half samples. The source area is kept inside the plane: vectors that point
// outside come only from broken streams.
void fetch(const Plane &ref, int32_t x, int32_t y, int32_t right, int32_t down, int32_t size, bool half,
           uint8_t *out)
{
    // The low bit selects the half sample and the shift rounds down, so the two agree for negative
    // vectors: -3 gives -2 whole samples plus a half, which is -1.5. Without half, the fraction is
    // simply dropped.
    int32_t hx = half ? (right & 1) : 0, hy = half ? (down & 1) : 0;
    int32_t x0 = x + (right >> 1), y0 = y + (down >> 1);
    // A plane exactly as wide or high as the area has no spare column or row to average with.
    // Dropping the half sample keeps the upper limits below from going negative.
    if (ref.width - size - hx < 0) hx = 0;
    if (ref.height - size - hy < 0) hy = 0;
    // The limit leaves room for the neighbour that interpolation reads: for width 352, size 8 and
    // hx 1, x0 stops at 343 and the last column read is 351. The whole area is moved inside; edge
    // samples are not repeated.
    x0 = x0 < 0 ? 0 : x0 > ref.width - size - hx ? ref.width - size - hx : x0;
    y0 = y0 < 0 ? 0 : y0 > ref.height - size - hy ? ref.height - size - hy : y0;
    const uint8_t *src = ref.data + static_cast<ptrdiff_t>(y0) * ref.width + x0;
    const int32_t stride = ref.width;
    if (!hx && !hy) {
        for (int32_t i = 0; i < size; i++, src += stride, out += size) std::memcpy(out, src, static_cast<size_t>(size));
        return;
    }
    // One offset serves all three cases: 1 for the right neighbour, the stride for the one below,
    // stride + 1 for the diagonal. The sum is formed as int, so it cannot overflow a byte; 10 and
    // 13 give 11.
    const int32_t step = (hy ? stride : 0) + (hx ? 1 : 0);
    for (int32_t i = 0; i < size; i++, src += stride, out += size)
        for (int32_t j = 0; j < size; j++) out[j] = static_cast<uint8_t>((src[j] + src[j + step]) >> 1);
}

// Writes a predicted 8 x 8 block, with the residual in s->block unless the block
// carried no coefficients.
void put_block(MpegVideoStream *s, int32_t n, const uint8_t *prediction, bool no_coefficients)
{
    Plane dst = plane_of(s, s->current, n);
    int32_t x, y;
    block_origin(s, s->mb_address, n, &x, &y);
    uint8_t *out = dst.data + static_cast<ptrdiff_t>(y) * dst.width + x;
    // s->block must not be read here: for a block outside the coded pattern mpeg_parse_block was
    // not called, and the array still holds an earlier block's values.
    if (no_coefficients) {
        for (int i = 0; i < 8; i++) std::memcpy(out + i * dst.width, prediction + i * 8, 8);
        return;
    }
    const int16_t *residual = s->block;
    for (int i = 0; i < 8; i++, out += dst.width)
        for (int j = 0; j < 8; j++) out[j] = mpeg_clamp(prediction[i * 8 + j] + residual[i * 8 + j]);
}

void predict_one(MpegVideoStream *s, const MpegPicture *ref, int32_t n, int32_t right, int32_t down, bool half,
                 uint8_t *prediction)
{
    int32_t x, y;
    block_origin(s, s->mb_address, n, &x, &y);
    // Halving leaves the vector in half samples of the smaller plane. A luminance vector of 5
    // becomes 2, one whole chrominance sample.
    if (n >= 4) {
        right = chroma_vector(right);
        down = chroma_vector(down);
    }
    fetch(plane_of(s, ref, n), x, y, right, down, 8, half, prediction);
}

// mpeg_parse_macroblock tests the same three kinds for coded macroblocks; the two lists must stay
// equal, or coded and skipped macroblocks would differ in whether chrominance is written.
bool luminance_only()
{
    return mpeg_dither_kind == mpeg_dither_grey || mpeg_dither_kind == mpeg_dither_mono ||
           mpeg_dither_kind == mpeg_dither_mono_threshold;
}

// Nothing is clamped here, so the square must lie inside both planes.
void copy_area(const Plane &from, const Plane &to, int32_t x, int32_t y, int32_t size)
{
    for (int32_t i = 0; i < size; i++)
        std::memcpy(to.data + static_cast<ptrdiff_t>(y + i) * to.width + x,
                    from.data + static_cast<ptrdiff_t>(y + i) * from.width + x, static_cast<size_t>(size));
}

}  // namespace

// Needs no flag for empty blocks: mpeg_parse_block clears s->block first, so a block without
// coefficients is written as zeros.
void mpeg_recon_intra(MpegVideoStream *s, int32_t n)
{
    Plane dst = plane_of(s, s->current, n);
    int32_t x, y;
    block_origin(s, s->mb_address, n, &x, &y);
    uint8_t *out = dst.data + static_cast<ptrdiff_t>(y) * dst.width + x;
    const int16_t *samples = s->block;
    for (int i = 0; i < 8; i++, out += dst.width)
        for (int j = 0; j < 8; j++) out[j] = mpeg_clamp(samples[i * 8 + j]);
}

void mpeg_recon_forward(MpegVideoStream *s, int32_t n, int32_t right, int32_t down, bool no_coefficients)
{
    // The reference of a P picture sits in s->future; only in other pictures does forward
    // prediction read s->past. P macroblocks without a forward vector also come here, with zero
    // vectors, and so copy the same position.
    const MpegPicture *ref = s->picture_coding_type == mpeg_p_picture ? s->future : s->past;
    if (!ref) return;
    uint8_t prediction[64];
    predict_one(s, ref, n, right, down, true, prediction);
    put_block(s, n, prediction, no_coefficients);
}

void mpeg_recon_backward(MpegVideoStream *s, int32_t n, int32_t right, int32_t down, bool no_coefficients)
{
    if (!s->future) return;
    uint8_t prediction[64];
    predict_one(s, s->future, n, right, down, true, prediction);
    put_block(s, n, prediction, no_coefficients);
}

void mpeg_recon_bidirectional(MpegVideoStream *s, int32_t n, int32_t right_forward, int32_t down_forward,
                              int32_t right_backward, int32_t down_backward, bool no_coefficients)
{
    // Both references are needed; if either is absent the block's samples stay as they were.
    if (!s->past || !s->future) return;
    uint8_t forward[64], backward[64];
    predict_one(s, s->past, n, right_forward, down_forward, false, forward);
    predict_one(s, s->future, n, right_backward, down_backward, false, backward);
    // The average replaces the forward prediction in place, rounding down: 7 and 10 give 8.
    for (int i = 0; i < 64; i++) forward[i] = static_cast<uint8_t>((forward[i] + backward[i]) >> 1);
    put_block(s, n, forward, no_coefficients);
}

// Takes an address of its own because skipped macroblocks lie before s->mb_address. y_out needs
// room for 256 samples, cb_out and cr_out for 64 each.
void mpeg_predict_block(MpegVideoStream *s, const MpegPicture *reference, int32_t address, int32_t right,
                        int32_t down, uint8_t *y_out, uint8_t *cb_out, uint8_t *cr_out)
{
    int32_t x, y;
    block_origin(s, address, 0, &x, &y);
    fetch(plane_of(s, reference, 0), x, y, right, down, 16, true, y_out);
    if (luminance_only()) return;
    block_origin(s, address, 4, &x, &y);
    fetch(plane_of(s, reference, 4), x, y, chroma_vector(right), chroma_vector(down), 8, true, cb_out);
    fetch(plane_of(s, reference, 5), x, y, chroma_vector(right), chroma_vector(down), 8, true, cr_out);
}

void mpeg_copy_display_macroblock(MpegVideoStream *s, const MpegPicture *reference, int32_t address,
                                  int32_t right, int32_t down)
{
    if (!reference) return;
    int32_t x, y;
    block_origin(s, address, 0, &x, &y);
    Plane from{reference->display_image, static_cast<int32_t>(s->mb_columns) * 16, static_cast<int32_t>(s->mb_rows) * 16};
    uint8_t *to = s->current->display_image + static_cast<ptrdiff_t>(y) * from.width + x;
    // Display pixels are copied, not interpolated, so the half-sample bit is dropped. The clamp
    // keeps all 16 columns and rows inside: at width 352, x0 is at most 336.
    int32_t x0 = x + (right >> 1), y0 = y + (down >> 1);
    x0 = x0 < 0 ? 0 : x0 > from.width - 16 ? from.width - 16 : x0;
    y0 = y0 < 0 ? 0 : y0 > from.height - 16 ? from.height - 16 : y0;
    for (int i = 0; i < 16; i++)
        std::memcpy(to + i * from.width, from.data + static_cast<ptrdiff_t>(y0 + i) * from.width + x0, 16);
}

void mpeg_skip_p_macroblocks(MpegVideoStream *s)
{
    // A skipped P macroblock has a zero vector, so the next coded one must predict its vector from
    // zero. This comes before the reference check so that it holds even without a reference.
    s->forward_right_prev = s->forward_down_prev = 0;
    if (!s->future) return;
    bool chroma = !luminance_only();
    // Both ends are exclusive: after macroblock 10, an address of 14 fills 11 to 13.
    for (int32_t a = s->past_mb_address + 1; a < s->mb_address; a++) {
        int32_t x, y;
        block_origin(s, a, 0, &x, &y);
        copy_area(plane_of(s, s->future, 0), plane_of(s, s->current, 0), x, y, 16);
        if (chroma) {
            block_origin(s, a, 4, &x, &y);
            copy_area(plane_of(s, s->future, 4), plane_of(s, s->current, 4), x, y, 8);
            copy_area(plane_of(s, s->future, 5), plane_of(s, s->current, 5), x, y, 8);
        }
        if (s->changed) {
            mpeg_copy_display_macroblock(s, s->future, a, 0, 0);
            s->changed[a] = 0;
        }
    }
}

void mpeg_skip_b_macroblocks(MpegVideoStream *s)
{
    if (!s->past || !s->future) return;
    // Skipped B macroblocks repeat the directions and vectors of the last non-intra one. The
    // caller runs this before decoding the current macroblock's vectors, so these fields still
    // describe the earlier one.
    const bool forward = s->b_forward_used, backward = s->b_backward_used;
    if (!forward && !backward) return;
    // motion_component stores the predictor before doubling it, so whole-sample vectors are
    // doubled again here: a stored 3 means 6 half samples.
    const int32_t right_forward = s->full_pel_forward ? s->forward_right_prev * 2 : s->forward_right_prev;
    const int32_t down_forward = s->full_pel_forward ? s->forward_down_prev * 2 : s->forward_down_prev;
    const int32_t right_backward = s->full_pel_backward ? s->backward_right_prev * 2 : s->backward_right_prev;
    const int32_t down_backward = s->full_pel_backward ? s->backward_down_prev * 2 : s->backward_down_prev;
    const bool chroma = !luminance_only();
    uint8_t y1[256], cb1[64], cr1[64], y2[256], cb2[64], cr2[64];
    for (int32_t a = s->past_mb_address + 1; a < s->mb_address; a++) {
        // With a single direction the display pixels can be taken straight from the reference, and
        // the sample planes are not written for this macroblock, just as mpeg_parse_macroblock
        // does for one without coefficients.
        if (s->changed && forward != backward) {
            if (forward)
                mpeg_copy_display_macroblock(s, s->past, a, right_forward, down_forward);
            else
                mpeg_copy_display_macroblock(s, s->future, a, right_backward, down_backward);
            s->changed[a] = 0;
            continue;
        }
        if (forward) mpeg_predict_block(s, s->past, a, right_forward, down_forward, y1, cb1, cr1);
        if (backward) {
            // A lone backward prediction goes into the first set of buffers, so the store below
            // always reads from y1, cb1 and cr1.
            uint8_t *ty = forward ? y2 : y1, *tb = forward ? cb2 : cb1, *tr = forward ? cr2 : cr1;
            mpeg_predict_block(s, s->future, a, right_backward, down_backward, ty, tb, tr);
        }
        if (forward && backward) {
            for (int i = 0; i < 256; i++) y1[i] = static_cast<uint8_t>((y1[i] + y2[i]) >> 1);
            for (int i = 0; i < 64; i++) {
                cb1[i] = static_cast<uint8_t>((cb1[i] + cb2[i]) >> 1);
                cr1[i] = static_cast<uint8_t>((cr1[i] + cr2[i]) >> 1);
            }
        }
        int32_t x, y;
        block_origin(s, a, 0, &x, &y);
        Plane py = plane_of(s, s->current, 0);
        for (int i = 0; i < 16; i++) std::memcpy(py.data + static_cast<ptrdiff_t>(y + i) * py.width + x, y1 + i * 16, 16);
        if (chroma) {
            block_origin(s, a, 4, &x, &y);
            Plane pb = plane_of(s, s->current, 4), pr = plane_of(s, s->current, 5);
            for (int i = 0; i < 8; i++) {
                std::memcpy(pb.data + static_cast<ptrdiff_t>(y + i) * pb.width + x, cb1 + i * 8, 8);
                std::memcpy(pr.data + static_cast<ptrdiff_t>(y + i) * pr.width + x, cr1 + i * 8, 8);
            }
        }
        // With s->changed set, only macroblocks using both directions get this far; their averaged
        // samples match no single display area, so they are marked as changed.
        if (s->changed) s->changed[a] = 1;
    }
}
