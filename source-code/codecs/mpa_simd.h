// Four floats at a time for the decoder's hot loops, through the vector types of
// GCC and Clang: SSE on x86, NEON on ARM, plain scalar code where there is no
// vector unit. Every result is the same as the scalar arithmetic lane by lane.
#pragma once

#include <cstdint>
#include <cstring>

typedef float MpaV4 __attribute__((vector_size(16)));
typedef int32_t MpaV4i __attribute__((vector_size(16)));
typedef uint32_t MpaV4u __attribute__((vector_size(16)));
typedef int16_t MpaV4s __attribute__((vector_size(8)));

inline MpaV4 mpa_load4(const float *p)
{
    MpaV4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void mpa_store4(float *p, MpaV4 v) { std::memcpy(p, &v, sizeof v); }

inline MpaV4 mpa_splat4(float x) { return MpaV4{x, x, x, x}; }

inline MpaV4 mpa_reverse4(MpaV4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// Rows a, b, c, d become columns.
inline void mpa_transpose4(MpaV4 &a, MpaV4 &b, MpaV4 &c, MpaV4 &d)
{
    MpaV4 ab_low = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab_high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    MpaV4 cd_low = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd_high = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7);
}

// Each lane clamped to -32768..32767 and truncated toward zero. (Casts between
// vector types of one size keep the bits.)
inline MpaV4i mpa_to_s16_range(MpaV4 v)
{
    const MpaV4 low = mpa_splat4(-32768.0f), high = mpa_splat4(32767.0f);
    MpaV4i below = v < low, above = v > high;
    MpaV4i bits = ((MpaV4i)v & ~(below | above)) | ((MpaV4i)low & below) | ((MpaV4i)high & above);
    return __builtin_convertvector((MpaV4)bits, MpaV4i);
}
