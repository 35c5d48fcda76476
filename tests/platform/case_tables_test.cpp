// The built-in case tables: the page layout, the sentinel and exception
// lists, and the Latin-1 behaviour, checked against the tables' own rules.
#include <gtest/gtest.h>

#include <set>

#include "platform/case_tables.h"

namespace {

TEST(CaseTables, PageIndexHoldsTheNineteenMappedPagesInOrder) {
    const int pages[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 33, 60, 61, 62, 63, 66, 73, 510};
    std::set<int> mapped(std::begin(pages), std::end(pages));
    for (int k = 0, next = 0; k < ENG_CASE_PAGES; ++k) {
        if (mapped.count(k)) {
            EXPECT_EQ(eng_case_page_index[k], next * 128) << "page " << k;
            EXPECT_EQ(eng_case_simple_page_index[k], next * 128) << "page " << k;
            ++next;
        } else {
            EXPECT_EQ(eng_case_page_index[k], -1) << "page " << k;
            EXPECT_EQ(eng_case_simple_page_index[k], -1) << "page " << k;
        }
    }
}

struct Direction {
    const int8_t* deltas;
    const uint16_t (*exceptions)[2];
    int pairs;
};

TEST(CaseTables, ExceptionListsAreTheFixedPairsAndOnlySentinelsReachThem) {
    const Direction up{eng_case_upper_deltas, eng_case_upper_exceptions, 20};
    const Direction low{eng_case_lower_deltas, eng_case_lower_exceptions, 19};
    EXPECT_EQ(eng_case_upper_exceptions[0][0], 0x017F);
    EXPECT_EQ(eng_case_upper_exceptions[0][1], 0x0053);
    EXPECT_EQ(eng_case_upper_exceptions[4][0], 0x0258);
    EXPECT_EQ(eng_case_upper_exceptions[4][1], 0x018E);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(eng_case_lower_exceptions[i][0], eng_case_upper_exceptions[i + 1][1]);
        EXPECT_EQ(eng_case_lower_exceptions[i][1], eng_case_upper_exceptions[i + 1][0]);
    }
    for (const Direction& d : {up, low}) {
        EXPECT_EQ(d.exceptions[d.pairs][0], 0);
        std::set<int> from, to;
        for (int i = 0; i < d.pairs; ++i) {
            from.insert(d.exceptions[i][0]);
            to.insert(d.exceptions[i][1]);
        }
        for (int f : from) EXPECT_EQ(to.count(f), 0u) << std::hex << f;
        // Every sentinel names a listed unit and every listed unit has its sentinel.
        std::set<int> sentinels;
        for (int k = 0; k < ENG_CASE_PAGES; ++k) {
            if (eng_case_page_index[k] < 0) continue;
            for (int j = 0; j < 128; ++j) {
                if (d.deltas[eng_case_page_index[k] + j] == ENG_CASE_EXCEPTION) sentinels.insert(k * 128 + j);
            }
        }
        EXPECT_EQ(sentinels, from);
    }
    EXPECT_EQ(eng_case_upper_unit(0x1F79), 0x1FF9);
    EXPECT_EQ(eng_case_lower_unit(0x1FF9), 0x1F79);
    EXPECT_EQ(eng_case_lower_unit(0x018E), 0x0258);
}

TEST(CaseTables, Latin1Behaviour) {
    for (char16_t u = 0; u < 0x100; ++u) {
        char16_t up = u, low = u;
        if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) up = u - 32;
        if (u == 0xFF) up = 0x178;
        if ((u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7)) low = u + 32;
        EXPECT_EQ(eng_case_upper_unit(u), up) << std::hex << int(u);
        EXPECT_EQ(eng_case_lower_unit(u), low) << std::hex << int(u);
    }
    EXPECT_EQ(eng_case_lower_unit(0x178), 0xFF);
    for (char16_t u : {char16_t(0xB5), char16_t(0xDF), char16_t(0x130), char16_t(0x131)}) {
        EXPECT_EQ(eng_case_upper_unit(u), u);
        EXPECT_EQ(eng_case_lower_unit(u), u);
    }
}

