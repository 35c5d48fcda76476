// Journals: catalogue messages by code, printed lines with severity markers,
// text queries, formatting, and forwarding to a sink.
#include <gtest/gtest.h>

#include <cstdarg>

#include "host/qxhost.h"
#include "host_fixture.h"

namespace {

// Each host call takes a va_list, as the library's wrappers hand it on.
int32_t write_code(QxJournal* j, int32_t severity, uint32_t code, ...) {
    va_list ap;
    va_start(ap, code);
    int32_t rc = j->qxJournalWriteCode(j, severity, code, ap);
    va_end(ap);
    return rc;
}

// The length counts UTF-16 units of the format to read, with 0 used for the whole terminated
// format; the level is recorded with the entry.
int32_t print(QxJournal* j, int32_t level, const char16_t* format, int64_t length, ...) {
    va_list ap;
    va_start(ap, length);
    int32_t rc = j->qxJournalPrint(j, level, format, length, ap);
    va_end(ap);
    return rc;
}

// With a null buffer and capacity 0 the call only measures; length receives the unit count without
// the terminator.
int32_t get_text(QxJournal* j, uint32_t code, char16_t* buffer, int64_t capacity, int64_t* length, ...) {
    va_list ap;
    va_start(ap, length);
    int32_t rc = j->qxJournalGetText(j, code, buffer, capacity, length, ap);
    va_end(ap);
    return rc;
}

class JournalTest : public HostTest {
protected:
    // sink may be null; a non-null sink receives a copy of everything written to the new journal,
    // as the forwarding test checks.
    QxJournal* make(QxJournal* sink, const char* name) {
        QxJournalAttrs attrs{};
        attrs.capacity = QX_JOURNAL_CAPACITY;
        attrs.instance = 1;
        return services->qxJournalCreate(services, &attrs, sink, name);
    }
};

TEST_F(JournalTest, WriteCodeRecordsTheRenderedCatalogueText) {
    QxJournal* j = make(nullptr, "qxvelaJournal");
    ASSERT_NE(j, nullptr);
    EXPECT_STREQ(qxhost_journal_name(j), "qxvelaJournal");
    EXPECT_EQ(write_code(j, QX_SEV_ERROR, QX_OUT_OF_MEMORY), 0);
    // The catalogue text for this code takes a narrow string and a 64-bit count, rendered here as
    // MT19937 and 2500.
    EXPECT_EQ(write_code(j, QX_SEV_NOTE, 0x8C7FE852u, "MT19937", int64_t{2500}), 0);
    // An unknown code ignores its arguments and records the fallback text, with the hex digits in
    // upper case.
    EXPECT_EQ(write_code(j, QX_SEV_WARNING, 0xABCDEF01u, 1, 2.0), 0);
    auto e = qxhost_journal_entries(j);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, QxJournalEntryKind::code);
    EXPECT_EQ(e[0].severity, QX_SEV_ERROR);
    EXPECT_EQ(e[0].code, QX_OUT_OF_MEMORY);
    EXPECT_EQ(e[0].text, "Out of memory.");
    EXPECT_EQ(e[1].text, "The state of random-number generator MT19937 takes 2500 bytes.");
    EXPECT_EQ(e[2].text, "message 0xABCDEF01");
    j->qxJournalDestroy(j);
}

TEST_F(JournalTest, PrintedLinesKeepLevelAndLoseTheirSeverityMarker) {
    QxJournal* j = make(nullptr, "qxvelaJournal");
    const char16_t line[] = u"%2zThe fit did not converge.";
    // Length 4 limits the format to %.*s and precision 28 covers the whole line: 3 units of %2z
    // plus 25 of text. The marker %2z becomes warning severity and is stripped from the recorded
    // text.
    EXPECT_EQ(print(j, QX_SEV_PLAIN, u"%.*s", 4, 28, line), 0);
    EXPECT_EQ(print(j, QX_SEV_PLAIN, u"%1zdirect %d", 0, 5), 0);
    // Without a marker the severity equals the level, here trace; %.*S with 4 keeps name of
    // nameXX.
    EXPECT_EQ(print(j, QX_SEV_TRACE, u"%hs(%.*S)=%lli", 0, "qxmalset", 4, u"nameXX", int64_t{-1}), 0);
    // A bare %3z records note severity with empty text.
    EXPECT_EQ(print(j, QX_SEV_PLAIN, u"%3z", 0), 0);
    auto e = qxhost_journal_entries(j);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].kind, QxJournalEntryKind::print);
    EXPECT_EQ(e[0].level, QX_SEV_PLAIN);
    EXPECT_EQ(e[0].severity, QX_SEV_WARNING);
    EXPECT_EQ(e[0].text, "The fit did not converge.");
    EXPECT_EQ(e[1].severity, QX_SEV_ERROR);
    EXPECT_EQ(e[1].text, "direct 5");
    EXPECT_EQ(e[2].level, QX_SEV_TRACE);
    EXPECT_EQ(e[2].severity, QX_SEV_TRACE);
    EXPECT_EQ(e[2].text, "qxmalset(name)=-1");
    EXPECT_EQ(e[3].severity, QX_SEV_NOTE);
    EXPECT_EQ(e[3].text, "");
    j->qxJournalDestroy(j);
}

