// Bit reading for the MPEG audio decoder: most significant bit first, bounded by
// the length the reader was given (zeros past it).
#pragma once

#include "codecs/mpa_decoder.h"

#include <cstdint>

inline uint64_t mpa_load_be64(const uint8_t *p)
{
    return (static_cast<uint64_t>(p[0]) << 56) | (static_cast<uint64_t>(p[1]) << 48) |
           (static_cast<uint64_t>(p[2]) << 40) | (static_cast<uint64_t>(p[3]) << 32) |
           (static_cast<uint64_t>(p[4]) << 24) | (static_cast<uint64_t>(p[5]) << 16) |
           (static_cast<uint64_t>(p[6]) << 8) | static_cast<uint64_t>(p[7]);
}

inline void mpa_bits_start(MpaBitReader *reader, const uint8_t *data, int32_t length)
{
    reader->data = data;
    reader->length = length < 0 ? 0 : length;
    reader->position = 0;
}

// The next 32 bits without consuming them.
inline uint32_t mpa_bits_peek32(const MpaBitReader *reader)
{
    int64_t byte = reader->position >> 3;
    uint64_t window;
    if (byte + 8 <= reader->length) {
        window = mpa_load_be64(reader->data + byte);
    } else {
        window = 0;
        for (int i = 0; i < 8; i++)
            window = (window << 8) | (byte + i < reader->length ? reader->data[byte + i] : 0);
    }
    return static_cast<uint32_t>((window << (reader->position & 7)) >> 32);
}

// n from 0 to 32.
inline uint32_t mpa_bits_read(MpaBitReader *reader, int n)
{
    if (n <= 0)
        return 0;
    uint32_t value = mpa_bits_peek32(reader) >> (32 - n);
    reader->position += n;
    return value;
}

inline void mpa_bits_skip(MpaBitReader *reader, int32_t n)
{
    // Saturates so that absurd skips on damaged data cannot wrap the position.
    int64_t position = static_cast<int64_t>(reader->position) + n;
    int64_t limit = static_cast<int64_t>(reader->length) * 8 + 64;
    reader->position = static_cast<int32_t>(position > limit ? limit : position);
}

// The next bits of a buffer in a register: at least 32 valid ones after a refill.
// It loads up to 12 bytes past the bit it stands at without a check, so the
// buffer must hold bytes (zeros past the data) that far.
struct MpaBitWindow {
    uint64_t bits;  // left-aligned
    int32_t count;  // valid bits
    const uint8_t *next;
    int32_t position;  // of the first bit, from the buffer's start

    MpaBitWindow(const uint8_t *data, int32_t at)
        : bits(mpa_load_be64(data + (at >> 3)) << (at & 7)), count(64 - (at & 7)), next(data + (at >> 3) + 8),
          position(at)
    {
    }
    void refill()
    {
        if (count < 32) {
            uint32_t word = (static_cast<uint32_t>(next[0]) << 24) | (static_cast<uint32_t>(next[1]) << 16) |
                            (static_cast<uint32_t>(next[2]) << 8) | next[3];
            bits |= static_cast<uint64_t>(word) << (32 - count);
            next += 4;
            count += 32;
        }
    }
    uint32_t top() const { return static_cast<uint32_t>(bits >> 32); }
    void skip(int32_t n)
    {
        bits <<= n;
        count -= n;
        position += n;
    }
    // n from 1 to 31; the window must hold them.
    uint32_t take(int n)
    {
        uint32_t v = static_cast<uint32_t>(bits >> (64 - n));
        skip(n);
        return v;
    }
};
