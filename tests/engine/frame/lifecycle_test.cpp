// The factory, instance creation with fault injection at every step, destroy
// and reset, against our host with fake sibling components.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/thread_count.h"
#include "engine/records/data_store.h"
#include "lifecycle_fixture.h"
#include "qxvela/codes.h"

namespace {

// The message went out by code, or as its catalogue text behind a severity
// prefix.
bool has_message(const std::vector<QxJournalEntry>& entries, uint32_t code, int32_t severity) {
    const std::string text = qxhost_utf8(qxhost_catalogue_text(code));
    for (const QxJournalEntry& e : entries) {
        if (e.severity != severity) continue;
        if (e.kind == QxJournalEntryKind::code && e.code == code) return true;
        if (e.kind == QxJournalEntryKind::print && e.text == text) return true;
    }
    return false;
}

// A thread on its way out is still listed for a while: the count waits for
// it to leave instead of taking the list at once.
TEST(ThreadCount, WaitsForAThreadOnItsWayOut) {
    // One thread first: a runtime may keep a thread of its own from the
    // first thread creation on (ThreadSanitizer's background thread does).
    // The count after it is taken once that thread has left the list, or
    // half a second on, when it had left already.
    std::thread([] {}).join();
    const int64_t before = os_thread_count_settled(os_thread_count() - 1, 0.5);
    std::atomic<bool> started{false};
    std::thread leaving([&started] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    leaving.detach();
    while (!started) std::this_thread::yield();
    EXPECT_EQ(os_thread_count_settled(before), before);
}

TEST_F(LifecycleTest, FactoryFillsItsObjectAndReportsVersions) {
    ExtensionObject* object = qxvela(services, make_sink());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->zero0[0] | object->zero0[1] | object->zero0[2] | object->zero5 | object->zero7[0] |
                  object->zero7[1],
              0u);
    ASSERT_NE(object->pool, nullptr);
    EXPECT_EQ(object->create_instance, &eng_create_instance);
    int64_t a = -1, b = -1, c = -1;
    EXPECT_EQ(object->get_version(object, &a, &b, &c), 0);
    EXPECT_EQ(a * 100 + b * 10 + c, 711);
    EXPECT_EQ(object->get_version_2(object, &a, &b, &c), 0);
    EXPECT_EQ(a * 100 + b * 10 + c, 100);
    EXPECT_EQ(object->destroy(object), 0);
    EXPECT_TRUE(sink_entries().empty());
}

TEST_F(LifecycleTest, FactoryWithoutServicesOrMemoryGivesNone) {
    EXPECT_EQ(qxvela(nullptr, nullptr), nullptr);
    qxhost_fail_pool(services, "qxvela extension pool");
    EXPECT_EQ(qxvela(services, make_sink()), nullptr);
    qxhost_fail_pool(services, nullptr);
    EXPECT_TRUE(has_message(sink_entries(), QX_OUT_OF_MEMORY, QX_SEV_ERROR));
    ExtensionObject* object = qxvela(services, nullptr);
    ASSERT_NE(object, nullptr);
    object->destroy(object);
}

TEST_F(LifecycleTest, CreatedInstanceHoldsWhatItMade) {
    const InstanceParams p = params();
    InstanceHandle* handle = eng_create_instance(nullptr, &p, make_sink());
    ASSERT_NE(handle, nullptr);
    Instance* instance = handle->instance;
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(handle->journal, instance->journal);
    EXPECT_STREQ(qxhost_journal_name(instance->journal), "qxvelaJournal");
    EXPECT_NE(handle->methods->destroy, nullptr);
    EXPECT_NE(handle->methods->reset, nullptr);
    EXPECT_EQ(handle->methods->run, handle->methods->run_alt);
    EXPECT_EQ(instance->services, services);
    ASSERT_NE(handle->callbacks, nullptr);
    const RunCallbacks empty{};
    EXPECT_EQ(std::memcmp(handle->callbacks, &empty, sizeof empty), 0);
    EXPECT_NE(handle->compute, nullptr);
    EXPECT_EQ(handle->params_head, p.host_word);
    ASSERT_NE(instance->params, nullptr);
    EXPECT_EQ(std::memcmp(instance->params, &p, sizeof p), 0);
    EXPECT_NE(instance->locale, nullptr);
    EXPECT_NE(instance->transcoder, nullptr);
    EXPECT_NE(instance->peer_transcoder, nullptr);
    EXPECT_EQ(attaches, (std::vector<std::u16string>{u"qxpalu", u"qxdor"}));
    EXPECT_EQ(live_components, 2);
    EXPECT_EQ(instance->bootstrap, nullptr);
    EXPECT_EQ(instance->max_severity, 0);
    EXPECT_EQ(eng_destroy_instance(&handle), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(eng_destroy_instance(&handle), 0);  // an empty variable
    EXPECT_EQ(eng_destroy_instance(nullptr), 0);
}

struct ModeCase {
    int32_t mode;
    bool thread_task;
    int64_t session_encoding;  // < 0: option absent
    uint8_t prefix;
    size_t reads;
    std::vector<int32_t> encodings;
};

TEST_F(LifecycleTest, PrefixModeDecidesOptionReadAndEncoding) {
    const ModeCase cases[] = {
        {0, true, 28, 1, 1, {28, 28}},
        {0, true, -1, 1, 1, {}},
        {1, true, 28, 0, 0, {29, 29}},
        {0, false, 28, 0, 0, {29, 29}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " task " << c.thread_task);
        services->mode = c.mode;
        if (c.session_encoding >= 0) {
            qxhost_set_int64(services, u"QXLOC.RDX_SESSION_CEI", c.session_encoding);
        } else {
            qxhost_remove_name(services, u"QXLOC.RDX_SESSION_CEI");
        }
        qxhost_set_thread_without_task(!c.thread_task);
        name_reads.clear();
        transcoder_encodings.clear();
        const InstanceParams p = params();
        InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
        qxhost_set_thread_without_task(false);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle->instance->prefix_messages, c.prefix);
        // The worker threads read the processor count as well.
        const auto encoding_reads = std::count(name_reads.begin(), name_reads.end(), u"QXLOC.RDX_SESSION_CEI");
        EXPECT_EQ(static_cast<size_t>(encoding_reads), static_cast<size_t>(c.reads));
        if (c.reads) {
            EXPECT_EQ(name_reads[0], u"QXLOC.RDX_SESSION_CEI");
        }
        EXPECT_EQ(transcoder_encodings, c.encodings);
        EXPECT_EQ(handle->instance->transcoder != nullptr, !c.encodings.empty());
        eng_destroy_instance(&handle);
    }
}

TEST_F(LifecycleTest, WithoutLanguageServicesNoLocaleOrTranscoders) {
    QxNls* nls = services->nls;
    services->nls = nullptr;
    const InstanceParams p = params();
    InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
    services->nls = nls;
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->instance->locale, nullptr);
    EXPECT_EQ(handle->instance->transcoder, nullptr);
    EXPECT_EQ(handle->instance->peer_transcoder, nullptr);
    EXPECT_NE(handle->instance->journal, nullptr);
    EXPECT_EQ(eng_destroy_instance(&handle), 0);
}

