/*
 * Sets up and tears down an instance backed by the host's components, reads result items with a
 * size query followed by a fetch, and builds row layouts. count_flushes swaps the main store's
 * flush for a wrapper that counts calls and forwards to the saved original; it needs an open data
 * store.
 */
#include "intake_fixture.h"

#include <gtest/gtest.h>

int64_t IntakeTest::flushes = 0;

namespace {

// Holds the one original flush that the wrapper forwards to; count_flushes sets it before the
// wrapper can run.
int32_t (*g_flush)(QxStore*, QxStoreHandle) = nullptr;

int32_t counting_flush(QxStore* store, QxStoreHandle h) {
    ++IntakeTest::flushes;
    return g_flush(store, h);
}

}  // namespace

void IntakeTest::SetUp() {
    LifecycleTest::SetUp();
    qxhost_components_reset();
    services->qxComponentAttach = host_attach;
    flushes = 0;
}

void IntakeTest::TearDown() {
    // Destroys any instance a test left behind, so the zero live-component check that follows can
    // hold.
    if (handle) {
        EXPECT_EQ(eng_destroy_instance(&handle), 0);
    }
    EXPECT_EQ(qxhost_components_live(), 0);
    qxhost_components_reset();
    LifecycleTest::TearDown();
}

void IntakeTest::make_instance(const QxhostStoreConfig& store) {
    qxhost_components_set_store_config(store);
    const InstanceParams p = params();
    handle = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(handle, nullptr);
    instance = handle->instance;
}

int64_t IntakeTest::item_size(int32_t item) {
    int64_t size = 0;
    EXPECT_EQ(get_item(item, nullptr, &size), 0);
    return size;
}

std::vector<uint8_t> IntakeTest::fetch(int32_t item) {
    int64_t size = item_size(item);
    // A zero or negative size returns empty without the second call.
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (get_item(item, bytes.data(), &size) != 0) return {};
    return bytes;
}

void IntakeTest::count_flushes() {
    ASSERT_NE(instance->data_store, nullptr);
    QxStoreMethods* methods = instance->data_store->store->methods;
    g_flush = methods->qxStoreFlush;
    methods->qxStoreFlush = counting_flush;
    flushes = 0;
}

DataDescriptor intake_layout(int32_t rows, int32_t values, int32_t outcome, int32_t mediator, int32_t frequency) {
    DataDescriptor d{};
    d.rows = rows;
    d.values_per_row = values;
    d.outcome_response = outcome;
    d.mediator_column = mediator;
    d.frequency = frequency;
    // Negative marks these four columns as absent. Fields not set here stay zero from
    // value-initialisation.
    d.weight = -1;
    d.censoring = -1;
    d.interaction = -1;
    d.upper_bound = -1;
    return d;
}
