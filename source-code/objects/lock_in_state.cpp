#include "objects/lock_in_state.h"

#include "core/text.h"
#include "core/trace.h"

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

void refuse_sod_lock_in(const char *reason)
{
    refuse(sod_lock_in_state.refusal, "Lock-in not possible for this sod file: %s\n", reason);
}

void refuse_mod_lock_in(const char *reason)
{
    refuse(mod_lock_in_state.refusal, "Lock-in not possible for this mod file: %s\n", reason);
}
