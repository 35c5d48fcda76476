#include "tools/qxmed/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_missing_text(std::string_view text) {
    text = trim_blanks(text);
    return text.empty() || text == "NA" || text == ".";
}

bool read_number(std::string_view text, double& value) {
    text = trim_blanks(text);
    // from_chars takes no '+', so one is dropped here, but never before a
    // second sign.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return false;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
        // A well-formed number beyond the range of a double: the C library
        // tells underflow (kept, as 0 or the nearest subnormal) from overflow.
        const std::string copy(text);
        v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return false;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}
