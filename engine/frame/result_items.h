// InstanceMethods.get_result_item: every result as a plain copy of bytes the
// instance holds, with the two-call size protocol.
#pragma once

#include <cstdint>

#include "qxvela/records.h"

extern "C" int32_t eng_get_result_item(InstanceHandle* handle, int32_t item, void* buffer, int64_t* size);

struct Instance;

// Where one item's bytes are. size is the item's size in bytes; bytes is null
// when the item has no data. Values the item derives (flags, counter
// differences) are written into value and bytes points there.
struct ResultItemSource {
    int64_t size;
    const void* bytes;
    uint64_t value;
};

// One locator per kind of source record; each fills the source of an item of
// its range and reads nothing but the record it names.
void eng_locate_instance_item(const Instance* instance, int32_t item, ResultItemSource* source);    // 0-6, 58, 59
void eng_locate_evaluation_item(const Instance* instance, int32_t item, ResultItemSource* source);  // 7-44, 69-72
void eng_locate_model_item(const Instance* instance, int32_t item, ResultItemSource* source);       // 45-56, 67, 68
void eng_locate_bootstrap_item(const Instance* instance, int32_t item, ResultItemSource* source);   // 57, 60-66

// Points the source at size bytes held by a record (null: no data).
inline void eng_result_bytes(ResultItemSource* source, const void* bytes, int64_t size) {
    source->size = size;
    source->bytes = bytes;
}
// Points the source at a derived value of n bytes, at most 8.
void eng_result_value(ResultItemSource* source, const void* value, int64_t n);
