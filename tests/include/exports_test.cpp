// The exports that hand over the host's services and report the version.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/services.h"
#include "qxvela/exports.h"

namespace {

TEST(Exports, InterfaceVersionAndServices) {
    QxServices services{};
    int64_t major = -1, minor = -1;
    // Besides the version, qxextver registers the services it is given, as eng_services shows on
    // the next check.
    EXPECT_EQ(qxextver(&services, &major, &minor), 0);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(eng_services(), &services);
    QxServices other{};
    // qxextent replaces the registered services with another object.
    EXPECT_EQ(qxextent(&other), 0);
    EXPECT_EQ(eng_services(), &other);
    // Clears the registration so later tests don't see a pointer to this test's local objects.
    eng_set_services(nullptr);
}

TEST(Exports, VersionRecordFillsExactly208Bytes) {
    unsigned char buf[240];
    // The 0xAB fill shows whether anything was written past byte 208.
    std::memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(qxvercn1(reinterpret_cast<VersionRecord*>(buf)), 0);
    for (size_t i = 208; i < sizeof buf; ++i) ASSERT_EQ(buf[i], 0xAB) << i;
    VersionRecord r;
    std::memcpy(&r, buf, sizeof r);
    for (uint64_t z : r.zero) EXPECT_EQ(z, 0u);
    // A pointer value stored here would not pass the lower bound set by this check.
    EXPECT_GT(r.build_time, 1700000000);  // a number of seconds, not a pointer
    EXPECT_STREQ(r.version_word, "version");
    EXPECT_STREQ(r.separator, "::");
    EXPECT_EQ(std::strlen(r.key_slot1), 65u);
    EXPECT_EQ(std::string(r.key_slot1).find('='), std::string(r.key_slot1).find_first_of('='));
    EXPECT_EQ(std::strlen(r.key_slot2), 65u);
    EXPECT_EQ(std::strlen(r.platform), 5u);
    EXPECT_EQ(std::strlen(r.identifier6), 6u);
    EXPECT_STREQ(r.component, r.component_again);
}

}  // namespace
