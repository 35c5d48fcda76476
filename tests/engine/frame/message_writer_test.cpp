// The instance's message writer: prefixed text or message by code, the
// instance buffer and the pool block for long texts, and the severity kept.
#include <string>

#include "common/fake_services.h"
#include "engine/records/message_writer.h"
#include "lifecycle_fixture.h"
#include "qxvela/codes.h"

namespace {

// Fixture that creates a real instance with the fixture's params and sink, keeping both the handle
// and its instance so tests can read and set the journal, pool, message buffer and severity fields
// directly.
class MessageWriterTest : public LifecycleTest {
public:
    void SetUp() override {
        LifecycleTest::SetUp();
        const InstanceParams p = params();
        handle = eng_create_instance(nullptr, &p, make_sink());
        ASSERT_NE(handle, nullptr);
        instance = handle->instance;
    }
    void TearDown() override {
        if (handle) {
            // Several tests point instance->journal at a local FakeJournal or at null, so the
            // handle's own journal is put back first; destruction then sees the handle's journal
            // and not a fake that has left scope.
            instance->journal = handle->journal;
            eng_destroy_instance(&handle);
        }
        LifecycleTest::TearDown();
    }
    InstanceHandle* handle = nullptr;
    Instance* instance = nullptr;
};

TEST_F(MessageWriterTest, PrefixedSeveritiesPrintTextOthersGoByCode) {
    // The case table below relies on prefixing being on in the instance that params() describes.
    ASSERT_EQ(instance->prefix_messages, 1);
    struct Case {
        int32_t severity;
        bool printed;
    };
    // Severities 2 to 4 are printed as the catalogue text at QX_SEV_PLAIN, with the severity kept
    // in the entry; 0, 1 and 5 are written by code, with the severity as the entry's level.
    const Case cases[] = {{2, true}, {3, true}, {4, true}, {0, false}, {1, false}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.severity);
        // Clearing before each case lets every case expect exactly one journal entry.
        qxhost_journal_clear(instance->journal);
        EXPECT_EQ(eng_write_message(instance, c.severity, QX_RECORDS_UNAVAILABLE), 0);
        const std::vector<QxJournalEntry> entries = qxhost_journal_entries(instance->journal);
        ASSERT_EQ(entries.size(), 1u);
        if (c.printed) {
            EXPECT_EQ(entries[0].kind, QxJournalEntryKind::print);
            EXPECT_EQ(entries[0].level, QX_SEV_PLAIN);
            EXPECT_EQ(entries[0].severity, c.severity);
            EXPECT_EQ(entries[0].text, qxhost_utf8(qxhost_catalogue_text(QX_RECORDS_UNAVAILABLE)));
        } else {
            EXPECT_EQ(entries[0].kind, QxJournalEntryKind::code);
            EXPECT_EQ(entries[0].code, static_cast<uint32_t>(QX_RECORDS_UNAVAILABLE));
            EXPECT_EQ(entries[0].level, c.severity);
        }
    }
    // max_severity keeps the highest severity written across all six cases, here 5.
    EXPECT_EQ(instance->max_severity, 5);
}

TEST_F(MessageWriterTest, EmptyTextWritesNothingAndKeepsSeverity) {
    qxhost_journal_clear(instance->journal);
    // The empty-text code writes no entry, and max_severity stays 0, so a message that writes
    // nothing does not raise the kept severity.
    EXPECT_EQ(eng_write_message(instance, QX_SEV_ERROR, QXHOST_CODE_EMPTY_TEXT), 0);
    EXPECT_TRUE(qxhost_journal_entries(instance->journal).empty());
    EXPECT_EQ(instance->max_severity, 0);
}

TEST_F(MessageWriterTest, ByCodeWhenPrefixingIsOff) {
    // With prefixing off, even a warning, which the table above prints as text, goes to the
    // journal by code.
    instance->prefix_messages = 0;
    qxhost_journal_clear(instance->journal);
    EXPECT_EQ(eng_write_message(instance, QX_SEV_WARNING, QX_NOT_FOUND), 0);
    const std::vector<QxJournalEntry> entries = qxhost_journal_entries(instance->journal);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, QxJournalEntryKind::code);
    EXPECT_EQ(entries[0].code, static_cast<uint32_t>(QX_NOT_FOUND));
    EXPECT_EQ(instance->max_severity, QX_SEV_WARNING);
}

