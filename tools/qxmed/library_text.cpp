#include "tools/qxmed/library_text.h"

#include <cctype>
#include <string_view>

#include "tools/qxmed/message_text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number at `at` and where it ends; false when there is none or it is too
// long to be a position.
bool number_at(std::string_view text, size_t at, int64_t& value, size_t& end) {
    end = at;
    value = 0;
    while (end < text.size() && is_digit(text[end]) && end - at < 18) value = value * 10 + (text[end++] - '0');
    return end > at && (end == text.size() || !is_digit(text[end]));
}

// Whether `word` ends at `at` and starts a word.
bool word_before(std::string_view text, size_t at, std::string_view word) {
    if (at < word.size()) return false;
    const size_t start = at - word.size();
    if (text.substr(start, word.size()) != word) return false;
    return start == 0 || !std::isalpha(static_cast<unsigned char>(text[start - 1]));
}

}  // namespace

std::string with_file_positions(const std::string& message, const AnalysisInput& in) {
    std::string out;
    const std::string_view text(message);
    size_t i = 0;
    while (i < text.size()) {
        int64_t n = 0;
        size_t end = 0;
        if (is_digit(text[i]) && (i == 0 || !is_digit(text[i - 1])) && number_at(text, i, n, end)) {
            if ((word_before(text, i, "row ") || word_before(text, i, "Row ")) && n >= 1 &&
                n <= static_cast<int64_t>(in.file_rows.size())) {
                out += std::to_string(in.file_rows[static_cast<size_t>(n - 1)] + 1);
                i = end;
                continue;
            }
            if (word_before(text, i, "column ") && n < static_cast<int64_t>(in.layout_names.size())) {
                out += quote_text(in.layout_names[static_cast<size_t>(n)]);
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}
