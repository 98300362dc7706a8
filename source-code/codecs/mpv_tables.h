// The constant tables of ISO/IEC 11172-2 that the MPEG-1 video decoder uses, as
// data. The variable-length codes are lists; the lookup tables the decoder reads
// are built from them when a stream opens.
#pragma once

#include <cstdint>

struct MpvCode {
    int8_t value;
    uint8_t length;  // bits
    uint16_t bits;   // right-aligned
};

struct MpvTypeCode {
    uint8_t quant, forward, backward, pattern, intra;
    uint8_t length;
    uint16_t bits;
};

struct MpvCoeffCode {
    uint8_t run;    // 61 escape, 62 end of block
    uint8_t level;  // without its sign
    uint8_t length;
    uint16_t bits;
};

extern const uint8_t mpv_zigzag[64];
extern const uint8_t mpv_default_intra_matrix[64];
extern const MpvCode mpv_address_increment_codes[35];
extern const MpvTypeCode mpv_i_type_codes[2];
extern const MpvTypeCode mpv_p_type_codes[7];
extern const MpvTypeCode mpv_b_type_codes[11];
extern const MpvCode mpv_pattern_codes[63];
extern const MpvCode mpv_motion_codes[33];
extern const MpvCode mpv_dc_size_luminance_codes[9];
extern const MpvCode mpv_dc_size_chrominance_codes[9];
extern const MpvCoeffCode mpv_coeff_next_codes[113];
