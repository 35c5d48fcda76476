// An output array inside a band of sentinels on either side: a write before,
// inside or after the usable elements shows in a plain build as well as
// under AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace spktest {

template <class T>
struct Guarded {
    static constexpr size_t kBand = 16;
    std::vector<T> all;
    T sentinel;
    size_t size;
    Guarded(size_t n, T s) : all(n + 2 * kBand, s), sentinel(s), size(n) {}
    T* data() { return all.data() + kBand; }
    T& operator[](size_t i) { return data()[i]; }
    // Positions written since construction (compared bit for bit), counted
    // from the start of the lower band.
    std::vector<size_t> written() const {
        std::vector<size_t> w;
        for (size_t i = 0; i < all.size(); ++i)
            if (std::memcmp(&all[i], &sentinel, sizeof(T)) != 0) w.push_back(i);
        return w;
    }
    bool untouched() const { return written().empty(); }
    // Nothing written outside the usable elements.
    bool bands_intact() const {
        for (size_t i : written())
            if (i < kBand || i >= kBand + size) return false;
        return true;
    }
};

}  // namespace spktest
