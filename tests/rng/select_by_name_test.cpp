// Choosing a generator by method name: trimming, case, the length limit, the
// host option, the MTSWITCH fallbacks and the hidden RDRAND.
#include <string>

#include "rng/make_by_name.h"
#include "stream_fixture.h"

namespace {

// make runs rng_make_by_name with traps enabled into one record. A length of -1 means the name is
// terminated.
class SelectByName : public StreamTest {
protected:
    int32_t make(const void* name, int64_t length = -1, uint64_t flags = 0) {
        return with_traps([&] { return rng_make_by_name(name, length, &record, flags); });
    }
    RandomGenerator record{};
};

// Each row gives a name, whether RDRAND is hidden, the generator name expected in the record, and
// the expected status.
struct NameCase {
    const char* name;      // ASCII name; null for none
    bool hide_rdrand;
    const char* built;
    uint32_t status;
};

// Names are trimmed and case-insensitive, and a 16-character name is accepted if trimming shortens
// it. Unknown names build MTSWITCH with RNG_RC_UNKNOWN_METHOD, and names that need RDRAND build
// MTSWITCH with RNG_RC_NO_RDRAND when it is hidden. A blank or null name falls to the absent
// option and gives MTSWITCH with status 0.
TEST_F(SelectByName, AsciiNames) {
    const NameCase cases[] = {
        {"  mt64  ", false, "MT64", 0},
        {"mtswitch", false, "MTSWITCH", 0},
        {"Tf", false, "FRY4X64", 0},
        {"HARDWARE", false, "RDRAND", 0},
        {"      mt64      ", false, "MT64", 0},  // 16 characters before trimming
        {"ABCDEFGHIJKLMNO", false, "MTSWITCH", RNG_RC_UNKNOWN_METHOD},   // 15, unknown
        {"THREEFRY4X64ABCD", false, "MTSWITCH", RNG_RC_UNKNOWN_METHOD},  // 16
        {"zor64", false, "MTSWITCH", RNG_RC_UNKNOWN_METHOD},
        {"mt 64", false, "MTSWITCH", RNG_RC_UNKNOWN_METHOD},
        {"XORGENS", true, "MTSWITCH", RNG_RC_NO_RDRAND},
        {"LEHMER", true, "MTSWITCH", RNG_RC_NO_RDRAND},
        {"RDRAND", true, "MTSWITCH", RNG_RC_NO_RDRAND},
        {"TRNG", true, "MTSWITCH", RNG_RC_NO_RDRAND},
        {"hard", true, "MTSWITCH", RNG_RC_NO_RDRAND},
        {"xor64", true, "XOR64", 0},  // has seed material: no RDRAND needed
        {"   ", false, "MTSWITCH", 0},  // blank: the option, absent here
        {nullptr, false, "MTSWITCH", 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // The hardware source is cleared as well as hidden, so nothing can stand in for RDRAND.
        // Otherwise a counting source supplies the words.
        if (c.hide_rdrand) {
            rng_set_hardware_source(nullptr);
            qxhost_set_hide_rdrand(true);
        } else {
            qxhost_set_hide_rdrand(false);
            use_counting_hardware();
        }
        EXPECT_EQ(static_cast<uint32_t>(make(c.name)), c.status);
        EXPECT_STREQ(record.name, c.built);
    }
}

// Every accepted name and its lower-case form build the same generator, with aliases such as TF or
// PCG mapping to one canonical name.
TEST_F(SelectByName, EveryAcceptedNameInEitherCase) {
    use_counting_hardware();
    const std::pair<const char*, const char*> table[] = {
        {"FRY2X32", "FRY2X32"}, {"FRY2X64", "FRY2X64"},   {"FRY4X64", "FRY4X64"},
        {"HARD", "RDRAND"},     {"HARDWARE", "RDRAND"},   {"LEHMER", "LEHMER"},
        {"MH3", "MH3"},         {"MT", "MT64"},           {"MT64", "MT64"},
        {"MT1998", "MT1998"},   {"MT2002", "MT32"},       {"MT32", "MT32"},
        {"MTSWITCH", "MTSWITCH"}, {"PCG", "PCG64I"},      {"PCG64I", "PCG64I"},
        {"PCG32I", "PCG32I"},   {"RDRAND", "RDRAND"},     {"SUBKEY32", "SUBKEY32"},
        {"SUBKEY64", "SUBKEY64"}, {"TF", "FRY4X64"},      {"TF4", "FRY4X64"},
        {"THREEFRY", "FRY4X64"}, {"THREEFRY4X64", "FRY4X64"}, {"TF2", "FRY2X64"},
        {"THREEFRY2X64", "FRY2X64"}, {"THREEFRY2X32", "FRY2X32"}, {"TRNG", "RDRAND"},
        {"XOR64", "XOR64"},     {"XOR128", "XOR128"},     {"XOR1024", "XOR1024"},
        {"XOR4096", "XOR4096"}, {"XORGENS", "XORGENS"},
    };
    for (const auto& [name, built] : table) {
        std::string lower = name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (const std::string& n : {std::string(name), lower}) {
            SCOPED_TRACE(n);
            EXPECT_EQ(make(n.c_str()), 0);
            EXPECT_STREQ(record.name, built);
        }
    }
}

// RNG_STREAM_WIDE_NAME marks a char16_t name. An explicit length counts only that many characters:
// 4 gives "XOR1", which is unknown, and 6 gives "XOR128". A 16-character wide name with no blanks
// is unknown.
TEST_F(SelectByName, WideNamesAndExplicitLengths) {
    const char16_t wide[] = u"  Xor128 ";
    EXPECT_EQ(make(wide, -1, RNG_STREAM_WIDE_NAME), 0);
    EXPECT_STREQ(record.name, "XOR128");
    // Only the given characters count: "XOR1" is unknown, "XOR128" not.
    EXPECT_EQ(static_cast<uint32_t>(make("XOR1284", 4)), RNG_RC_UNKNOWN_METHOD);
    EXPECT_EQ(make("XOR1284", 6), 0);
    EXPECT_STREQ(record.name, "XOR128");
    const char16_t long_wide[] = u"XOR64XOR64XOR64X";
    EXPECT_EQ(static_cast<uint32_t>(make(long_wide, -1, RNG_STREAM_WIDE_NAME)), RNG_RC_UNKNOWN_METHOD);
    EXPECT_STREQ(record.name, "MTSWITCH");
}

struct OptionCase {
    const char16_t* value;  // null: absent
    const char* built;
    uint32_t status;
};

// With no name given, OSENV.ZOL_RNG_METHOD chooses the generator, and an absent or empty value
// means MTSWITCH. Blanks in the option are not trimmed, and an unknown value falls back with
// RNG_RC_UNKNOWN_METHOD.
TEST_F(SelectByName, TheHostOptionNamesTheDefault) {
    const OptionCase cases[] = {
        {nullptr, "MTSWITCH", 0},
        {u"", "MTSWITCH", 0},
        {u"MT64", "MT64", 0},
        {u"xor4096", "XOR4096", 0},
        {u" MT64", "MTSWITCH", RNG_RC_UNKNOWN_METHOD},  // blanks in the option count
        {u"MT64 ", "MTSWITCH", RNG_RC_UNKNOWN_METHOD},
        {u"THREEFRY2X64", "FRY2X64", 0},
        {u"THREEFRY2X6", "MTSWITCH", RNG_RC_UNKNOWN_METHOD},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.value ? qxhost_utf8(c.value) : "(absent)");
        if (c.value) {
            set_text(u"OSENV.ZOL_RNG_METHOD", c.value);
        } else {
            qxhost_remove_name(services, u"OSENV.ZOL_RNG_METHOD");
        }
        EXPECT_EQ(static_cast<uint32_t>(make(nullptr)), c.status);
        EXPECT_STREQ(record.name, c.built);
    }
    // A value longer than the 14 characters read fails the read, which the
    // accessor reports; it then counts as no value.
    clear_log();
    set_text(u"OSENV.ZOL_RNG_METHOD", u"THREEFRY4X64XYZ");
    EXPECT_EQ(make(nullptr), 0);
    EXPECT_STREQ(record.name, "MTSWITCH");
    EXPECT_EQ(count_code(QX_BUFFER_TOO_SMALL), 1u);

    // A caller's name wins over the option.
    set_text(u"OSENV.ZOL_RNG_METHOD", u"MT64");
    EXPECT_EQ(make("mh3"), 0);
    EXPECT_STREQ(record.name, "MH3");
}

// With messages set to ALL, a refused XORGENS builds twice: first the XORGENS message, then the
// MTSWITCH message. A null record returns 0 and logs nothing.
TEST_F(SelectByName, FallbackBuildsTwiceAndNullRecordDoesNothing) {
    set_text(u"OSENV.ZOL_RNG_MESSAGES", u"ALL");
    qxhost_set_hide_rdrand(true);
    EXPECT_EQ(static_cast<uint32_t>(make("XORGENS")), RNG_RC_NO_RDRAND);
    const std::vector<std::string> t = texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], "Created the random-number generator 64-bit XORGENS*.");
    EXPECT_EQ(t[1], "Created the random-number generator Switched 1998/2002 32-bit Mersenne Twister.");

    clear_log();
    EXPECT_EQ(with_traps([] { return rng_make_by_name("MT64", -1, nullptr, 0); }), 0);
    EXPECT_TRUE(entries().empty());
}

// A transcoder that refuses every conversion.
int32_t refusing_transcode(QxTranscoder*, const char*, int64_t, char16_t*, int64_t, int64_t* written, uint64_t) {
    *written = 0;
    // Sets written to 0 and returns QX_FAILED for every input.
    return static_cast<int32_t>(QX_FAILED);
}

// The real transcoder is put back before the checks run, so TearDown and later code see it. A name
// that cannot be converted counts as unknown, and the conversion logs QX_FAILED once.
TEST_F(SelectByName, FailedConversionCountsAsUnknown) {
    ASSERT_NE(services->transcoding, nullptr);
    auto saved = services->transcoding->qxTranscode;
    services->transcoding->qxTranscode = refusing_transcode;
    const int32_t status = make("MT64");
    services->transcoding->qxTranscode = saved;
    EXPECT_EQ(static_cast<uint32_t>(status), RNG_RC_UNKNOWN_METHOD);
    EXPECT_STREQ(record.name, "MTSWITCH");
    EXPECT_EQ(count_code(QX_FAILED), 1u);  // the conversion reported itself
}

}  // namespace
