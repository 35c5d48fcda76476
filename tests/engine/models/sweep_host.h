// Our host with the library's services handed over, for the sweep and fit
// tests: worker pools come from its "qxmiro" component, blocks from a plain
// pool. On teardown nothing the test made may be left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/host_pool_fixture.h"
#include "engine/records/model_state.h"
#include "host/qxhost.h"
#include "platform/services.h"
#include "qxvela/packed.h"

class SweepHostTest : public HostPoolTest {
protected:
    SweepHostTest() : HostPoolTest("sweep test") {}
};

// A model state with its own estimates and aliasing buffers.
struct TestModel {
    explicit TestModel(int32_t columns, double epsilon = 1e-9)
        : estimates(columns + 2, -12345.0), aliasing(columns + 2, 'x') {
        std::memset(&state, 0, sizeof state);
        state.columns = columns;
        state.columns_plus_one = columns + 1;
        state.epsilon = epsilon;
        state.estimates = estimates.data();
        state.aliasing = aliasing.data();
        state.array_length = columns + 1;
        state.aliasing_length = columns + 2;
        aliasing.back() = 0;
    }
    std::string text() const { return std::string(aliasing.data()); }
    ModelState state;
    std::vector<double> estimates;
    std::vector<char> aliasing;
};

// The packed cross-products of the columns (each a vector over rows) with
// row weights, in column order.
inline std::vector<double> weighted_crossproducts(const std::vector<std::vector<double>>& cols,
                                                  const std::vector<double>& w) {
    const size_t n = cols.size();
    std::vector<double> a(qx_packed_size(static_cast<int64_t>(n)), 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j) {
            double s = 0.0;
            for (size_t r = 0; r < w.size(); ++r) s += w[r] * cols[i][r] * cols[j][r];
            a[qx_packed_index(static_cast<int64_t>(i), static_cast<int64_t>(j))] = s;
        }
    return a;
}
