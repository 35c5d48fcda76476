// The typed name-value store.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/qxhost.h"
#include "host_fixture.h"

namespace {

class NameValueTest : public HostTest {
protected:
    // Sizes are in bytes: on input size is the buffer's capacity, on return the value's size or,
    // when it does not fit, the size needed.
    int32_t get(const std::u16string& name, int32_t type, void* buffer, int64_t* size) {
        return services->qxNameValueGet(services, name.data(), static_cast<int64_t>(name.size()), type, buffer, size);
    }
    // Names go with explicit unit counts, so they need no terminator.
    int32_t set(const std::u16string& name, int32_t type, const void* value, int64_t size) {
        return services->qxNameValueSet(services, name.data(), static_cast<int64_t>(name.size()), 1, type, value,
                                        size, 0, 0);
    }
    bool exists(const std::u16string& name) {
        return services->qxNameValueExists(services, name.data(), static_cast<int64_t>(name.size())) != 0;
    }
};

TEST_F(NameValueTest, TypedValuesComeBackAsStored) {
    int64_t i = -42;
    double d = 0.125;
    const char16_t text[] = u"MTSWITCH";
    EXPECT_EQ(set(u"a.int", QX_TYPE_INT64, &i, 8), 0);
    EXPECT_EQ(set(u"a.double", QX_TYPE_DOUBLE, &d, 8), 0);
    // Text is stored as UTF-16 without terminator: MTSWITCH is 8 units, 16 bytes.
    EXPECT_EQ(set(u"OSENV.ZOL_RNG_METHOD", QX_TYPE_WSTRING, text, 16), 0);
    // A null value with size 0 stores an empty text that still exists.
    EXPECT_EQ(set(u"empty", QX_TYPE_WSTRING, nullptr, 0), 0);
    EXPECT_TRUE(exists(u"a.int"));
    EXPECT_TRUE(exists(u"empty"));
    // Lookup matches whole names: a.in does not find a.int.
    EXPECT_FALSE(exists(u"a.in"));

    int64_t iv = 0, size = 8;
    EXPECT_EQ(get(u"a.int", QX_TYPE_INT64, &iv, &size), 0);
    EXPECT_EQ(iv, -42);
    EXPECT_EQ(size, 8);
    double dv = 0;
    size = 8;
    EXPECT_EQ(get(u"a.double", QX_TYPE_DOUBLE, &dv, &size), 0);
    EXPECT_EQ(std::memcmp(&dv, &d, 8), 0);

    char16_t buffer[20];
    for (auto& u : buffer) u = u'#';
    // 28 bytes offer room for 14 units; the call writes the 16 bytes stored and reports 16.
    size = 2 * 14;
    EXPECT_EQ(get(u"OSENV.ZOL_RNG_METHOD", QX_TYPE_WSTRING, buffer, &size), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(std::u16string(buffer, 8), u"MTSWITCH");
    EXPECT_EQ(buffer[8], u'#');  // no terminator is written
    size = 10;
    EXPECT_EQ(get(u"empty", QX_TYPE_WSTRING, buffer, &size), 0);
    EXPECT_EQ(size, 0);

    // The preset options of the host.
    size = 8;
    EXPECT_EQ(get(u"host.cpucount", QX_TYPE_INT64, &iv, &size), 0);
    EXPECT_GE(iv, 1);
    size = 8;
    EXPECT_EQ(get(u"QXLOC.RDX_SESSION_CEI", QX_TYPE_INT64, &iv, &size), 0);
    // The preset session encoding reads as an int64 and is narrowed to compare with
    // QX_ENCODING_DEFAULT.
    EXPECT_EQ(static_cast<int32_t>(iv), QX_ENCODING_DEFAULT);
}

TEST_F(NameValueTest, FailuresAreTold) {
    int64_t i = 5, size = 8;
    EXPECT_EQ(get(u"absent", QX_TYPE_INT64, &i, &size), qx_status(QX_NOT_FOUND));
    qxhost_set_text(services, u"limit", u"5");
    // Asking a text value for an int64 fails instead of converting it, and leaves the output
    // alone.
    EXPECT_EQ(get(u"limit", QX_TYPE_INT64, &i, &size), qx_status(QX_FAILED));  // stored as text
    EXPECT_EQ(i, 5);  // untouched

    // Too small: nothing written, the needed size told.
    qxhost_set_text(services, u"long", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    char16_t buffer[14];
    for (auto& u : buffer) u = u'#';
    size = 2 * 14;
    EXPECT_EQ(get(u"long", QX_TYPE_WSTRING, buffer, &size), qx_status(QX_BUFFER_TOO_SMALL));
    // 26 letters need 52 bytes against the 28 offered; nothing is written and size reports the
    // need.
    EXPECT_EQ(size, 52);
    EXPECT_EQ(buffer[0], u'#');
    size = 4;
    EXPECT_EQ(get(u"host.cpucount", QX_TYPE_INT64, &i, &size), qx_status(QX_BUFFER_TOO_SMALL));
    EXPECT_EQ(size, 8);

    // Malformed writes are refused and change nothing.
    EXPECT_EQ(set(u"x", QX_TYPE_INT64, &i, 4), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(set(u"x", QX_TYPE_WSTRING, u"abc", 3), qx_status(QX_BAD_ARGUMENT));
    EXPECT_EQ(set(u"x", 99, &i, 8), qx_status(QX_BAD_ARGUMENT));
    EXPECT_FALSE(exists(u"x"));
    // A negative name length is refused too.
    EXPECT_EQ(services->qxNameValueGet(services, u"x", -1, QX_TYPE_INT64, &i, &size), qx_status(QX_BAD_ARGUMENT));
}

TEST_F(NameValueTest, ANewValueReplacesTheTypeUnlessNamesAreTyped) {
    int64_t four = 4;
    qxhost_set_text(services, u"limit", u"5");
    // In the default host a set replaces the stored text with an int64, which then reads back.
    EXPECT_EQ(set(u"limit", QX_TYPE_INT64, &four, 8), 0);
    int64_t v = 0, size = 8;
    EXPECT_EQ(get(u"limit", QX_TYPE_INT64, &v, &size), 0);
    EXPECT_EQ(v, 4);

    QxHostConfig typed;
    typed.typed_names = true;
    QxServices* other = qxhost_create(&typed);
    qxhost_set_text(other, u"limit", u"5");
    // With typed_names a name keeps its first type: an int64 set on a text name fails, while a
    // text set on it succeeds.
    EXPECT_EQ(other->qxNameValueSet(other, u"limit", 5, 1, QX_TYPE_INT64, &four, 8, 0, 0), qx_status(QX_FAILED));
    EXPECT_EQ(qxhost_set_text(other, u"limit", u"4"), 0);
    EXPECT_EQ(qxhost_destroy(other), 0);
}

TEST_F(NameValueTest, ManyThreadsReadAndWriteAtOnce) {
    constexpr int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns one name, own.a to own.h, so its read-back must match its own last
        // write whatever the others do.
        threads.emplace_back([this, t] {
            std::u16string own = u"own." + std::u16string(1, static_cast<char16_t>(u'a' + t));
            for (int r = 0; r < kRounds; ++r) {
                int64_t v = r;
                ASSERT_EQ(set(own, QX_TYPE_INT64, &v, 8), 0);
                int64_t back = -1, size = 8;
                ASSERT_EQ(get(own, QX_TYPE_INT64, &back, &size), 0);
                ASSERT_EQ(back, r);
                // Everyone also writes and reads one shared text.
                std::u16string text(static_cast<size_t>(1 + r % 7), static_cast<char16_t>(u'A' + t));
                ASSERT_EQ(qxhost_set_text(services, u"shared", text), 0);
                char16_t buffer[8];
                size = sizeof buffer;
                ASSERT_EQ(get(u"shared", QX_TYPE_WSTRING, buffer, &size), 0);
                // All units equal to the first shows the read saw one writer's whole text, never a
                // mix of two.
                for (int64_t k = 1; k < size / 2; ++k) ASSERT_EQ(buffer[k], buffer[0]);  // one writer's text whole
                ASSERT_TRUE(exists(u"host.cpucount"));
            }
        });
    }
    for (auto& th : threads) th.join();
}

}  // namespace
