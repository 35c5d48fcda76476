// Opening the main record store and the data summary.
#include "engine/frame/data_intake.h"

#include <cstring>

#include "engine/frame/input_items.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "platform/pool_memory.h"
#include "platform/services.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kStoreComponent[] = u"qxdor";
constexpr int64_t kStoreComponentUnits = 5;

int32_t records_unavailable(Instance* instance) {
    eng_write_message(instance, QX_SEV_ERROR, QX_RECORDS_UNAVAILABLE);
    return 1;
}

bool store_component_attached(Instance* instance) {
    if (instance->store_component) return true;
    QxServices* services = eng_services_of(instance);
    if (services && services->qxComponentAttach)
        instance->store_component = services->qxComponentAttach(services, kStoreComponent, kStoreComponentUnits, 0);
    return instance->store_component != nullptr;
}

// A layout the main store can be made for: rows of at least one value and a
// capacity that is not negative.
bool layout_usable(const DataDescriptor* descriptor) {
    return descriptor->values_per_row > 0 && descriptor->rows >= 0;
}

// Makes the store, its row buffer and its open handle into the zero-filled
// record. Whatever could not be had stays empty.
void make_main_store(Instance* instance, DataStore* data, const DataDescriptor* layout) {
    QxComponent* component = instance->store_component;
    data->store = component->qxStoreCreate ? component->qxStoreCreate(component, 0) : nullptr;
    data->row_bytes = int64_t{layout->values_per_row} * static_cast<int64_t>(sizeof(double));
    data->row_buffer = eng_pool_new<double>(instance->pool, static_cast<uint64_t>(layout->values_per_row));
    QxStoreMethods* methods = data->store ? data->store->methods : nullptr;
    if (!methods || !methods->qxStoreOpen) return;
    QxStoreSpec spec{};
    spec.row_bytes = data->row_bytes;
    spec.capacity_rows = layout->rows;
    spec.one = 1;
    data->handle = methods->qxStoreOpen(data->store, &spec);
}

// A new main store starts a new data set: the sums and counts of rows
// loaded before a reset must not mix with the new rows.
void start_new_data(Instance* instance) {
    instance->sum_f = 0.0;
    instance->sum_fy = 0.0;
    instance->sum_fyy = 0.0;
    instance->sum_fm = 0.0;
    instance->sum_fmm = 0.0;
    instance->row_count = 0;
    instance->row_counter = 0;
    instance->total_frequency = 0.0;
    instance->sums_overflow = {ENG_SUMS_NONE, 0};
    instance->infinite_response = {ENG_RESPONSE_NONE, 0, 0.0};
    instance->unusable_frequency = {0, 0, 0.0};
    instance->response_exponents = ResponseExponents{};
    instance->weight_exponents = WeightExponents{};
}

}  // namespace

int32_t eng_take_data_summary(Instance* instance, const DataSummary* summary) {
    instance->row_count = summary->rows;
    instance->row_counter = summary->row_counter;
    // Without a frequency column every row counts once.
    instance->total_frequency =
        instance->descriptor.frequency < 0 ? static_cast<double>(summary->rows) : summary->total_frequency;
    instance->summary_kept24 = summary->kept24;
    instance->summary_kept48 = summary->kept48;
    instance->first_stratum_frequency = summary->first_stratum_frequency;
    instance->largest_tie_group = summary->largest_tie_group;
    return eng_check_data_window(instance);
}

extern "C" int32_t eng_begin_data(InstanceHandle* handle, const DataDescriptor* descriptor) {
    Instance* instance = eng_instance_of(handle);
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    if (!instance->data_store) {
        // The store is made for this layout: without one in the call, the
        // descriptor handed over as an item serves.
        if (!descriptor && !instance->descriptor_given) return qx_status(QX_BAD_ARGUMENT);
        if (!layout_usable(descriptor ? descriptor : &instance->descriptor)) return qx_status(QX_BAD_ARGUMENT);
    }
    if (descriptor) {
        std::memcpy(&instance->descriptor, descriptor, sizeof(DataDescriptor));
        instance->descriptor_given = 1;
    }
    if (!store_component_attached(instance)) return records_unavailable(instance);
    // A second call before a reset changes only the descriptor.
    if (instance->data_store) return 0;

    DataStore* data = eng_pool_new<DataStore>(instance->pool);
    if (!data) return 1;
    instance->data_store = data;
    start_new_data(instance);
    make_main_store(instance, data, &instance->descriptor);
    // An incomplete record stays until a reset, so rows are refused and the
    // run does not start.
    if (!data->store || !data->row_buffer || !data->handle) return records_unavailable(instance);
    return 0;
}

extern "C" int32_t eng_end_data(InstanceHandle* handle) {
    Instance* instance = eng_instance_of(handle);
    if (!instance) return qx_status(QX_BAD_ARGUMENT);
    return eng_check_data_window(instance);
}
