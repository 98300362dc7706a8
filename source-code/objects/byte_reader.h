// The one bounded reader under every binary model format: little- or big-endian
// integers, floats, counted and terminated strings over a whole file image, with
// a sticky error flag. A read past the end sets the flag and yields zero, so a
// truncated file stops with what was fully read instead of reusing stale values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteReader {
public:
    ByteReader(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    bool at_end() const { return position_ >= size_; }
    size_t position() const { return position_; }
    size_t size() const { return size_; }
    size_t remaining() const { return position_ < size_ ? size_ - position_ : 0; }
    // Marks the data broken (a reader found a value it cannot use).
    void fail() { ok_ = false; }

    // Moves to an absolute offset; an offset past the end fails.
    bool seek(uint64_t offset)
    {
        if (offset > size_)
            return fail_read();
        position_ = static_cast<size_t>(offset);
        return ok_;
    }
    bool skip(uint64_t count) { return seek(static_cast<uint64_t>(position_) + count); }
    // A second reader over the same data, at offset (failed when that lies past
    // the end): for tables a file refers to by offset.
    ByteReader from(uint64_t offset) const
    {
        ByteReader other(data_, size_);
        other.seek(offset);
        return other;
    }

    // Copies count bytes; false (and zeros in out) when they are not all there.
    bool bytes(void *out, size_t count)
    {
        if (!ok_ || count > remaining()) {
            std::memset(out, 0, count);
            return fail_read();
        }
        std::memcpy(out, data_ + position_, count);
        position_ += count;
        return true;
    }

    // The next byte without moving, or -1 at the end.
    int peek_u8() const { return ok_ && position_ < size_ ? data_[position_] : -1; }

    uint8_t u8()
    {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    uint16_t u16() { return static_cast<uint16_t>(little(2)); }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32()
    {
        uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    uint16_t u16_be() { return static_cast<uint16_t>(big(2)); }
    uint32_t u32_be() { return static_cast<uint32_t>(big(4)); }
    int16_t i16_be() { return static_cast<int16_t>(u16_be()); }
    int32_t i32_be() { return static_cast<int32_t>(u32_be()); }
    float f32_be()
    {
        uint32_t bits = u32_be();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }

    // length bytes of text into out, cut to fit out and always terminated; the
    // whole length is consumed.
    bool text(char *out, size_t out_size, size_t length)
    {
        if (!ok_ || length > remaining()) {
            if (out_size)
                out[0] = '\0';
            return fail_read();
        }
        size_t kept = out_size ? (length < out_size - 1 ? length : out_size - 1) : 0;
        if (out_size) {
            std::memcpy(out, data_ + position_, kept);
            out[kept] = '\0';
        }
        position_ += length;
        return true;
    }

    // A zero-terminated text of at most limit bytes (terminator included),
    // cut to fit out; false when no terminator comes within the limit or data.
    bool terminated_text(char *out, size_t out_size, size_t limit)
    {
        size_t n = 0;
        while (n < limit && position_ + n < size_ && data_[position_ + n] != 0)
            n++;
        if (n >= limit || position_ + n >= size_) {
            if (out_size)
                out[0] = '\0';
            return fail_read();
        }
        text(out, out_size, n);
        position_++;  // the terminator
        return ok_;
    }

    // A text that runs to its zero terminator or to the end of the data, cut to
    // fit out; the terminator is consumed. False only when the data was broken
    // before.
    bool zero_text(char *out, size_t out_size)
    {
        size_t n = 0;
        while (position_ + n < size_ && data_[position_ + n] != 0)
            n++;
        if (!text(out, out_size, n))
            return false;
        if (position_ < size_)
            position_++;
        return true;
    }

    // The next length bytes as a reader of their own (fewer when the data ends
    // first, which marks this reader broken); this reader moves past them.
    ByteReader part(size_t length)
    {
        size_t kept = length < remaining() ? length : remaining();
        ByteReader inner(data_ + (position_ < size_ ? position_ : size_), ok_ ? kept : 0);
        if (kept < length)
            fail_read();
        position_ += kept;
        return inner;
    }

    const unsigned char *current() const { return data_ + position_; }

private:
    bool fail_read()
    {
        ok_ = false;
        return false;
    }
    uint64_t little(int n)
    {
        unsigned char b[8] = {};
        bytes(b, static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; i--)
            v = (v << 8) | b[i];
        return v;
    }
    uint64_t big(int n)
    {
        unsigned char b[8] = {};
        bytes(b, static_cast<size_t>(n));
        uint64_t v = 0;
        for (int i = 0; i < n; i++)
            v = (v << 8) | b[i];
        return v;
    }

    const unsigned char *data_;
    size_t size_;
    size_t position_ = 0;
    bool ok_ = true;
};
