#include <cstdint>

#include "qxvela/codes.h"
#include "sparse/supernodal_factor.h"

int32_t spk_factor_workspace_create(QxPool** pool, int32_t n, int32_t m, FactorWorkState** state_out,
                                    FactorWorkControl** control_out) {
    QxPool* p = *pool;
    auto* control = static_cast<FactorWorkControl*>(p->qxPoolAlloc(p, sizeof(FactorWorkControl), 0));
    *control_out = control;
    // Pool blocks are not cleared: the pointers a caller releases or follows
    // are null until they point somewhere.
    if (control) {
        control->int_area = nullptr;
        control->block = nullptr;
        control->double_area = nullptr;
        control->int_mark = nullptr;
    }
    auto* state = static_cast<FactorWorkState*>(p->qxPoolAlloc(p, sizeof(FactorWorkState), 0));
    *state_out = state;
    if (!control || !state) return LA_NO_MEMORY;
    state->order = n;
    state->zero_a = 0;
    state->zero_b = 0;
    state->zero_word = 0;
    for (int64_t& word : state->zero_words) word = 0;
    // Sizes in 64 bits: 40n and 64n overflow 32 bits above n = 33554431, and
    // a negative size would pass as a small block.
    const int64_t s = 16 * static_cast<int64_t>(m) + 512;
    if (n < 0 || s < 0) return LA_NO_MEMORY;
    const int64_t d = (104 * static_cast<int64_t>(n) + 455) & ~static_cast<int64_t>(31);
    control->double_area_bytes = s;
    control->int_area_bytes = d;
    char* block = static_cast<char*>(p->qxPoolAlloc(p, static_cast<uint64_t>(d + s), 0));
    if (!block) return LA_NO_MEMORY;
    const int64_t nn = n;
    state->one = 1;
    for (int i = 0; i < 5; ++i) state->arrays[i] = reinterpret_cast<int32_t*>(block + (8 + 4 * i) * nn + 16);
    state->pointer_array = reinterpret_cast<int32_t*>(block + 4 * nn + 12);
    state->zero_c = 0;
    for (int64_t& word : state->late_words) word = 0;
    control->int_area = block;
    control->block = block;
    control->double_area = block + d;
    control->int_mark = block + ((24 * nn + 47) & ~static_cast<int64_t>(31));
    return LA_OK;
}
