// Until the worker threads are built, an instance runs without any: creation
// succeeds with a worker count of 0 and release has nothing to do.
#include "engine/workers.h"

int32_t eng_create_workers(Instance*) { return 0; }

int32_t eng_release_workers(Instance*, uint8_t) { return 0; }
