// What Layers I and II share: the scale factors and the dequantisation factors,
// built once per process.
#pragma once

#include <cstdint>

struct MpaLayer12Tables {
    float scale[64];         // 65536 x 2^(-i/3): the standard's factor x 32768 (16-bit units)
    float layer2_step[17];   // 2 / steps of each Layer II class
    float layer1_step[17];   // 2 / (2^k - 1) for k = 2..16, at index k
    int8_t digits3[32][3];   // grouped codes split into base-3, 5 and 9 digits (least
    int8_t digits5[128][3];  // significant first), centred on 0
    int16_t digits9[1024][3];
};

const MpaLayer12Tables &mpa_layer12_tables();
