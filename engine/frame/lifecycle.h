// The extension object's operations and the instance's lifecycle.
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

extern "C" {
int32_t eng_get_version(ExtensionObject* object, int64_t* a, int64_t* b, int64_t* c);
int32_t eng_get_version_2(ExtensionObject* object, int64_t* a, int64_t* b, int64_t* c);
int32_t eng_destroy_extension(ExtensionObject* object);
InstanceHandle* eng_create_instance(ExtensionObject* object, const InstanceParams* params, QxJournal* sink);
int32_t eng_destroy_instance(InstanceHandle** variable);
int32_t eng_reset_instance(InstanceHandle* handle);
}

// Releases everything the instance made, in the order the workers and the
// host objects depend on each other, and destroys the instance pool. Absent
// objects are skipped, so it also serves a creation that stopped half-way.
void eng_teardown_instance(Instance* instance);

// Fills the instance's method tables.
void eng_fill_instance_methods(InstanceMethods* methods);
void eng_fill_compute_methods(ComputeMethods* compute);
