#include "objects/lock_in_state.h"

#include "core/text.h"
#include "core/trace.h"

#include <cstring>

SodLockInState sod_lock_in_state;
ModLockInState mod_lock_in_state;

namespace {

void refuse(char (&refusal)[lock_in_refusal_size], const char *format, const char *reason)
{
    if (refusal[0])
        return;
    copy_text(refusal, reason, sizeof refusal);
    tracef(format, reason);
}

}  // namespace

void reset_sod_lock_in_state()
{
    sod_lock_in_state = SodLockInState();
    sod_lock_in_state.refusal[0] = '\0';
}

void reset_mod_lock_in_state()
{
    mod_lock_in_state = ModLockInState();
    mod_lock_in_state.refusal[0] = '\0';
}

// FNV-1a taken eight bytes at a time (the last few one by one): the sum is only
// compared with another sum of the same kind, to tell whether a file changed
// since it was read, and a byte at a time it cost more than reading the model.
uint64_t lock_in_file_sum(const unsigned char *data, size_t size)
{
    const uint64_t prime = 1099511628211ULL;
    uint64_t sum = 14695981039346656037ULL ^ size;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        sum = (sum ^ word) * prime;
    }
    for (; i < size; i++)
        sum = (sum ^ data[i]) * prime;
    return sum;
}

void record_sod_lock_in_file(const char *path, const unsigned char *data, size_t size)
{
    sod_lock_in_state.path = path ? path : "";
    sod_lock_in_state.file_size = static_cast<int64_t>(size);
    sod_lock_in_state.file_sum = lock_in_file_sum(data, size);
}

void record_mod_lock_in_file(const char *path, const unsigned char *data, size_t size)
{
    mod_lock_in_state.path = path ? path : "";
    mod_lock_in_state.file_size = static_cast<int64_t>(size);
    mod_lock_in_state.file_sum = lock_in_file_sum(data, size);
}

void refuse_sod_lock_in(const char *reason)
{
    refuse(sod_lock_in_state.refusal, "Lock-in not possible for this sod file: %s\n", reason);
}

void refuse_mod_lock_in(const char *reason)
{
    refuse(mod_lock_in_state.refusal, "Lock-in not possible for this mod file: %s\n", reason);
}
