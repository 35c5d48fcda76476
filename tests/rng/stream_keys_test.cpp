// Keys and substreams: which generator slot receives what, the packing of
// both into one key, the limits and the checks of the key option.
#include <cmath>
#include <limits>

#include "qxvela/missing.h"
#include "stream_fixture.h"

namespace {

// One call of a key or substream setter, with its slot and value; the defaulted equality lets
// whole call lists be compared with EXPECT_EQ.
struct SlotCall {
    std::string slot;
    uint64_t value;
    bool operator==(const SlotCall&) const = default;
};
// Filled by the record_ functions below and emptied by rebind, so it holds only the calls made by
// the second open.
std::vector<SlotCall> g_calls;

// These stand in for the generator's setters, record each value and report success with 0.
int32_t record_key32(void*, uint32_t v) { g_calls.push_back({"key32", v}); return 0; }
int32_t record_key64(void*, uint64_t v) { g_calls.push_back({"key64", v}); return 0; }
int32_t record_substream32(void*, uint32_t v) { g_calls.push_back({"substream32", v}); return 0; }
int32_t record_substream64(void*, uint64_t v) { g_calls.push_back({"substream64", v}); return 0; }

class StreamKeys : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        // Messages of warning severity must pass the gate, since the cases check the key warnings.
        set_text(u"OSENV.ZOL_RNG_MESSAGES", u"WARNING");
    }
    // Binds the method, then records what a second binding hands over.
    std::unique_ptr<RandomStream> rebind(const char* method, uint64_t key, uint64_t substream,
                                         double key_option = 0.0) {
        // The first open binds the record with seed 11 and the setters are replaced in that record
        // afterwards. The second open keeps the record, so it hands key and substream to the
        // replacements.
        auto s = opened(method, 11);
        RandomGeneratorMethods& m = s->record.methods;
        m.set_key32 = record_key32;
        m.set_key64 = record_key64;
        m.set_substream32 = record_substream32;
        m.set_substream64 = record_substream64;
        s->key = key;
        s->substream = substream;
        s->key_option = key_option;
        // Only what the second open does is compared.
        g_calls.clear();
        clear_log();
        EXPECT_EQ(open(*s), 0);
        return s;
    }
};

struct KeyCase {
    const char* method;
    uint64_t key;
    uint64_t substream;
    std::vector<SlotCall> calls;
    uint32_t status;
    std::vector<std::string> messages;
};

