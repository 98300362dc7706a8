// The engine's random generator and the small helpers that join texts and
// numbers. The helpers return static buffers: copy a result before the next
// call of a helper that shares its buffer.
#pragma once

#include <cstdint>

// Minimal standard generator (16807 mod 2^31 - 1); state 1 to 2^31 - 2.
void seed_random(int32_t seed);
int32_t random_next();
int32_t random_range(int32_t n);   // 0 to n - 1; 0 without advancing when n is 0
int32_t random_int(int32_t n);     // the same operation
int32_t random_state();            // for tests

// Eight characters from "!" to "y". Static buffer of its own.
const char *random_name();

// "%d" and "%f" texts. Both share the number-text buffer.
const char *int_to_text(int32_t value);
const char *float_to_text(float value);

int32_t text_to_int(const char *text);
float text_to_float(const char *text);

// first + number + second. Each variant has its own buffer (so four joins can be
// alive at once); all of them also overwrite the number-text buffer.
const char *concat_int(const char *first, int32_t value, const char *second);
const char *concat_int_b(const char *first, int32_t value, const char *second);
const char *concat_int_c(const char *first, int32_t value, const char *second);
const char *concat_int_d(const char *first, int32_t value, const char *second);

// These three share one buffer, which holds a full catalogue path and more.
const char *concat_float(const char *first, float value, const char *second);
const char *concat2(const char *a, const char *b);
const char *concat3(const char *a, const char *b, const char *c);

// True when no file or folder of that name exists (data path, any case).
bool path_missing(const char *name);

// A heap copy of a text (the empty text for null); freed with delete[].
char *copy_heap_text(const char *text);

// Bounded copy: at most size - 1 characters and always a terminator.
void copy_text(char *destination, const char *source, int size);