TEST_F(LifecycleTest, MissingParamsOrServicesCreateNothing) {
    EXPECT_EQ(eng_create_instance(nullptr, nullptr, nullptr), nullptr);
    const InstanceParams p = params();
    qxextent(nullptr);
    EXPECT_EQ(eng_create_instance(nullptr, &p, nullptr), nullptr);
    qxextent(services);
    EXPECT_TRUE(attaches.empty());
}

// Every step of creation that can fail: the host gets no handle, the sink
// the documented message (and, for a worker, a line naming it and what the
// host could not make of it), and nothing the instance made stays alive.
TEST_F(LifecycleTest, FailureAtEveryStepLeavesNothingBehind) {
    struct Step {
        const char* what;
        int64_t allocation;        // k-th pool allocation fails (0: none)
        bool journal;              // the instance journal cannot be made
        const char16_t* component; // this component cannot be attached
        uint32_t message;          // expected in the sink at severity 4 (0: none)
        int64_t thread = 0;        // k-th thread creation fails (0: none)
        int64_t post = 0;          // k-th event post fails (0: none)
        const char* line = nullptr;  // the plain line that follows the message
    };
    const Step steps[] = {
        {"handle", 1, false, u"", 0},
        {"methods", 2, false, u"", 0},
        {"compute table", 3, false, u"", 0},
        {"instance", 4, false, u"", 0},
        {"journal", 0, true, u"", 0},
        {"parameter copy", 5, false, u"", QX_OUT_OF_MEMORY},
        {"callback block", 6, false, u"", QX_OUT_OF_MEMORY},
        {"qxpalu", 0, false, u"qxpalu", QX_COMPONENT_UNAVAILABLE},
        {"qxdor", 0, false, u"qxdor", QX_COMPONENT_UNAVAILABLE},
        {"second worker's thread", 0, false, u"", QX_COMPONENT_UNAVAILABLE, 2, 0,
         "Worker 2 of 2 could not be started: the host could not create its thread."},
        {"first worker's start", 0, false, u"", QX_COMPONENT_UNAVAILABLE, 0, 1,
         "Worker 1 of 2 could not be started: the host refused the post of its start."},
    };
    qxhost_set_int64(services, u"host.cpucount", 2);
    make_sink();
    // One whole instance first: a runtime may keep a thread of its own from
    // the first thread creation on (ThreadSanitizer's background thread
    // does), and the worker steps are the first to create one.
    {
        const InstanceParams p = params();
        InstanceHandle* first = eng_create_instance(nullptr, &p, nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->methods->destroy(&first), 0);
    }
    const int64_t threads = os_thread_count();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        qxhost_journal_clear(sink);
        refuse_journal = s.journal;
        refuse_component = s.component;
        qxhost_fail_allocation(services, s.allocation);
        qxhost_fail_thread_create(services, s.thread);
        qxhost_fail_event_post(services, s.post);
        const InstanceParams p = params();
        InstanceHandle* handle = eng_create_instance(nullptr, &p, sink);
        qxhost_fail_allocation(services, 0);
        qxhost_fail_thread_create(services, 0);
        qxhost_fail_event_post(services, 0);
        EXPECT_EQ(handle, nullptr);
        const std::vector<QxJournalEntry> entries = sink_entries();
        if (s.message) {
            EXPECT_TRUE(has_message(entries, s.message, QX_SEV_ERROR));
        } else {
            EXPECT_TRUE(entries.empty());
        }
        if (s.line) {
            ASSERT_FALSE(entries.empty());
            EXPECT_EQ(entries.back().text, s.line);
        }
        const QxHostCounts c = qxhost_counts(services);
        EXPECT_EQ(c.pools, 0);
        EXPECT_EQ(c.blocks, 0);
        EXPECT_EQ(c.journals, 1);  // the sink
        EXPECT_EQ(c.transcoders, 0);
        EXPECT_EQ(live_components, 0);
        EXPECT_EQ(os_thread_count_settled(threads), threads);
    }
    refuse_journal = false;
    refuse_component.clear();
}

