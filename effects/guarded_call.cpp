#include "effects/guarded_call.h"

#include "effects/effect_types.h"
#include "platform/trap_guard.h"

// Nothing in this frame changes between arming and a possible trap but the
// volatile result; what the computation leaves lives in its context.
int32_t eff_run_guarded(int32_t (*fn)(void* context), void* context) {
    ResumeBlock block;
    TrapGuard guard;
    if (eng_trap_guard_add(&guard, &block) != 0) return 1;
    volatile int32_t result = 0;
    if (ENG_TRAP_ARM(&block) == 0) {
        result = fn(context);
    } else {
        eng_trap_guard_resumed();
        result = EVAL_TRAPPED;
    }
    eng_trap_guard_remove(&guard);
    return result;
}
