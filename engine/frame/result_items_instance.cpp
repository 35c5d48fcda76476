// Result items read from the instance record itself.
#include "engine/frame/result_items.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "qxvela/codes.h"

namespace {

// The current node's id and its four flag bytes.
constexpr int64_t kNodeHeadBytes = 8;

}  // namespace

void eng_locate_instance_item(const Instance* instance, int32_t item, ResultItemSource* source) {
    switch (item) {
    // Points at the journal field itself, so the caller receives the journal pointer's bytes, not
    // the journal.
    case RESULT_JOURNAL: eng_result_bytes(source, &instance->journal, sizeof instance->journal); return;
    case RESULT_MAX_SEVERITY: eng_result_bytes(source, &instance->max_severity, sizeof(int32_t)); return;
    // The size is 8 even when current_node is null; the query then reports 8, but a fetch fails
    // with QX_BAD_ARGUMENT.
    case RESULT_CURRENT_NODE: eng_result_bytes(source, instance->current_node, kNodeHeadBytes); return;
    case RESULT_STORE_HANDLE:
        // Without a data store the item still reports the handle's size, while a fetch fails in
        // copy_out.
        eng_result_bytes(source, instance->data_store ? &instance->data_store->handle : nullptr,
                         sizeof(QxStoreHandle));
        return;
    case RESULT_MEDIATOR_FITTED: eng_result_bytes(source, &instance->mediator_fitted, 1); return;
    case RESULT_OUTCOME_FITTED: eng_result_bytes(source, &instance->outcome_fitted, 1); return;
    // A size query on these items answers 0, and every fetch of them fails with QX_BAD_ARGUMENT.
    default: eng_result_bytes(source, nullptr, 0); return;  // 2-4 carry no data
    }
}