TEST(CaseTables, UnmappedPagesAndPairsFromTheCharacterDatabase) {
    struct Pair {
        char16_t lower, upper;
    };
    // Simple case pairs that every edition of the database since 2.1 holds.
    const Pair pairs[] = {{0x0101, 0x0100}, {0x01C6, 0x01C4}, {0x03C9, 0x03A9}, {0x0451, 0x0401},
                          {0x0561, 0x0531}, {0x1E01, 0x1E00}, {0x1F80, 0x1F88}, {0x2170, 0x2160},
                          {0x24D0, 0x24B6}, {0xFF41, 0xFF21}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(eng_case_upper_unit(p.lower), p.upper) << std::hex << int(p.lower);
        EXPECT_EQ(eng_case_lower_unit(p.upper), p.lower) << std::hex << int(p.upper);
    }
    for (char16_t u : {char16_t(0x0300), char16_t(0x3042), char16_t(0xFF80), char16_t(0xFFFF)}) {
        EXPECT_EQ(eng_case_upper_unit(u), u);
        EXPECT_EQ(eng_case_lower_unit(u), u);
    }
}

// The tables hold the simple case pairs of the character database's 2.1
// edition: the Georgian capitals U+10A0 to U+10C5 lower to U+10D0 to U+10F5,
// which have no upper; Greek Extended, Roman numerals, circled and fullwidth
// letters in both directions; and characters that later editions added (or
// mapped elsewhere) unchanged. The upper tables change 675 units, the lower
// 702.
TEST(CaseTables, TheEditionsPairsAndTheirCounts) {
    for (char16_t u = 0x10A0; u <= 0x10C5; ++u) {
        EXPECT_EQ(eng_case_lower_unit(u), u + 0x30) << std::hex << int(u);
        EXPECT_EQ(eng_case_upper_unit(u), u) << std::hex << int(u);
        EXPECT_EQ(eng_case_upper_unit(u + 0x30), u + 0x30) << std::hex << int(u + 0x30);
        EXPECT_EQ(eng_case_lower_unit(u + 0x30), u + 0x30) << std::hex << int(u + 0x30);
    }
    struct Pair {
        char16_t lower, upper;
    };
    const Pair pairs[] = {{0x1F80, 0x1F88}, {0x2170, 0x2160}, {0x24D0, 0x24B6}, {0xFF41, 0xFF21},
                          {0x1F00, 0x1F08}, {0x217F, 0x216F}, {0x24E9, 0x24CF}, {0xFF5A, 0xFF3A}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(eng_case_upper_unit(p.lower), p.upper) << std::hex << int(p.lower);
        EXPECT_EQ(eng_case_lower_unit(p.upper), p.lower) << std::hex << int(p.upper);
    }
    // Added by later editions: Cyrillic U+0400/U+0450, Latin U+0218/U+0219,
    // Greek U+03DA/U+03DB.
    for (char16_t u : {char16_t(0x0400), char16_t(0x0450), char16_t(0x0218), char16_t(0x0219), char16_t(0x03DA),
                       char16_t(0x03DB)}) {
        EXPECT_EQ(eng_case_upper_unit(u), u) << std::hex << int(u);
        EXPECT_EQ(eng_case_lower_unit(u), u) << std::hex << int(u);
    }
    int upper = 0, lower = 0;
    for (int u = 0; u < 0x10000; ++u) {
        upper += eng_case_upper_unit(static_cast<char16_t>(u)) != u;
        lower += eng_case_lower_unit(static_cast<char16_t>(u)) != u;
    }
    EXPECT_EQ(upper, 675);
    EXPECT_EQ(lower, 702);
}

}  // namespace
