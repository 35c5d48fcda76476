// The system query: system record, after-trap call, clock and processor
// record.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>

#include "host/qxhost.h"
#include "host_fixture.h"
#include "qxvela/fpmode.h"

namespace {

class SystemQueryTest : public HostTest {
protected:
    // qxSystemQuery takes no services pointer; the request, buffer and selector are all it
    // receives.
    int32_t query(int32_t request, void* buffer, uint32_t selector) {
        return services->qxSystemQuery(request, buffer, selector);
    }
    bool rdrand_flag() {
        void* pointers[44];
        // Filling the slots with 0xFF bytes first means a slot the query leaves unwritten does not
        // read as null.
        std::memset(pointers, 0xFF, sizeof pointers);
        EXPECT_EQ(query(QX_QUERY_PROCESSOR, pointers, QX_SELECT_PROCESSOR), 0);
        auto* record = static_cast<const unsigned char*>(pointers[43]);
        if (!record) return false;
        uint32_t first;
        std::memcpy(&first, record, 4);
        // Reports the flag only when the record's first four bytes are zero.
        return first == 0 && (record[119] & 0x40) != 0;
    }
};

TEST_F(SystemQueryTest, TheSystemRecordCarriesSeedMaterialInWordFive) {
    uint64_t a[25], b[25];
    EXPECT_EQ(query(QX_QUERY_SYSINFO, a, QX_SELECT_SYSINFO), 0);
    EXPECT_EQ(query(QX_QUERY_SYSINFO, b, QX_SELECT_SYSINFO), 0);
    EXPECT_NE(a[5], 0u);
    // Two queries in a row must give different seed words.
    EXPECT_NE(a[5], b[5]);
}

TEST_F(SystemQueryTest, AfterATrapTheTrappingModeIsBack) {
    qx_mxcsr_write(QX_MXCSR_QUIET | QX_MXCSR_FLAG_OVERFLOW);
    int32_t answer = 0;
    EXPECT_EQ(query(QX_QUERY_AFTER_TRAP, &answer, QX_SELECT_AFTER_TRAP), 0);
    uint32_t mode = qx_mxcsr_read();
    // Quiet mode is put back before the check, so a failing check does not leave traps armed. An
    // exact match with QX_MXCSR_TRAPPING shows that the overflow flag was cleared as well.
    qx_mxcsr_write(QX_MXCSR_QUIET);
    EXPECT_EQ(mode, QX_MXCSR_TRAPPING);
}

TEST_F(SystemQueryTest, TheClockAdvancesAndCanBeFaked) {
    double t0[2], t[2];
    EXPECT_EQ(query(QX_QUERY_CLOCK, t0, QX_SELECT_CLOCK), 0);
    int reads = 0;
    do {
        query(QX_QUERY_CLOCK, t, QX_SELECT_CLOCK);
    } while (t[0] - t[1] == t0[0] - t0[1] && ++reads < 10000000);
    EXPECT_GT(t[0] - t[1], t0[0] - t0[1]);

    // The fake clock starts at 100.0 and moves on 0.25 per read, giving 100.0, 100.25 and 100.5,
    // and it also fixes sysinfo word 5 to 0x1234.
    qxhost_set_fake_clock(true, 100.0, 0.25, 0x1234);
    for (int k = 0; k < 3; ++k) {
        query(QX_QUERY_CLOCK, t, QX_SELECT_CLOCK);
        EXPECT_EQ(t[0] - t[1], 100.0 + 0.25 * k);
    }
    uint64_t words[25];
    query(QX_QUERY_SYSINFO, words, QX_SELECT_SYSINFO);
    EXPECT_EQ(words[5], 0x1234u);
    qxhost_set_fake_clock(false);
}

TEST_F(SystemQueryTest, TheProcessorRecordShowsRdrandAsCpuidDoesUnlessHidden) {
    unsigned eax, ebx, ecx = 0, edx;
    // ecx starts at 0, so on a processor where __get_cpuid cannot read leaf 1 the flag is expected
    // to be clear.
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    EXPECT_EQ(rdrand_flag(), (ecx & (1u << 30)) != 0);
    qxhost_set_hide_rdrand(true);
    EXPECT_FALSE(rdrand_flag());
    qxhost_set_hide_rdrand(false);
    EXPECT_EQ(rdrand_flag(), (ecx & (1u << 30)) != 0);
}

TEST_F(SystemQueryTest, UnknownRequestsAreRefused) {
    uint64_t words[25];
    // The three calls use an unknown request, a wrong selector and a null buffer, and each must
    // give a nonzero status.
    EXPECT_NE(query(99, words, QX_SELECT_SYSINFO), 0);
    EXPECT_NE(query(QX_QUERY_CLOCK, words, 0x12345678u), 0);
    EXPECT_NE(query(QX_QUERY_SYSINFO, nullptr, QX_SELECT_SYSINFO), 0);
}

}  // namespace