TEST_F(JournalTest, GetTextMeasuresThenFitsAtLengthPlusOne) {
    QxJournal* j = make(nullptr, "qxvelaJournal");
    int64_t length = -1;
    // Precision 20 keeps the first 20 of the option name's 25 units, so the measured length is 5
    // short of the full message.
    EXPECT_EQ(get_text(j, 0x8C7FE8CAu, nullptr, 0, &length, 20, u"OSENV.ZOL_RNG_ERROR_LIMIT"), 0);
    const std::u16string expected = u"The message limit set by option OSENV.ZOL_RNG_ERROR_LIMIT has been reached.";
    EXPECT_EQ(length, static_cast<int64_t>(expected.size()) - 5);  // 20 of the 25 units
    std::u16string buffer(static_cast<size_t>(length) + 1, u'#');
    int64_t written = -1;
    EXPECT_EQ(get_text(j, 0x8C7FE8CAu, buffer.data(), length + 1, &written, 20, u"OSENV.ZOL_RNG_ERROR_LIMIT"), 0);
    EXPECT_EQ(written, length);
    EXPECT_EQ(buffer.back(), u'\0');
    // The first 52 units are the 32 of the lead-in up to the name plus its 20 kept units; after
    // them the cut shifts the rest of the message.
    EXPECT_EQ(buffer.substr(0, 52), expected.substr(0, 52));

    // The reserved code measures 0; unknown codes get the fallback.
    EXPECT_EQ(get_text(j, QXHOST_CODE_EMPTY_TEXT, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(get_text(j, 0x00000042u, nullptr, 0, &length), 0);
    // The fallback message 0x00000042 is 8 + 10 = 18 units.
    EXPECT_EQ(length, 18);
    j->qxJournalDestroy(j);
}

TEST_F(JournalTest, OutputIsForwardedToTheSinkWithItsArguments) {
    QxJournal* sink = make(nullptr, "sink");
    QxJournal* j = make(sink, "ContextJnl");
    // 77 renders once in decimal and once as 0x4D, from two separate arguments.
    write_code(j, QX_SEV_ERROR, 0x8C7FE829u, "XOR64", uint64_t{77}, uint64_t{77});
    print(j, QX_SEV_PLAIN, u"%d-%d", 0, 1, 2);
    for (QxJournal* which : {j, sink}) {
        auto e = qxhost_journal_entries(which);
        ASSERT_EQ(e.size(), 2u) << qxhost_journal_name(which);
        EXPECT_EQ(e[0].text, "Random stream uses XOR64 with seed 77 (0x4D).");
        EXPECT_EQ(e[1].text, "1-2");
    }
    qxhost_journal_clear(j);
    EXPECT_TRUE(qxhost_journal_entries(j).empty());
    // j is destroyed before its sink, so no journal is destroyed while another still forwards to
    // it.
    j->qxJournalDestroy(j);
    sink->qxJournalDestroy(sink);
}

TEST_F(JournalTest, FormatWritesIntoTheCallersBuffer) {
    QxJournal* j = make(nullptr, "qxvelaJournal");
    char16_t buffer[24];
    int64_t length = -1;
    auto format = [&](const char16_t* f, ...) {
        va_list ap;
        va_start(ap, f);
        int32_t rc = j->qxJournalFormat(j, f, 0, buffer, 24, &length, ap);
        va_end(ap);
        return rc;
    };
    // The 17-unit result fits the 24-unit buffer with its terminator, and length reports 17.
    EXPECT_EQ(format(u"%lli", int64_t{-9007199254740992}), 0);
    EXPECT_EQ(std::u16string(buffer), u"-9007199254740992");
    EXPECT_EQ(length, 17);
    EXPECT_TRUE(qxhost_journal_entries(j).empty());  // formatting writes nothing to the journal
    j->qxJournalDestroy(j);
}

TEST_F(JournalTest, TheLogIsAJournalOfTheHost) {
    // The host's log is not destroyed here, yet the fixture still expects a journal count of zero
    // at teardown, so the log is not among the counted journals.
    ASSERT_NE(services->log, nullptr);
    write_code(services->log, QX_SEV_ERROR, QX_FAILED);
    EXPECT_EQ(qxhost_journal_entries(services->log).size(), 1u);
}

}  // namespace
