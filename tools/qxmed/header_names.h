// The names of a CSV file's header line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The header's names in one block of text, so that a header of many short
// names costs little more than its bytes.
struct HeaderNames {
    std::string text;
    std::vector<size_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
    void add(std::string_view name) {
        text.append(name);
        ends.push_back(text.size());
    }
};

// The first name the header gives twice, in header order.
std::optional<std::string_view> first_duplicate(const HeaderNames& header);

// The separator a header of one field seems to use in place of the comma:
// the first semicolon or tab the field holds, or none. (A file whose fields
// are separated so reads as one column, and no wanted column is found.)
std::optional<char> other_separator(const HeaderNames& header);
