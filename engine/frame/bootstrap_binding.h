// The bootstrap state an instance makes at creation when replicates are
// requested, with its main random stream bound.
#pragma once

#include <cstdint>

struct Instance;

// Makes Instance.bootstrap from Instance.params. Returns 0, or the status to
// report (the instance is then not usable).
uint32_t eng_create_bootstrap_state(Instance* instance);
