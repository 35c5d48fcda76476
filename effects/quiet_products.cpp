/*
 * Entry saves the caller's MXCSR, masks every exception and clears flags; leaving restores it,
 * adding raised flags except overflow, divide-by-zero and invalid.
 */
#include "effects/quiet_products.h"

#include "qxvela/fpmode.h"

namespace {

constexpr uint32_t kTrapped = QX_MXCSR_FLAG_OVERFLOW | QX_MXCSR_FLAG_DIVZERO | QX_MXCSR_FLAG_INVALID;

}  // namespace

uint32_t eff_quiet_enter() {
    const uint32_t caller = qx_mxcsr_read();
    qx_mxcsr_write((caller | QX_MXCSR_MASKS) & ~QX_MXCSR_FLAGS);
    return caller;
}

void eff_quiet_leave(uint32_t caller) {
    const uint32_t raised = qx_mxcsr_read() & QX_MXCSR_FLAGS;
    qx_mxcsr_write(caller | (raised & ~kTrapped));
}
