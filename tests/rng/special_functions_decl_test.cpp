// The variate methods declare the few special functions they call instead
// of including the special-function header; compiling both headers in one
// unit makes any difference between the two declarations a build error.
#include <gtest/gtest.h>

#include <type_traits>

#include "rng/special_functions.h"
#include "specfun/specfun.h"

TEST(VariateSpecialFunctions, DeclarationsMatchTheDefinitions) {
    static_assert(std::is_same_v<decltype(&sf_exp), double (*)(double)>);
    static_assert(std::is_same_v<decltype(&sf_pow_checked), double (*)(double, double, int32_t*)>);
    static_assert(std::is_same_v<decltype(&sf_log1p), double (*)(double)>);
    EXPECT_EQ(SF_POW_OK, 0);  // what the variates compare the code with
}