TEST_F(MessageWriterTest, NoInstanceOrJournalDoesNothing) {
    // Both a null instance and an instance without a journal return 0, and the kept severity is
    // not raised.
    EXPECT_EQ(eng_write_message(nullptr, QX_SEV_ERROR, QX_FAILED), 0);
    instance->journal = nullptr;
    EXPECT_EQ(eng_write_message(instance, QX_SEV_ERROR, QX_FAILED), 0);
    EXPECT_EQ(instance->max_severity, 0);
}

// 3 prefix units + text + terminator: 1024 units fit the instance buffer,
// 1025 need a pool block, which is freed again after printing.
TEST_F(MessageWriterTest, LongTextsUseAPoolBlockAndFreeIt) {
    FakeJournal journal;
    journal.append_first_int = true;
    instance->journal = &journal.abi;
    const int64_t blocks = qxhost_pool_live_blocks(instance->pool);
    // text_units counts the two units of "42" that the argument adds; 1020 text units plus 3
    // prefix units plus 1 terminator is 1024 and fits, while 1021 gives 1025 and needs a block.
    for (int64_t text_units : {2, 1020, 1021, 5000}) {
        SCOPED_TRACE(text_units);
        journal.calls.clear();
        // The fake's text is text_units − 2 x characters; with the argument 42 appended, the
        // length it reports is text_units.
        journal.text = std::u16string(static_cast<size_t>(text_units - 2), u'x');  // + "42"
        EXPECT_EQ(eng_write_message(instance, QX_SEV_WARNING, 0x913FD001u, 42), 0);
        // The writer asks for the length with a null buffer and zero capacity, fetches into a
        // buffer of length + 1, and then prints.
        ASSERT_EQ(journal.calls.size(), 3u);
        EXPECT_EQ(journal.calls[0].op, "get_text");
        EXPECT_EQ(journal.calls[0].buffer, nullptr);
        EXPECT_EQ(journal.calls[0].capacity, 0);
        EXPECT_EQ(journal.calls[1].op, "get_text");
        EXPECT_EQ(journal.calls[1].capacity, text_units + 1);
        // When the instance buffer is used, the text lands just after the three prefix units.
        const bool in_instance = journal.calls[1].buffer == instance->message_buffer + 3;
        EXPECT_EQ(in_instance, text_units <= 1020);
        EXPECT_EQ(journal.calls[2].op, "print");
        EXPECT_EQ(journal.calls[2].format, u"%.*s");
        // The precision argument of "%.*s" is the prefix plus the text, for example 3 + 5000 =
        // 5003, so the terminator is never printed.
        EXPECT_EQ(journal.calls[2].first_int, 3 + text_units);
        EXPECT_EQ(journal.calls[2].printed, u"%2z" + journal.text + u"42");
        // The live block count is back to its starting value even after the 5000-unit case, so the
        // pool block is released after printing.
        EXPECT_EQ(qxhost_pool_live_blocks(instance->pool), blocks);
    }
}

TEST_F(MessageWriterTest, RefusedBlockGivesOutOfMemoryAndKeepsSeverity) {
    FakeJournal journal;
    journal.text = std::u16string(2000, u'y');
    instance->journal = &journal.abi;
    // The 2000-unit text cannot fit the instance buffer, so it needs the pool block that the host
    // is made to refuse here.
    qxhost_fail_allocation(services, 1);
    // The refusal comes back as the out-of-memory status; the severity is not kept and the text is
    // never fetched.
    EXPECT_EQ(eng_write_message(instance, QX_SEV_ERROR, QX_FAILED), qx_status(QX_OUT_OF_MEMORY));
    qxhost_fail_allocation(services, 0);
    EXPECT_EQ(instance->max_severity, 0);
    ASSERT_EQ(journal.calls.size(), 1u);  // only the length was asked
}

TEST_F(MessageWriterTest, TextFailureIsReturnedWithoutPrinting) {
    FakeJournal journal;
    // A status from the text fetch is passed back unchanged and nothing is printed, but unlike a
    // refused block the severity is already kept by then.
    journal.get_text_status = 0x55;
    instance->journal = &journal.abi;
    EXPECT_EQ(eng_write_message(instance, QX_SEV_NOTE, QX_FAILED), 0x55);
    ASSERT_EQ(journal.calls.size(), 2u);
    EXPECT_EQ(journal.calls[1].op, "get_text");
    EXPECT_EQ(instance->max_severity, QX_SEV_NOTE);
}

}  // namespace
