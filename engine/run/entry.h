// The library's entry as the host reaches it: the extension object's
// operations, the creation of an instance complete with the tables that name
// the run and the effect stage, and those tables.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

extern "C" {
int32_t eng_get_version(ExtensionObject* object, int64_t* a, int64_t* b, int64_t* c);
int32_t eng_get_version_2(ExtensionObject* object, int64_t* a, int64_t* b, int64_t* c);
int32_t eng_destroy_extension(ExtensionObject* object);
// The frame's new instance (eng_make_instance) with its method tables filled
// and the engine's kernel table installed in every worker slot.
InstanceHandle* eng_create_instance(ExtensionObject* object, const InstanceParams* params, QxJournal* sink);
}

// Fills the instance's method tables.
void eng_fill_instance_methods(InstanceMethods* methods);
void eng_fill_compute_methods(ComputeMethods* compute);
