/*
 * Reports two header faults: the first repeated name, and a semicolon or tab inside a lone field.
 */
#include "tools/qxmed/header_names.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

std::optional<std::string_view> first_duplicate(const HeaderNames& header) {
    std::vector<uint32_t> order(header.size());
    std::iota(order.begin(), order.end(), 0u);
    // A stable sort puts equal names side by side in header order, so for the header b,a,b the
    // order is 1,0,2 and the adjacent pair 0,2 gives first = 2, which is "b".
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return header[a] < header[b]; });
    size_t first = header.size();  // the earliest second occurrence
    for (size_t i = 1; i < order.size(); ++i)
        if (header[order[i]] == header[order[i - 1]]) first = std::min<size_t>(first, order[i]);
    if (first == header.size()) return std::nullopt;
    return header[first];
}

std::optional<char> other_separator(const HeaderNames& header) {
    if (header.size() != 1) return std::nullopt;
    const size_t at = header[0].find_first_of(";\t");
    if (at == std::string_view::npos) return std::nullopt;
    return header[0][at];
}
