// The input items. Host records are copied whole; a size that differs from
// the record's is refused before anything changes.
#include "engine/frame/input_items.h"

#include <cstring>

#include "engine/records/instance.h"
#include "platform/pool_memory.h"
#include "qxvela/codes.h"

namespace {

constexpr int64_t kNoFixedSize = -1;

// The size each item's record must have; items 7 and 10 are sized elsewhere.
constexpr int64_t kItemSizes[INPUT_ITEM_LAST + 1] = {
    sizeof(int32_t),           // INPUT_SELECT_NODE
    sizeof(ModelNode),         // INPUT_OUTCOME_NODE
    sizeof(ModelNode),         // INPUT_MEDIATOR_NODE
    sizeof(ModelNode),         // INPUT_EXTRA_NODE
    sizeof(DataSummary),       // INPUT_DATA_SUMMARY
    sizeof(DataDescriptor),    // INPUT_DATA_DESCRIPTOR
    sizeof(BootstrapOptions),  // INPUT_BOOTSTRAP_OPTIONS
    kNoFixedSize,              // INPUT_EVALUATION_ROW
    sizeof(int32_t),           // INPUT_EVALUATION_COVARIATES
    sizeof(int32_t),           // INPUT_EVALUATION_COUNT
    kNoFixedSize,              // INPUT_ALLOCATE_ROWS
    sizeof(int32_t),           // INPUT_CURRENT_ROW
};

constexpr int32_t kOutcomeNodeId = -1;
constexpr int32_t kMediatorNodeId = -2;

int32_t read_int32(const void* data) {
    int32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Copies the host's node over the block, which the instance then owns: the
// id and the list link are the instance's, whatever the host wrote there.
void take_node(Instance* instance, ModelNode* node, const void* data, int32_t id) {
    std::memcpy(node, data, sizeof(ModelNode));
    node->id = id;
    node->next = nullptr;
    instance->current_node = node;
}

// The outcome and mediator nodes keep one block each, made on first use.
int32_t take_model_node(Instance* instance, ModelNode** slot, const void* data, int32_t id) {
    if (!*slot) *slot = eng_pool_new<ModelNode>(instance->pool);
    if (!*slot) return 1;
    take_node(instance, *slot, data, id);
    return 0;
}

int32_t append_extra_node(Instance* instance, const void* data) {
    ModelNode** tail = &instance->extra_nodes;
    while (*tail) tail = &(*tail)->next;
    ModelNode* node = eng_pool_new<ModelNode>(instance->pool);
    if (!node) return 1;
    take_node(instance, node, data, instance->extra_node_count);
    *tail = node;
    ++instance->extra_node_count;
    return 0;
}

// -1 and -2 select the outcome and mediator nodes, a value of 1 or above the
// extra node with that id; 0, other negative values and ids that name no node
// leave the current node as it is.
void select_node(Instance* instance, int32_t selector) {
    ModelNode* chosen = nullptr;
    if (selector == kOutcomeNodeId) chosen = instance->outcome_node;
    else if (selector == kMediatorNodeId) chosen = instance->mediator_node;
    else if (selector >= 1)
        for (ModelNode* node = instance->extra_nodes; node && !chosen; node = node->next)
            if (node->id == selector) chosen = node;
    if (chosen) instance->current_node = chosen;
}

}  // namespace

extern "C" int32_t eng_set_input_item(InstanceHandle* handle, int32_t item, const void* data, int64_t size) {
    Instance* instance = eng_instance_of(handle);
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    if (static_cast<uint32_t>(item) > static_cast<uint32_t>(INPUT_ITEM_LAST)) return qx_status(QX_BAD_ARGUMENT);
    if (!data && item != INPUT_ALLOCATE_ROWS) return qx_status(QX_BAD_ARGUMENT);
    const int64_t expected = kItemSizes[item];
    if (expected != kNoFixedSize && size != expected) return -1;

    switch (item) {
    case INPUT_SELECT_NODE:
        select_node(instance, read_int32(data));
        return 0;
    case INPUT_OUTCOME_NODE: return take_model_node(instance, &instance->outcome_node, data, kOutcomeNodeId);
    case INPUT_MEDIATOR_NODE: return take_model_node(instance, &instance->mediator_node, data, kMediatorNodeId);
    case INPUT_EXTRA_NODE: return append_extra_node(instance, data);
    case INPUT_DATA_SUMMARY: {
        DataSummary summary;
        std::memcpy(&summary, data, sizeof summary);
        return eng_take_data_summary(instance, &summary);
    }
    case INPUT_DATA_DESCRIPTOR:
        std::memcpy(&instance->descriptor, data, sizeof(DataDescriptor));
        instance->descriptor_given = 1;
        return 0;
    case INPUT_BOOTSTRAP_OPTIONS:
        std::memcpy(&instance->params->bootstrap, data, sizeof(BootstrapOptions));
        return 0;
    case INPUT_EVALUATION_ROW: return eng_take_evaluation_row(instance, data, size);
    case INPUT_EVALUATION_COVARIATES: instance->evaluation_covariates = read_int32(data); return 0;
    case INPUT_EVALUATION_COUNT: instance->evaluation_count = read_int32(data); return 0;
    case INPUT_ALLOCATE_ROWS: return eng_allocate_evaluation_rows(instance);
    case INPUT_CURRENT_ROW: instance->current_row = read_int32(data); return 0;
    default: return qx_status(QX_BAD_ARGUMENT);
    }
}
