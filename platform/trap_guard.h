// Surviving a floating-point trap. Code that must survive one registers
// eff_trap_handler with a zero-filled ResumeBlock, arms the block with
// setjmp in its own frame, and on a non-zero return makes the after-trap
// query and takes its failure path; trapped or not, it removes the handler:
//
//   ResumeBlock block;
//   TrapGuard guard;
//   if (eng_trap_guard_add(&guard, &block) != 0) return 1;
//   if (ENG_TRAP_ARM(&block) == 0) {
//       ... guarded computation ...
//   } else {
//       eng_trap_guard_resumed();
//       ... failure path ...
//   }
//   eng_trap_guard_remove(&guard);
//
// Between arming and a possible trap the frame holds no object with a
// destructor, and every local read after resumption is volatile.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "qxvela/host_abi.h"

// Arms the block in the caller's frame: 0 at first, non-zero on resumption.
#define ENG_TRAP_ARM(block) setjmp((block)->env)

// A handler registration; plain data so it may live in a guarded frame.
struct TrapGuard {
    QxTask* task;
    void* registration;
};

// The condition handler: resumes at the ResumeBlock given as context,
// whatever the condition. Returns 2 should the host's resumption return.
extern "C" int32_t eff_trap_handler(QxTask* task, void* block, uint32_t code, void* info);

// Zero-fills the block and registers eff_trap_handler with it on the calling
// thread's task. Returns 0, or 1 when there is no task or the host refuses
// the registration (then nothing is registered).
int32_t eng_trap_guard_add(TrapGuard* guard, ResumeBlock* block);
// After a resumption: the host's after-trap query, once.
void eng_trap_guard_resumed();
// Removes the registration, if any; the guard is cleared.
void eng_trap_guard_remove(TrapGuard* guard);
