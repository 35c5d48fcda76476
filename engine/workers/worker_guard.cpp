#include "engine/workers/worker_guard.h"

#include <csetjmp>

#include "engine/records/worker_slot.h"
#include "platform/host_calls.h"
#include "qxvela/fpmode.h"

// Nothing in this frame changes between arming and a possible trap but the
// volatile locals; what fn leaves lives in its context.
int32_t eng_worker_guarded(WorkerSlot* slot, int32_t (*fn)(void* context), void* context, int32_t trapped) {
    ResumeBlock block;
    ResumeBlock* volatile outer = slot->resume_block;
    volatile int32_t result = trapped;
    slot->resume_block = &block;
    if (setjmp(block.env) == 0) {
        result = fn(context);
    } else {
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        (void)eng_after_trap_query();
        slot->error_flag = 1;
        result = trapped;
    }
    slot->resume_block = outer;
    return result;
}
