// Layer III tables built once per process from the standard's data and formulas.
#pragma once

#include "codecs/mpa_simd.h"

#include <cstdint>

struct MpaLayer3Tables {
    float gain[262];            // 2^((i - 156) / 4), index = adjusted global gain + 6
    float scalefac[2][4][32];   // 2^(-0.5 (1 + scalefac_scale) (scale factor + pre-emphasis))
    float subblock[8];          // 2^(-2 g)
    float power43[8207];        // i^(4/3) for every value Huffman decoding can give
    float alias_cs[8], alias_ca[8];
    float intensity1[2][8][2];      // MPEG-1 (left, right) ratios by position; [1] with mid/side
    float intensity2[2][2][64][2];  // MPEG-2 by intensity_scale, mid/side and position
    float window[4][36];        // block types 0-3, short in the first 12 of type 2
    // The windows for four sub-bands at once: by block type, and with the mixed
    // flag (the two lowest sub-bands take the normal window).
    MpaV4 window_lanes[2][4][36];
    // The 18-point DCT-IV as 1 / (2 cos(pi (2k + 1) / 72)) scaling, a DCT-II of 18
    // made of two of 9 (1 / (2 cos(pi (2k + 1) / 36)) between them), and sums of
    // neighbours; dct9[j][k] = cos(pi (2k + 1) j / 18) for k = 0..3.
    float dct18_scale[18];
    float dct18_odd[9];
    float dct9[9][4];
    float dct6[6][6];
    // Huffman decoding: a first-level lookup by the next bits of each table, with
    // second-level tables for longer codes (built in mpa_layer3_tables.cpp).
    uint32_t huffman[32768];
    int32_t huffman_start[32];
    int32_t huffman_first_bits[32];
    // Count1 quadruples with their sign bits, by the next 10 bits: bits consumed in
    // 0-3, then two bits per value (0 zero, 1 plus one, 3 minus one), v first.
    uint16_t count1[2][1024];
};

const MpaLayer3Tables &mpa_layer3_tables();
