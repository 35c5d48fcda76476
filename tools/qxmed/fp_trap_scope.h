// The library runs in the trapping floating-point mode; the tool's own code
// (parsing, formatting, NaN tests) runs in the quiet default. A scope switches
// the calling thread for the duration of the library calls inside it.
#pragma once

#include <cstdint>

#include "qxvela/fpmode.h"

class FpTrapScope {
public:
    FpTrapScope() : saved_(qx_mxcsr_read()) { qx_mxcsr_write(qx_mxcsr_trapping_of(saved_) & ~QX_MXCSR_FLAGS); }
    ~FpTrapScope() { qx_mxcsr_write(saved_ & ~QX_MXCSR_FLAGS); }
    FpTrapScope(const FpTrapScope&) = delete;
    FpTrapScope& operator=(const FpTrapScope&) = delete;

private:
    uint32_t saved_;
};
