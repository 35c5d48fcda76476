// The size protocol of the result items: a size query (count 0, no buffer)
// reports the size; a fetch copies exactly the item's size or says why not.
// A failed call leaves the caller's buffer untouched.
#include "engine/frame/result_items.h"

#include <cstring>

#include "engine/records/instance.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t kLastEvaluationItem = RESULT_BOOT_RATIOS_LIMITS + BOOT_LIMIT_BC_UPPER;

void locate(const Instance* instance, int32_t item, ResultItemSource* source) {
    if (item <= RESULT_STORE_HANDLE || item == RESULT_MEDIATOR_FITTED || item == RESULT_OUTCOME_FITTED)
        eng_locate_instance_item(instance, item, source);
    else if (item <= kLastEvaluationItem || item >= RESULT_BOOT_EFFECTS_EXTREMES)
        eng_locate_evaluation_item(instance, item, source);
    else if (item <= RESULT_MEDIATOR_HAS_SHAPE || item >= RESULT_OUTCOME_COVARIANCE)
        eng_locate_model_item(instance, item, source);
    else
        eng_locate_bootstrap_item(instance, item, source);
}

int32_t copy_out(const ResultItemSource& source, void* buffer) {
    if (!source.bytes || source.size <= 0) return qx_status(QX_BAD_ARGUMENT);
    std::memcpy(buffer, source.bytes, static_cast<size_t>(source.size));
    return 0;
}

}  // namespace

void eng_result_value(ResultItemSource* source, const void* value, int64_t n) {
    std::memcpy(&source->value, value, static_cast<size_t>(n));
    eng_result_bytes(source, &source->value, n);
}

extern "C" int32_t eng_get_result_item(InstanceHandle* handle, int32_t item, void* buffer, int64_t* size) {
    const Instance* instance = eng_instance_of(handle);
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    const bool in_range = static_cast<uint32_t>(item) <= static_cast<uint32_t>(RESULT_ITEM_LAST);
    ResultItemSource source{};
    if (in_range) locate(instance, item, &source);

    // Without a count the caller vouches for the buffer's size.
    if (!size) return (!buffer || !in_range) ? qx_status(QX_BAD_ARGUMENT) : copy_out(source, buffer);
    const int64_t count = *size;
    if (count < 0) return qx_status(QX_BAD_ARGUMENT);
    if (count == 0 && !buffer) {
        *size = source.size;
        return 0;
    }
    if (!buffer || !in_range) return qx_status(QX_BAD_ARGUMENT);
    if (source.size > count) {
        *size = source.size;
        return qx_status(QX_BUFFER_TOO_SMALL);
    }
    return copy_out(source, buffer);
}
