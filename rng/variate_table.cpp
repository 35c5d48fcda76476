// The forty variate methods a stream installs, in slot order.
#include "rng/variates.h"

void rng_install_variates(VariateMethods* methods) {
#define RNG_INSTALL_VARIATE(slot, name, ...) \
    methods->draw_##name = rng_draw_##name;  \
    methods->fill_##name = rng_fill_##name;
    RNG_VARIATE_LIST(RNG_INSTALL_VARIATE)
#undef RNG_INSTALL_VARIATE
}
