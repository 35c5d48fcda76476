// The instance's persistent worker threads.
#pragma once

#include <cstdint>

struct Instance;

// Starts the workers; 0, or 1 when a worker cannot be made (what was made
// stays in the slots for the caller's teardown).
int32_t eng_create_workers(Instance* instance);
// Releases the per-run worker state; with stop also the threads, their
// events and journals. Returns 0.
int32_t eng_release_workers(Instance* instance, uint8_t stop);
