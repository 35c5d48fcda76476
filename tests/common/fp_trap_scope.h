// Switches the calling thread into the library's trapping floating-point mode
// for the life of the object, and back to the previous mode afterwards. Tests
// use it only around calls into the library, because gtest's own comparisons
// of NaNs would trap.
#pragma once

#include "qxvela/fpmode.h"

class FpTrapScope {
public:
    FpTrapScope() : saved_(qx_mxcsr_read()) { qx_mxcsr_write(QX_MXCSR_TRAPPING); }
    ~FpTrapScope() { qx_mxcsr_write(saved_); }
    FpTrapScope(const FpTrapScope&) = delete;
    FpTrapScope& operator=(const FpTrapScope&) = delete;

private:
    unsigned saved_;
};

// Runs f in the trapping mode and returns its result.
template <class F>
auto with_traps(F&& f) {
    FpTrapScope scope;
    return f();
}

// True when running under Valgrind, which does not model unmasked
// floating-point exceptions; trap-path tests skip themselves there.
bool qx_running_on_valgrind();

// Why a hardware floating-point trap cannot be tested in this process, or
// null when it can: Valgrind does not model unmasked exceptions, and
// ThreadSanitizer defers signals, so the trap is not delivered at the
// faulting instruction and the handler's resume is lost.
const char* qx_hardware_traps_unavailable();

// Skips a test that needs hardware traps where they cannot be tested; the
// trap paths run in the plain and AddressSanitizer builds.
#define QX_SKIP_WITHOUT_HARDWARE_TRAPS()                                                  \
    do {                                                                                   \
        if (const char* qx_why = qx_hardware_traps_unavailable()) GTEST_SKIP() << qx_why; \
    } while (0)
