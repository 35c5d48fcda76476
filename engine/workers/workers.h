// The instance's persistent worker threads.
#pragma once

#include <cstdint>

struct Instance;

// Starts the workers; 0, or 1 when a worker cannot be made (what was made
// stays in the slots for the caller's teardown).
int32_t eng_create_workers(Instance* instance);
// After eng_create_workers failed: a plain line in the instance journal
// naming the first worker that could not be started and what of it the
// host could not make (after the caller's error by code).
void eng_report_unstarted_worker(Instance* instance);
// Releases the per-run worker state; with stop also the threads, their
// events and journals. 0; QX_FAILED when a worker could not be told to stop
// (the host refused its posts): its thread, events, journal and slot stay,
// and the slot array with them must outlive it.
int32_t eng_release_workers(Instance* instance, uint8_t stop);
