// What the sod and mod readers record about the file they read last, so that
// the editor's lock-in can splice new hardpoints (and a sod file's node list)
// into that very file. Every read starts by resetting its state; anything the
// rewrite could not reproduce faithfully leaves a reason in `refusal`, and
// lock-in must not touch a file whose state carries one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

const int sod_lock_in_mesh_nodes = 59;
const int sod_lock_in_name_size = 32;  // a node name as the reader keeps it (31 bytes)
const int mod_lock_in_texture_refs = 50;
const int mod_lock_in_name_size = 256;
const int lock_in_refusal_size = 120;

struct SodLockInState {
    int32_t node_count_offset = -1;  // file offset of the node count; -1 until found
    int32_t nodes_end = -1;          // just past the last node record; -1 until the list is read
    // Entry 0: the number of mesh nodes recorded; entry k + 1: the offset of
    // the k-th mesh node's type field, and its size up to its closing word.
    int32_t mesh_node_offsets[sod_lock_in_mesh_nodes + 1] = {};
    int32_t mesh_node_sizes[sod_lock_in_mesh_nodes + 1] = {};
    // Entry k: the k-th mesh node's name and parent name as stored.
    char mesh_node_names[sod_lock_in_mesh_nodes + 1][sod_lock_in_name_size] = {};
    char mesh_node_parents[sod_lock_in_mesh_nodes + 1][sod_lock_in_name_size] = {};
    // Why lock-in is not possible for this file; empty when it is.
    char refusal[lock_in_refusal_size] = "no sod file has been read";
    // The file these offsets describe: its path as opened, and its length and
    // check sum when it was read (or last rewritten).
    std::string path;
    int64_t file_size = -1;
    uint64_t file_sum = 0;
};

struct ModLockInState {
    int32_t strs_offset = -1;  // file offset of the string table's size field; -1 when absent
    int32_t strs_length = 0;   // from that size field to the end of the zero bytes after the strings
    // Per texture reference met in the materials, in file order: the file
    // offset of its string offset field and the whole name it points at.
    int32_t texture_ref_offsets[mod_lock_in_texture_refs] = {};
    char texture_ref_names[mod_lock_in_texture_refs][mod_lock_in_name_size] = {};
    int32_t texture_ref_count = 0;
    int32_t pnts_offset = -1;  // file offset of the hardpoint chunk's size field; -1 when absent
    int32_t pnts_length = 0;   // from that size field to the end of the records read
    char refusal[lock_in_refusal_size] = "no mod file has been read";
    std::string path;  // as the sod state's
    int64_t file_size = -1;
    uint64_t file_sum = 0;
};

extern SodLockInState sod_lock_in_state;
extern ModLockInState mod_lock_in_state;

// Back to "nothing recorded", with lock-in possible until a reason is given.
void reset_sod_lock_in_state();
void reset_mod_lock_in_state();
// The check sum that tells a file's bytes from other bytes (64-bit FNV-1a).
uint64_t lock_in_file_sum(const unsigned char *data, size_t size);
// Records the file a read is of.
void record_sod_lock_in_file(const char *path, const unsigned char *data, size_t size);
void record_mod_lock_in_file(const char *path, const unsigned char *data, size_t size);
// Records why lock-in is not possible; the first reason given is kept.
void refuse_sod_lock_in(const char *reason);
void refuse_mod_lock_in(const char *reason);
