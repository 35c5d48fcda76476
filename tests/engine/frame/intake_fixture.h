// An instance with the host's own record stores behind it, for the input
// items, the data intake and the result items. The store settings in force
// when the instance is made are the ones its main store gets.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/data_intake.h"
#include "engine/frame/input_items.h"
#include "engine/frame/result_items.h"
#include "engine/records/data_store.h"
#include "engine/records/instance.h"
#include "host/components.h"
#include "lifecycle_fixture.h"
#include "qxvela/codes.h"

class IntakeTest : public LifecycleTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Makes the instance (handle, instance) with these store settings.
    void make_instance(const QxhostStoreConfig& store = QxhostStoreConfig{});

    template <class T>
    int32_t set_item(int32_t item, const T& value) {
        return handle->methods->set_input_item(handle, item, &value, static_cast<int64_t>(sizeof value));
    }
    int32_t begin(const DataDescriptor* descriptor) { return handle->methods->begin_data(handle, descriptor); }
    int32_t add(const std::vector<double>& row) { return handle->methods->add_row(handle, row.data()); }
    int32_t end() { return handle->methods->end_data(handle); }
    int32_t get_item(int32_t item, void* buffer, int64_t* size) {
        return handle->methods->get_result_item(handle, item, buffer, size);
    }
    // The item's size by a size query.
    int64_t item_size(int32_t item);
    // The item's bytes by the two-call protocol; empty when the fetch fails.
    std::vector<uint8_t> fetch(int32_t item);

    // Counts the main store's flushes from now on.
    void count_flushes();
    static int64_t flushes;

    InstanceHandle* handle = nullptr;
    Instance* instance = nullptr;
};

// A row layout: rows and values per row, the outcome response, the mediator
// column and the frequency column (negative: none); the other columns point
// at column 0.
DataDescriptor intake_layout(int32_t rows, int32_t values, int32_t outcome, int32_t mediator, int32_t frequency);
