// Our host with the library's services handed over, plus fake sibling
// components and recorders for the host calls that instance creation makes.
// On teardown every host object the test made must be gone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/lifecycle.h"
#include "engine/run/entry.h"
#include "host/qxhost.h"
#include "qxvela/exports.h"

struct FakeComponent {
    QxComponent abi{};
    std::u16string name;
};

class LifecycleTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A journal of the host that the test reads back.
    QxJournal* make_sink();
    InstanceParams params(int32_t replicates = 0, int32_t seed = 0) const;
    std::vector<QxJournalEntry> sink_entries() const { return qxhost_journal_entries(sink); }

    QxHostConfig config;
    QxServices* services = nullptr;
    QxJournal* sink = nullptr;
    QxComponentAttachFn host_attach = nullptr;  // the host's own, replaced by the fake

    // Recorded host calls.
    std::vector<std::u16string> name_reads;
    std::vector<int32_t> transcoder_encodings;
    std::vector<std::u16string> attaches;
    int64_t live_components = 0;
    std::u16string refuse_component;  // attach of this name fails
    bool refuse_journal = false;      // qxJournalCreate of "qxvelaJournal" fails

    static LifecycleTest* current;
};
