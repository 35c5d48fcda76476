// A condition handler on the calling thread's task that records what was
// raised and either resumes at an armed block or continues the condition,
// and the guarded call that arms the block around a body run in the
// trapping mode.
#pragma once

#include <cstdint>

#include "qxvela/host_abi.h"

struct TrapProbe {
    ResumeBlock block;
    uint32_t code;
    int calls;
    bool resume;  // resume at the block; else continue the condition
};

// Runs body(arg) in the trapping mode with the probe's handler on the
// thread's task of `services`, then leaves the quiet mode. 1 when the handler
// resumed at the block, 0 when the body finished. The body's frames hold
// nothing with a destructor.
int trap_probe_guarded(QxServices* services, TrapProbe* probe, void (*body)(void*), void* arg);
