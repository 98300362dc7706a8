// Catalogue lookup: every setting and data path is found through key-value text
// files. A KeyChain of up to eight keys walks from the root catalogue: each key
// but the last names the next file, the last key's value is the answer, for
// example ("text", "general", "display"). The chain ends at the first empty key
// from the second key on.
//
// Results live in static buffers that the next call of the same function
// overwrites; copy what you keep. Values are at most 511 characters through the
// catalogue lookups and 1,023 through text_get_string; longer values are cut.
#pragma once

#include <cstdint>

#define VEK_KEY_CHAIN_PARAMS                                                                                 \
    const char *k1, const char *k2 = "", const char *k3 = "", const char *k4 = "", const char *k5 = "",     \
        const char *k6 = "", const char *k7 = "", const char *k8 = ""

const char *cat_string(VEK_KEY_CHAIN_PARAMS);
int32_t cat_int(VEK_KEY_CHAIN_PARAMS);
float cat_float(VEK_KEY_CHAIN_PARAMS);
int key_chain_length(VEK_KEY_CHAIN_PARAMS);
// The file reached by the first n keys of the chain (the root catalogue for n = 0).
const char *cat_walk_chain(int n, VEK_KEY_CHAIN_PARAMS);

// One file and its includes. The numeric forms treat a value of 0 as absent.
const char *cat_file_lookup(const char *file, const char *key);
int32_t cat_file_int(const char *file, const char *key);
float cat_file_float(const char *file, const char *key);
const char *cat_prefixed_string(const char *file, const char *prefix, const char *key);
int32_t cat_prefixed_int(const char *file, const char *prefix, const char *key);
float cat_prefixed_float(const char *file, const char *prefix, const char *key);
const char *cat_search_includes(const char *file, const char *key, int32_t start, int32_t length);

// The line scanner over one file, without includes. Returns the default pointer
// itself when the file cannot be opened or no line matches.
const char *text_get_string(const char *file, const char *key, const char *default_value);
int32_t text_get_int(const char *file, const char *key, int32_t default_value);
float text_get_float(const char *file, const char *key, float default_value);

// The scanner over text in memory: true and the value (cut to fit) when a line
// of data matches key.
bool scan_catalogue_text(const char *data, int32_t size, const char *key, char *value, int value_size);

// Writers: the file is dropped from the file cache, made the library's
// configuration file, and the key written under no section as "key = value".
// The library's configuration file stays switched to that file afterwards.
// The file is replaced only when the whole of it was written; false (and a
// trace line naming the file) leaves it as it was.
bool cat_file_write_string(const char *file, const char *key, const char *value);
bool cat_file_write_int(const char *file, const char *key, int32_t value);
