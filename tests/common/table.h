// The table-test idiom: a static array of cases and a loop that names each
// failing case by its row, so one test covers many inputs without near-copies.
//
//   struct Case { double x; double expected; };
//   constexpr Case kCases[] = {{0.0, 1.0}, {1.0, 2.718281828459045}};
//   for_each_case(kCases, [](const Case& c) { EXPECT_EQ(f(c.x), c.expected); });
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

template <class Case, size_t N, class F>
void for_each_case(const Case (&cases)[N], F&& check) {
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(::testing::Message() << "case #" << i);
        check(cases[i]);
    }
}
