#include "core/text.h"

#include "core/host_path.h"
#include "core/numbers.h"

#include <sys/stat.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t random_modulus = 0x7FFFFFFF;  // 2^31 - 1
uint32_t state = 1;

// Sizes of the static buffers. The joins are larger than the bare minimum so that
// a 511-character path with a prefix and a number still fits; anything longer is cut.
char number_text[60];
char join_a[1024], join_b[1024], join_c[1024], join_d[1024];
char join_e[1536];
char name_text[12];

const char *join_number(char *buffer, size_t size, const char *first, int32_t value, const char *second)
{
    // first or second may be this very buffer (a join of a join): join through a copy.
    char joined[sizeof join_e];
    std::snprintf(joined, size < sizeof joined ? size : sizeof joined, "%s%s%s", first ? first : "",
                  int_to_text(value), second ? second : "");
    std::memcpy(buffer, joined, size);
    return buffer;
}

}  // namespace

void seed_random(int32_t seed)
{
    state = static_cast<uint32_t>(seed) & random_modulus;
    // 0 is not a state of the generator, and 2^31 - 1 is a fixed point of it.
    if (state == 0 || state == random_modulus)
        state = 1;
}

int32_t random_next()
{
    uint32_t lo = 16807u * (state & 0xFFFFu);
    uint32_t hi = 16807u * (state >> 16);
    lo += (hi & 0x7FFFu) << 16;
    if (lo > 0x7FFFFFFFu)
        lo = (lo & 0x7FFFFFFFu) + 1;
    lo += hi >> 15;
    if (lo > 0x7FFFFFFFu)
        lo = (lo & 0x7FFFFFFFu) + 1;
    state = lo;
    return static_cast<int32_t>(state);
}

int32_t random_range(int32_t n)
{
    if (n == 0)
        return 0;
    return random_next() % n;
}

int32_t random_int(int32_t n) { return random_range(n); }

int32_t random_state() { return static_cast<int32_t>(state); }

const char *random_name()
{
    for (int i = 0; i < 8; i++)
        name_text[i] = static_cast<char>(33 + random_int(89));
    name_text[8] = '\0';
    return name_text;
}

const char *int_to_text(int32_t value)
{
    std::snprintf(number_text, sizeof number_text, "%d", value);
    return number_text;
}

const char *float_to_text(float value)
{
    std::snprintf(number_text, sizeof number_text, "%f", static_cast<double>(value));
    return number_text;
}

// The C conversions, but a number beyond the range gives its nearest end
// instead of whatever the conversion happens to leave.
int32_t text_to_int(const char *text)
{
    if (!text)
        return 0;
    return saturate_int32(static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
}

float text_to_float(const char *text)
{
    if (!text)
        return 0.0f;
    double value = std::strtod(text, nullptr);
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
        value = value < 0 ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(value);
}

const char *concat_int(const char *first, int32_t value, const char *second)
{
    return join_number(join_a, sizeof join_a, first, value, second);
}

const char *concat_int_b(const char *first, int32_t value, const char *second)
{
    return join_number(join_b, sizeof join_b, first, value, second);
}

const char *concat_int_c(const char *first, int32_t value, const char *second)
{
    return join_number(join_c, sizeof join_c, first, value, second);
}

const char *concat_int_d(const char *first, int32_t value, const char *second)
{
    return join_number(join_d, sizeof join_d, first, value, second);
}

const char *concat_float(const char *first, float value, const char *second)
{
    char joined[sizeof join_e];
    std::snprintf(joined, sizeof joined, "%s%s%s", first ? first : "", float_to_text(value), second ? second : "");
    std::memcpy(join_e, joined, sizeof join_e);
    return join_e;
}

const char *concat2(const char *a, const char *b)
{
    // An argument may itself be join_e (concat2(concat2(x, y), z)): join through a copy.
    char joined[sizeof join_e];
    std::snprintf(joined, sizeof joined, "%s%s", a ? a : "", b ? b : "");
    std::memcpy(join_e, joined, sizeof join_e);
    return join_e;
}

const char *concat3(const char *a, const char *b, const char *c)
{
    char joined[sizeof join_e];
    std::snprintf(joined, sizeof joined, "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
    std::memcpy(join_e, joined, sizeof join_e);
    return join_e;
}

bool path_missing(const char *name)
{
    if (!name || !*name)
        return true;
    struct stat info;
    return ::stat(host_path(name).c_str(), &info) != 0;
}

char *copy_heap_text(const char *text)
{
    size_t length = std::strlen(text ? text : "");
    char *copy = new char[length + 1];
    std::memcpy(copy, text ? text : "", length + 1);
    return copy;
}

void copy_text(char *destination, const char *source, int size)
{
    if (!destination || size <= 0)
        return;
    std::snprintf(destination, size, "%s", source ? source : "");
}
