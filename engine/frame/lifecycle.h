// The instance's lifecycle as the frame makes it: creation of an instance
// with everything it owns, reset, destroy and teardown. The entry that names
// the run and the effect stage (engine/run/entry.h) completes a new instance
// with its method tables and the workers' kernels.
#pragma once

#include <cstdint>

#include "engine/records/instance.h"
#include "qxvela/codes.h"
#include "qxvela/records.h"

// The factory's object as the library allocates it: the host's record, then
// what only the library reads.
struct ExtensionRecord {
    ExtensionObject object;
    QxServices* services;     // those handed to the factory
};

// The services an extension object was made with; null for none.
QxServices* eng_extension_services(const ExtensionObject* object);

// A new instance on the services of the extension object (the calling
// thread's without one) with its journal, transcoders, components and
// running workers, its method tables and the workers' kernel tables still
// empty; null when any of it cannot be had, nothing being left behind.
InstanceHandle* eng_make_instance(ExtensionObject* object, const InstanceParams* params, QxJournal* sink);

extern "C" {
int32_t eng_destroy_instance(InstanceHandle** variable);
int32_t eng_reset_instance(InstanceHandle* handle);
}

// Releases everything the instance made, in the order the workers and the
// host objects depend on each other, and destroys the instance pool. Absent
// objects are skipped, so it also serves a creation that stopped half-way.
// 0; QX_FAILED when a worker could not be told to stop: the instance pool,
// which holds that worker's slot, then stays (everything else goes).
int32_t eng_teardown_instance(Instance* instance);