TEST_F(LifecycleTest, TwoHundredCyclesReturnToBaseline) {
    const InstanceParams p = params();
    // One cycle first: a runtime may keep a thread of its own from the first
    // thread creation on (ThreadSanitizer's background thread does).
    InstanceHandle* first = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->methods->destroy(&first), 0);
    const int64_t threads = os_thread_count();
    const int64_t running = qxhost_running_threads();
    for (int i = 0; i < 200; ++i) {
        InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(handle->methods->destroy(&handle), 0);
    }
    EXPECT_EQ(os_thread_count_settled(threads), threads);
    EXPECT_EQ(qxhost_running_threads(), running);
    const QxHostCounts c = qxhost_counts(services);
    EXPECT_EQ(c.blocks, 0);
    EXPECT_EQ(c.pools, 0);
}

// A record store that logs the order of its operations.
struct LoggingStore {
    QxStore abi{};
    QxStoreMethods methods{};
    std::vector<std::string>* log;
};

std::vector<std::string> g_store_log;

int32_t store_close(QxStore*, QxStoreHandle handle) {
    g_store_log.push_back(handle ? "close" : "close(null)");
    return 0;
}

int32_t store_destroy(QxStore** variable) {
    g_store_log.push_back("destroy");
    delete reinterpret_cast<LoggingStore*>(*variable);
    *variable = nullptr;
    return 0;
}

DataStore* attach_logging_store(Instance* instance) {
    auto* store = new LoggingStore;
    store->methods.qxStoreClose = store_close;
    store->methods.qxStoreDestroy = store_destroy;
    store->abi.methods = &store->methods;
    auto* data = static_cast<DataStore*>(instance->pool->qxPoolAlloc(instance->pool, sizeof(DataStore), QX_ALLOC_ZERO));
    data->store = &store->abi;
    data->handle = reinterpret_cast<QxStoreHandle>(0x1);
    data->row_buffer = static_cast<double*>(instance->pool->qxPoolAlloc(instance->pool, 64, QX_ALLOC_ZERO));
    instance->data_store = data;
    return data;
}

TEST_F(LifecycleTest, ResetAndDestroyCloseTheMainStoreBeforeDestroyingIt) {
    const InstanceParams p = params();
    InstanceHandle* handle = eng_create_instance(nullptr, &p, nullptr);
    ASSERT_NE(handle, nullptr);
    Instance* instance = handle->instance;
    const int64_t blocks = qxhost_pool_live_blocks(instance->pool);
    instance->max_severity = 3;
    instance->sum_f = 12.5;

    g_store_log.clear();
    attach_logging_store(instance);
    EXPECT_EQ(handle->methods->reset(handle), 0);
    EXPECT_EQ(g_store_log, (std::vector<std::string>{"close", "destroy"}));
    EXPECT_EQ(instance->data_store, nullptr);
    EXPECT_EQ(qxhost_pool_live_blocks(instance->pool), blocks);
    EXPECT_EQ(instance->max_severity, 3);  // reset keeps the rest
    EXPECT_EQ(instance->sum_f, 12.5);
    EXPECT_NE(instance->params, nullptr);
    EXPECT_EQ(live_components, 2);

    g_store_log.clear();
    attach_logging_store(instance);
    EXPECT_EQ(handle->methods->destroy(&handle), 0);
    EXPECT_EQ(g_store_log, (std::vector<std::string>{"close", "destroy"}));
}

TEST_F(LifecycleTest, MethodsRefuseMissingHandleOrInstance) {
    EXPECT_EQ(eng_reset_instance(nullptr), qx_status(QX_BAD_ARGUMENT));
    InstanceHandle empty{};
    EXPECT_EQ(eng_reset_instance(&empty), qx_status(QX_BAD_ARGUMENT));
    InstanceHandle* variable = &empty;
    EXPECT_EQ(eng_destroy_instance(&variable), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(variable, nullptr);
}

}  // namespace
