// The bootstrap's random stream comes from the random-number library's stream
// binding, which this build does not have yet: an instance that asks for
// replicates cannot be made.
#include "engine/bootstrap_binding.h"

#include "qxvela/codes.h"

uint32_t eng_create_bootstrap_state(Instance*) { return QX_COMPONENT_UNAVAILABLE; }
