// The exports that hand over the services and the version record.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "engine/frame/build_stamp.h"
#include "platform/services.h"
#include "qxvela/exports.h"

namespace {

// qxextver reports interface version 7.1 through its out pointers and stores the services pointer
// that eng_services() then returns; qxextent replaces that stored pointer.
TEST(Exports, ExtverWritesInterfaceVersionAndStoresServices) {
    QxServices fake{};
    int64_t major = -1, minor = -1;
    EXPECT_EQ(qxextver(&fake, &major, &minor), 0);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(eng_services(), &fake);
    QxServices other{};
    EXPECT_EQ(qxextent(&other), 0);
    EXPECT_EQ(eng_services(), &other);
    // The stored pointer is replaced with null so it no longer refers to this test's local
    // objects.
    qxextent(nullptr);
}

TEST(VersionRecord, CopiesExactly208BytesOfNeutralBuildData) {
    // Sixteen canary bytes after the 208-byte record show whether the copy wrote past it.
    unsigned char buffer[208 + 16];
    std::memset(buffer, 0xC5, sizeof buffer);
    EXPECT_EQ(qxvercn1(reinterpret_cast<VersionRecord*>(buffer)), 0);
    for (size_t i = 208; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xC5) << "canary byte " << i;

    VersionRecord r;
    std::memcpy(&r, buffer, sizeof r);
    for (uint64_t z : r.zero) EXPECT_EQ(z, 0u);
    EXPECT_STREQ(r.release, "1.0.0");
    EXPECT_STREQ(r.branch, "main");
    EXPECT_STREQ(r.platform, "LIN64");
    EXPECT_STREQ(r.component, "qxvela");
    EXPECT_STREQ(r.component_again, r.component);
    EXPECT_EQ(std::strlen(r.identifier6), 6u);
    EXPECT_GT(std::strlen(r.build_id), 0u);
    EXPECT_STREQ(r.version_word, "version");
    EXPECT_STREQ(r.separator, "::");
    for (const char* empty : {r.empty2, r.empty8, r.empty11, r.empty13}) EXPECT_STREQ(empty, "");
    // Each key slot is a 65-character string holding an '=' with only spaces after it.
    for (const char* key : {r.key_slot1, r.key_slot2}) {
        const std::string slot(key);
        ASSERT_EQ(slot.size(), 65u);
        const size_t eq = slot.find('=');
        ASSERT_NE(eq, std::string::npos);
        EXPECT_EQ(slot.find_first_not_of(' ', eq + 1), std::string::npos);
    }
    // Slot 3 is a number of seconds (not a pointer) and agrees with slot 16.
    EXPECT_GT(r.build_time, 1600000000);
    // The time is expected to fall between these two bounds.
    EXPECT_LT(r.build_time, 4102444800);
    const time_t t = static_cast<time_t>(r.build_time);
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[64];
    // build_date must be build_time rendered in UTC with exactly this format, so the two slots
    // cannot disagree.
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S UTC %Y", &utc);
    EXPECT_STREQ(r.build_date, text);
}

TEST(BuildStamp, ParsesCompilerDateAndTime) {
    struct Case {
        const char* date;
        const char* time;
        int64_t seconds;
        const char* text;
    };
    // Dates are in the compiler's date format, with the day padded by a space; for example Feb 29
    // 2024 23:59:59 parses to 1709251199 seconds and the matching UTC text.
    const Case cases[] = {
        {"Jan  1 1970", "00:00:00", 0, "Thu Jan  1 00:00:00 UTC 1970"},
        {"Feb 29 2024", "23:59:59", 1709251199, "Thu Feb 29 23:59:59 UTC 2024"},
        {"Dec 14 2026", "14:40:05", 1797259205, "Mon Dec 14 14:40:05 UTC 2026"},
    };
    for (const Case& c : cases) {
        const BuildStamp s = make_build_stamp(c.date, c.time);
        EXPECT_EQ(s.seconds, c.seconds) << c.date;
        EXPECT_STREQ(s.text, c.text);
    }
}

}  // namespace
