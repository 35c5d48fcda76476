// Instance creation and teardown with the host's own sibling components and
// a real record store as the main store.
#include "engine/records/data_store.h"
#include "host/components.h"
#include "lifecycle_fixture.h"
#include "qxvela/codes.h"

namespace {

// Routes component attachment through the host's attach, so an instance gets real optimizer and
// store components. The live count is reset on both sides of each test, and teardown requires
// every component released.
class HostComponentsTest : public LifecycleTest {
public:
    void SetUp() override {
        LifecycleTest::SetUp();
        qxhost_components_reset();
        services->qxComponentAttach = host_attach;
    }
    void TearDown() override {
        EXPECT_EQ(qxhost_components_live(), 0);
        qxhost_components_reset();
        LifecycleTest::TearDown();
    }
};

TEST_F(HostComponentsTest, InstanceHoldsBothComponentsUntilDestroyed) {
    const InstanceParams p = params();
    InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(handle, nullptr);
    // One live component for the optimizer and one for the store.
    EXPECT_EQ(qxhost_components_live(), 2);
    EXPECT_NE(handle->instance->optimizer_component->qxOptimizerCreate, nullptr);
    EXPECT_NE(handle->instance->store_component->qxStoreCreate, nullptr);
    EXPECT_EQ(eng_destroy_instance(&handle), 0);
}

TEST_F(HostComponentsTest, RefusedComponentFailsCreationAndReleasesTheOther) {
    // Each of the two names is refused in turn. Creation must fail, leave no component live, and
    // journal an error whose text is the catalogue text for QX_COMPONENT_UNAVAILABLE.
    for (const char* name : {"qxpalu", "qxdor"}) {
        SCOPED_TRACE(name);
        // A fresh sink each round, destroyed at its end, so the search below sees only this
        // round's entries.
        make_sink();
        qxhost_components_refuse(name, true);
        const InstanceParams p = params();
        EXPECT_EQ(eng_create_instance(nullptr, &p, sink), nullptr);
        // The refusal is lifted before the next round, so each round refuses exactly one
        // component.
        qxhost_components_refuse(name, false);
        EXPECT_EQ(qxhost_components_live(), 0);
        const std::string text = qxhost_utf8(qxhost_catalogue_text(QX_COMPONENT_UNAVAILABLE));
        bool reported = false;
        for (const QxJournalEntry& e : sink_entries()) reported |= e.severity == QX_SEV_ERROR && e.text == text;
        EXPECT_TRUE(reported);
        sink->qxJournalDestroy(sink);
        sink = nullptr;
    }
}

// An open main store goes with reset, and again with destroy.
TEST_F(HostComponentsTest, OpenMainStoreIsReleasedByResetAndDestroy) {
    const InstanceParams p = params();
    InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(handle, nullptr);
    Instance* instance = handle->instance;
    // Round 0 opens a store and resets the instance. Round 1 opens another on the same instance
    // and leaves it for destroy; the teardown's zero live count shows both were released.
    for (int round = 0; round < 2; ++round) {
        QxComponent* c = instance->store_component;
        auto* data = static_cast<DataStore*>(instance->pool->qxPoolAlloc(instance->pool, sizeof(DataStore), QX_ALLOC_ZERO));
        data->store = c->qxStoreCreate(c, 0);
        ASSERT_NE(data->store, nullptr);
        QxStoreSpec spec{};
        // 16 bytes per row holds the two doubles appended below; one appended row gives the open
        // store content to release.
        spec.row_bytes = 16;
        spec.capacity_rows = 4;
        spec.one = 1;
        data->handle = data->store->methods->qxStoreOpen(data->store, &spec);
        ASSERT_NE(data->handle, nullptr);
        const double row[2] = {1.0, 2.0};
        EXPECT_EQ(data->store->methods->qxStoreAppend(data->store, data->handle, row), 0);
        instance->data_store = data;
        if (round == 0) {
            EXPECT_EQ(eng_reset_instance(handle), 0);
            // Reset clears the pointer, so round 1 installs its store on a clean slot.
            EXPECT_EQ(instance->data_store, nullptr);
        }
    }
    EXPECT_EQ(eng_destroy_instance(&handle), 0);
}

}  // namespace
