// The narrow text and raw byte helpers.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "platform/byte_helpers.h"
#include "platform/narrow_text.h"

namespace {

// Only ASCII letters change case; the byte 0xE9 survives both conversions.
TEST(NarrowText, CaseFillCompareCopy) {
    std::string s = "Mt-Switch\xE9";
    eng_narrow_to_upper(s.data(), static_cast<int64_t>(s.size()));
    EXPECT_EQ(s, "MT-SWITCH\xE9");
    eng_narrow_to_lower(s.data(), static_cast<int64_t>(s.size()));
    EXPECT_EQ(s, "mt-switch\xE9");
    // Overwrites only the first two bytes with 'q'; the '-' at index 2 stays.
    eng_fill_narrow(s.data(), 'q', 2);
    EXPECT_EQ(s.substr(0, 3), "qq-");
    EXPECT_EQ(eng_narrow_all_equal('q', s.data(), 2), 1);
    EXPECT_EQ(eng_narrow_all_equal('q', s.data(), 3), 0);
    // A zero length counts as all equal.
    EXPECT_EQ(eng_narrow_all_equal('q', s.data(), 0), 1);
    // Bytes compare as unsigned, so 0xFF is greater than 0x01; the result is -1, 0 or 1.
    EXPECT_EQ(eng_compare_narrow("a\xFF", "a\x01", 2), 1);  // unsigned
    EXPECT_EQ(eng_compare_narrow("ab", "ac", 2), -1);
    EXPECT_EQ(eng_compare_narrow("ab", "ab", 2), 0);
    char out[8] = "zzzzzzz";
    eng_copy_narrow("hi", out);
    EXPECT_STREQ(out, "hi");
    // A null source writes an empty string; the next call, with a null destination, is expected to
    // return without writing.
    eng_copy_narrow(nullptr, out);
    EXPECT_STREQ(out, "");
    eng_copy_narrow("hi", nullptr);
}

TEST(Bytes, CopyMoveFind) {
    std::vector<unsigned char> a(300);
    std::iota(a.begin(), a.end(), 0);
    // For each length, b[n] must still be 0xEE afterwards, so no byte past n was written.
    for (int64_t n : {0, 5, 96, 97, 200}) {
        std::vector<unsigned char> b(300, 0xEE);
        eng_copy_bytes(a.data(), b.data(), n);
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + n, b.begin())) << n;
        EXPECT_EQ(b[n], 0xEE) << n;
    }
    // A forward copy into an overlapping area repeats the leading bytes.
    std::vector<unsigned char> c = {1, 2, 3, 4, 5, 6};
    // Copying forward from index 0 to 2 reads bytes already overwritten, which gives 1,2,1,2,1,2.
    eng_copy_bytes(c.data(), c.data() + 2, 4);
    EXPECT_EQ(c, (std::vector<unsigned char>{1, 2, 1, 2, 1, 2}));
    std::vector<unsigned char> d = {1, 2, 3, 4, 5, 6};
    // eng_move_bytes keeps the source bytes intact when the areas overlap: 1,2,1,2,3,4.
    eng_move_bytes(d.data(), d.data() + 2, 4);
    EXPECT_EQ(d, (std::vector<unsigned char>{1, 2, 1, 2, 3, 4}));

    const unsigned char e[] = {7, 7, 7, 9, 7};
    // Returns the index of the first match, or -1 when none is found within the length, including
    // for a zero length or a null pointer.
    EXPECT_EQ(eng_find_byte(e, 5, 9), 3);
    EXPECT_EQ(eng_find_byte(e, 3, 9), -1);
    EXPECT_EQ(eng_find_byte(e, 0, 7), -1);
    EXPECT_EQ(eng_find_byte(nullptr, 5, 7), -1);
    // Finds the first byte that differs from the given one: index 3 here, and -1 when the first
    // three bytes are all 7.
    EXPECT_EQ(eng_find_other_byte(e, 5, 7), 3);
    EXPECT_EQ(eng_find_other_byte(e, 3, 7), -1);
    EXPECT_EQ(eng_find_other_byte(nullptr, 3, 7), -1);
}

}  // namespace
