// The bootstrap record an instance makes at creation, with its main random
// stream bound to the generator the host's options name.
#include "engine/frame/bootstrap_binding.h"

#include "engine/records/bootstrap_state.h"
#include "engine/records/instance.h"
#include "platform/pool_memory.h"

uint32_t eng_create_bootstrap_state(Instance* instance) {
    BootstrapState* state = eng_pool_new<BootstrapState>(instance->pool);
    if (!state) return QX_OUT_OF_MEMORY;
    instance->bootstrap = state;
    const BootstrapOptions& options = instance->params->bootstrap;
    state->requested = options.replicates;
    // Zero asks for an automatic seed; the stream then holds the one it took.
    if (options.seed > 0) state->stream.seed_option = static_cast<double>(options.seed);
    // Every present stream comes out bound and usable, whatever its status.
    rng_open_stream(&state->stream);
    return 0;
}
