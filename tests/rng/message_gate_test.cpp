// The message gate: threshold, severity remapping and the two count-downs,
// all read from the host's option store.
#include <gtest/gtest.h>

#include "qxvela/codes.h"
#include "rng/message_gate.h"
#include "rng/rng_host.h"

namespace {
// The fixture sends one fixed message code and reads back what the host logged and which options
// the gate stored.
class Gate : public RngHostTest {
protected:
    // A message whose arguments the catalogue row of the code takes.
    int32_t send(int32_t severity) { return rng_message(severity, RNG_MSG_STATE_SIZE, "XOR64", int64_t{8}); }
    // Only messages with the sent code are counted, so the limit-reached notice and option
    // complaints do not add to the total.
    size_t written() const {
        size_t n = 0;
        for (uint32_t c : codes()) n += c == RNG_MSG_STATE_SIZE;
        return n;
    }
    int64_t stored_int(const char16_t* name) {
        // The size argument is the byte size of v; the option name is passed with its length in
        // UTF-16 units.
        int64_t v = 0, size = 8;
        services->qxNameValueGet(services, name, static_cast<int64_t>(std::u16string(name).size()), QX_TYPE_INT64,
                                 &v, &size);
        return v;
    }
};
}  // namespace

// Sends below ERROR return 0 and log nothing; the error count-down is stored as 101 - k after the
// k-th error, down to 1 after the hundredth.
TEST_F(Gate, ByDefaultOnlyErrorsPassAndTheyCountDown) {
    for (int32_t s : {RNG_SEV_ALL, RNG_SEV_INFO, RNG_SEV_NOTE, RNG_SEV_WARNING}) EXPECT_EQ(send(s), 0);
    EXPECT_EQ(written(), 0u);
    EXPECT_TRUE(codes().empty());

    EXPECT_EQ(send(RNG_SEV_ERROR), 0);
    ASSERT_EQ(written(), 1u);
    EXPECT_EQ(entries().back().level, RNG_SEV_ERROR);
    EXPECT_EQ(stored_int(u"OSENV.ZOL_RNG_ERROR_LIMIT"), 100);

    for (int i = 2; i <= 100; ++i) send(RNG_SEV_ERROR);
    EXPECT_EQ(written(), 100u);
    EXPECT_EQ(stored_int(u"OSENV.ZOL_RNG_ERROR_LIMIT"), 1);
    send(RNG_SEV_ERROR);  // the 101st passes and says the limit is reached
    EXPECT_EQ(written(), 101u);
    const auto c = codes();
    ASSERT_GE(c.size(), 2u);
    // The limit-reached code is logged just before the 101st message, so it is the second-to-last
    // entry.
    EXPECT_EQ(c[c.size() - 2], RNG_MSG_LIMIT_REACHED);
    send(RNG_SEV_ERROR);
    send(RNG_SEV_ERROR);
    EXPECT_EQ(written(), 101u);
    // After the 101st error the count-down is stored as -1 and later errors are dropped.
    EXPECT_EQ(stored_int(u"OSENV.ZOL_RNG_ERROR_LIMIT"), -1);
}

TEST_F(Gate, ThresholdKeywords) {
    struct Case {
        const char16_t* threshold;
        int32_t severity;
        bool passes;
    };
    static const Case kCases[] = {
        {u"ALL", RNG_SEV_ALL, true},      {u"all", RNG_SEV_INFO, true},     {u"NOTE   ", RNG_SEV_NOTE, true},
        {u"NOTE", RNG_SEV_INFO, false},   {u"warnings", RNG_SEV_WARNING, true}, {u"WARN", RNG_SEV_NOTE, false},
        {u"NONE", RNG_SEV_ERROR, false},  {u"no", RNG_SEV_ERROR, false},    {u"YES", RNG_SEV_NOTE, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "severity " << c.severity);
        set_text(u"OSENV.ZOL_RNG_MESSAGES", c.threshold);
        // The log is cleared for each case, so written() counts only that case's message; the
        // cases show that case and trailing blanks are ignored and that NONE and "no" block even
        // errors.
        clear_log();
        send(c.severity);
        EXPECT_EQ(written(), c.passes ? 1u : 0u);
    }
}

TEST_F(Gate, InformationIsWrittenAtNoteLevelAndCountsNotes) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"ALL");
    send(RNG_SEV_INFO);
    ASSERT_EQ(written(), 1u);
    EXPECT_EQ(entries().back().level, RNG_SEV_NOTE);
    EXPECT_EQ(stored_int(u"OSENV.ZOL_RNG_NOTE_LIMIT"), 100);
    // A note limit of 0 blocks the next note at once.
    set_int(u"OSENV.ZOL_RNG_NOTE_LIMIT", 0);
    send(RNG_SEV_NOTE);
    EXPECT_EQ(written(), 1u);
}

TEST_F(Gate, BlankBeforeAKeywordIsRejectedAndTheDefaultApplies) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u" NOTE");
    send(RNG_SEV_NOTE);
    EXPECT_EQ(written(), 0u);
    EXPECT_EQ(codes(), std::vector<uint32_t>{RNG_MSG_OPTION_NOT_KEYWORD});
    send(RNG_SEV_ERROR);
    EXPECT_EQ(written(), 1u);
}

// The severity option raises only INFO and ALL messages to ERROR, which then pass the default
// threshold; NOTE and WARNING keep their levels and are blocked.
TEST_F(Gate, SeverityOptionRaisesOnlyInformationAndAllLevel) {
    set_text(u"OSENV.ZOL_RNG_SEVERITY", u"ERROR");
    send(RNG_SEV_INFO);
    send(RNG_SEV_ALL);
    EXPECT_EQ(written(), 2u);
    EXPECT_EQ(entries().back().level, RNG_SEV_ERROR);
    send(RNG_SEV_NOTE);
    send(RNG_SEV_WARNING);
    EXPECT_EQ(written(), 2u);
}

class GateWithoutLog : public RngHostTest {
protected:
    GateWithoutLog() { config.with_log = false; }
};

TEST_F(GateWithoutLog, WritesNothingAndTouchesNoOption) {
    EXPECT_EQ(rng_message(RNG_SEV_ERROR, RNG_MSG_SEED_MAPPED, 2.5, uint64_t{1}, 1.0), 0);
    // 25 is the length of the option name in UTF-16 units; without a log the error count-down
    // option is never created.
    EXPECT_FALSE(services->qxNameValueExists(services, u"OSENV.ZOL_RNG_ERROR_LIMIT", 25));
}

TEST_F(Gate, AsciiNamesBecomeUtf16WithoutTerminator) {
    char16_t out[8];
    // The buffer is prefilled with '#' so a terminator or an overrun past the converted characters
    // would show.
    for (char16_t& u : out) u = u'#';
    EXPECT_EQ(rng_to_utf16("MT32", out, 4), 4);
    EXPECT_EQ(std::u16string(out, 4), u"MT32");
    EXPECT_EQ(out[4], u'#');
    EXPECT_EQ(rng_to_utf16("MT32", out, 0), 0);
}