TEST_F(StreamKeys, KeyAndSubstreamReachTheGenerator) {
    // SUBKEY32 packs the key above 21 substream bits, so key 1023 and substream 5 give 1023 * 2^21
    // + 5 = 0x7FE00005. SUBKEY64 packs above 43 bits, so 0xFFFFF and 1 give 0x7FFFF80000000001. A
    // key over the limit is still handed over packed: 1024 * 2^21 = 0x80000000, plus 5. For
    // PCG32I, key 2^31 shifted by 21 leaves nothing in 32 bits, hence 0, and both limits are
    // reported.
    const KeyCase cases[] = {
        {"SUBKEY32", 1024, 5, {{"key32", 0x80000005}}, RNG_RC_BAD_KEY,
         {"Key 1024 is above the limit 1023 of random stream SUBKEY32."}},
        {"SUBKEY32", 1023, 5, {{"key32", 0x7FE00005}}, 0, {}},
        {"SUBKEY64", 0xFFFFF, 1, {{"key64", 0x7FFFF80000000001}}, 0, {}},
        {"SUBKEY64", 0x100000, 0, {{"key64", 0x8000000000000000}}, RNG_RC_BAD_KEY,
         {"Key 1048576 is above the limit 1048575 of random stream SUBKEY64."}},
        {"PCG32I", 3, 0, {{"key32", 0x600000}}, 0, {}},
        {"PCG64I", 2, 7, {{"key64", 0x100000000007}}, 0, {}},
        // A substream too wide for its bits would share a key's stream.
        {"SUBKEY64", 1, 1ull << 43, {{"key64", 1ull << 43}}, RNG_RC_BAD_KEY,
         {"Key 8796093022208 is above the limit 8796093022207 of random stream SUBKEY64."}},
        {"SUBKEY32", 0, 1u << 21, {{"key32", 1u << 21}}, RNG_RC_BAD_KEY,
         {"Key 2097152 is above the limit 2097151 of random stream SUBKEY32."}},
        // Above the record's own largest key, and above the packing limit.
        {"PCG32I", 1ull << 31, 0, {{"key32", 0}}, RNG_RC_BAD_KEY,
         {"Key 2147483648 is above the limit 2147483647 of random stream PCG32I.",
          "Key 2147483648 is above the limit 1023 of random stream PCG32I."}},
        // Substream selectors: substream first, then the key, by width.
        {"FRY4X64", 7, 9, {{"substream64", 9}, {"key64", 7}}, 0, {}},
        {"MT64", 1, 2, {{"substream64", 2}, {"key64", 1}}, 0, {}},
        {"MTSWITCH", 3, 4, {{"substream32", 4}, {"key32", 3}}, 0, {}},
        {"FRY2X32", 0x100000007, 0x100000009, {{"substream32", 9}, {"key32", 7}}, RNG_RC_BAD_KEY,
         {"Key 4294967303 is above the limit 4294967295 of random stream FRY2X32."}},
        // Neither keys nor substreams.
        {"XOR64", 5, 6, {}, RNG_RC_NOT_KEYED, {"Key 5 was not used by random stream XOR64."}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << " key " << c.key << " substream " << c.substream);
        auto s = rebind(c.method, c.key, c.substream);
        // The lists are compared in call order, so this also checks that the substream is set
        // before the key.
        EXPECT_EQ(g_calls, c.calls);
        EXPECT_EQ(static_cast<uint32_t>(s->status), c.status);
        EXPECT_EQ(texts(), c.messages);
        // A bad or unused key sets the status, yet the stream stays bound.
        EXPECT_EQ(s->ready, 1);
    }
}

struct KeyOptionCase {
    double option;
    uint32_t status;
    std::string message;  // empty: none
};

// In every case the option is only checked: the key stays 0 and the setter receives 0, while a bad
// option adds just the status and one warning.
TEST_F(StreamKeys, KeyOptionIsCheckedAndNeverBecomesTheKey) {
    const KeyOptionCase cases[] = {
        {3, 0, ""},
        {4294967295.0, 0, ""},
        {MISSING_INVALID, 0, ""},
        {-1, RNG_RC_BAD_KEY, "Key -1 is not a key from 0 to 4294967295 for random stream SUBKEY32."},
        {2.5, RNG_RC_BAD_KEY, "Key 2.5 is not a key from 0 to 4294967295 for random stream SUBKEY32."},
        {4294967296.0, RNG_RC_BAD_KEY,
         "Key 4294967296 is not a key from 0 to 4294967295 for random stream SUBKEY32."},
        {std::numeric_limits<double>::infinity(), RNG_RC_BAD_KEY,
         "Key inf is not a key from 0 to 4294967295 for random stream SUBKEY32."},
        {std::numeric_limits<double>::quiet_NaN(), RNG_RC_BAD_KEY,
         "Key nan is not a key from 0 to 4294967295 for random stream SUBKEY32."},
        {std::numeric_limits<double>::signaling_NaN(), RNG_RC_BAD_KEY,
         "Key nan is not a key from 0 to 4294967295 for random stream SUBKEY32."},
    };
    for (const KeyOptionCase& c : cases) {
        SCOPED_TRACE(c.option);
        auto s = rebind("SUBKEY32", 0, 0, c.option);
        EXPECT_EQ(s->key, 0u);
        EXPECT_EQ(g_calls, (std::vector<SlotCall>{{"key32", 0}}));
        EXPECT_EQ(static_cast<uint32_t>(s->status), c.status);
        EXPECT_EQ(texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        // A missing option is stored back as 0 after the open.
        if (qx_is_missing(c.option)) {
            EXPECT_EQ(s->key_option, 0.0);
        }
    }
}

}  // namespace
