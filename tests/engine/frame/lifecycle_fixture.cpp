/*
 * Routes each LifecycleTest's host calls through recorders that write into the running test, which
 * they reach through the static current pointer. SetUp saves each replaced host function in a
 * file-level pointer first, and the name-read, journal and transcoder recorders forward to the
 * saved one. Component attach is not forwarded: a fake makes FakeComponent objects and keeps a
 * live count. TearDown destroys the sink, then expects zero live components and zero host objects
 * in qxhost_counts before destroying the host.
 */
#include "lifecycle_fixture.h"

#include <cstring>

// Set in SetUp and cleared in TearDown; the free recorder functions have no other way to reach the
// test, so one fixture at a time can use them.
LifecycleTest* LifecycleTest::current = nullptr;

namespace {

QxNameValueGetFn g_name_get;
QxJournalCreateFn g_journal_create;
QxTranscoder* (*g_transcoder_create)(QxNls*, int32_t, uint64_t, QxJournal*);
QxTranscoder* (*g_transcoder_create_peer)(QxNls*, int32_t, uint64_t, QxJournal*);

int32_t recording_name_get(QxServices* s, const char16_t* name, int64_t length, int32_t type, void* buffer,
                           int64_t* size) {
    // The name is recorded by its given length rather than read up to a terminator.
    LifecycleTest::current->name_reads.emplace_back(name, static_cast<size_t>(length));
    return g_name_get(s, name, length, type, buffer, size);
}

QxJournal* recording_journal_create(QxServices* s, QxJournalAttrs* attrs, QxJournal* sink, const char* name) {
    // Only a journal named exactly "qxvelaJournal" is refused; every other journal, the test sink
    // included, is still made by the host.
    if (LifecycleTest::current->refuse_journal && name && std::strcmp(name, "qxvelaJournal") == 0) return nullptr;
    return g_journal_create(s, attrs, sink, name);
}

QxTranscoder* recording_transcoder(QxNls* nls, int32_t encoding, uint64_t x, QxJournal* sink) {
    LifecycleTest::current->transcoder_encodings.push_back(encoding);
    return g_transcoder_create(nls, encoding, x, sink);
}

QxTranscoder* recording_transcoder_peer(QxNls* nls, int32_t encoding, uint64_t x, QxJournal* sink) {
    LifecycleTest::current->transcoder_encodings.push_back(encoding);
    return g_transcoder_create_peer(nls, encoding, x, sink);
}

int32_t component_release(QxComponent* c) {
    --LifecycleTest::current->live_components;
    // abi is FakeComponent's first member, so the QxComponent pointer handed out is the
    // FakeComponent's own address and can be cast back for delete.
    delete reinterpret_cast<FakeComponent*>(c);
    return 0;
}

QxComponent* component_attach(QxServices*, const char16_t* name, int64_t length, uint64_t) {
    LifecycleTest* t = LifecycleTest::current;
    std::u16string n(name, static_cast<size_t>(length));
    t->attaches.push_back(n);
    // The refused name is already in attaches, so tests see the attempt even though no component
    // is made or counted.
    if (n == t->refuse_component) return nullptr;
    auto* c = new FakeComponent;
    c->abi.qxComponentRelease = component_release;
    c->name = n;
    ++t->live_components;
    return &c->abi;
}

}  // namespace

void LifecycleTest::SetUp() {
    current = this;
    services = qxhost_create(&config);
    qxextent(services);
    g_name_get = services->qxNameValueGet;
    services->qxNameValueGet = recording_name_get;
    g_journal_create = services->qxJournalCreate;
    services->qxJournalCreate = recording_journal_create;
    host_attach = services->qxComponentAttach;
    services->qxComponentAttach = component_attach;
    // Transcoder recorders go in only when the host has language services; without them the saved
    // pointers are not set.
    if (services->nls) {
        g_transcoder_create = services->nls->qxTranscoderCreate;
        g_transcoder_create_peer = services->nls->qxTranscoderCreatePeer;
        services->nls->qxTranscoderCreate = recording_transcoder;
        services->nls->qxTranscoderCreatePeer = recording_transcoder_peer;
    }
}

void LifecycleTest::TearDown() {
    // The sink is destroyed first so the journal count checked below can reach zero.
    if (sink) sink->qxJournalDestroy(sink);
    qxhost_set_thread_without_task(false);
    EXPECT_EQ(live_components, 0);
    QxHostCounts c = qxhost_counts(services);
    EXPECT_EQ(c.pools, 0);
    EXPECT_EQ(c.blocks, 0);
    EXPECT_EQ(c.journals, 0);
    EXPECT_EQ(c.events, 0);
    EXPECT_EQ(c.threads, 0);
    EXPECT_EQ(c.transcoders, 0);
    qxextent(nullptr);
    EXPECT_EQ(qxhost_destroy(services), 0);
    current = nullptr;
}

QxJournal* LifecycleTest::make_sink() {
    QxJournalAttrs attrs{};
    // Calls the saved host function directly, bypassing the recorder and its refuse_journal check.
    sink = g_journal_create(services, &attrs, nullptr, "test sink");
    return sink;
}

InstanceParams LifecycleTest::params(int32_t replicates, int32_t seed) const {
    InstanceParams p{};
    p.host_word = 0x1122334455667788ull;
    // Two workers: the creation-failure steps expect messages naming worker 1 or 2 "of 2".
    p.worker_threads = 2;
    p.bootstrap.replicates = replicates;
    p.bootstrap.seed = seed;
    return p;
}
