#include "tools/qxmed/number_text.h"

#include <charconv>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MAX_EXACT_POWER = 22;
constexpr uint64_t MAX_EXACT_INTEGER = uint64_t{1} << 53;
// The longest fraction the shortcut counts: far beyond any power it can
// take, and small enough for an int with an exponent added.
constexpr ptrdiff_t MAX_FRACTION_DIGITS = 1000;

// The common short decimal (at most 19 significant digits, the digits an
// integer of at most 2^53 and the power of ten at most 22 either way): the
// digits and the power are exact doubles, so one multiplication or division
// rounds the value once, to the double nearest it, which is what the general
// reading below gives. False for any other text, which the general reading
// then decides.
bool read_short_decimal(std::string_view t, double& value) {
    const char* p = t.data();
    const char* const end = p + t.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* const mantissa = p;
    // Leading zeros carry no digit; the digits after them accumulate, and an
    // unsigned overflow past 19 of them is caught by their count below.
    while (p < end && *p == '0') ++p;
    uint64_t digits = 0;
    const char* first = p;
    while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    ptrdiff_t count = p - first;
    bool any = p > mantissa;
    int power = 0;
    if (p < end && *p == '.') {
        const char* const fraction = ++p;
        if (digits == 0)
            while (p < end && *p == '0') ++p;
        first = p;
        while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
        count += p - first;
        // A longer fraction (leading zeros past the 19 digits) is the general
        // reading's: its power, added to an exponent below, must be exact.
        if (p - fraction > MAX_FRACTION_DIGITS) return false;
        power = -static_cast<int>(p - fraction);
        any = any || p > fraction;
    }
    if (!any || count > 19) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool minus = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        if (p == end) return false;
        int e = 0;
        for (; p < end && is_digit(*p); ++p) {
            if (e > 1000) return false;
            e = e * 10 + (*p - '0');
        }
        power += minus ? -e : e;
    }
    if (p != end) return false;
    if (digits == 0) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    if (digits > MAX_EXACT_INTEGER || power < -MAX_EXACT_POWER || power > MAX_EXACT_POWER) return false;
    const double d = static_cast<double>(digits);
    const double v = power < 0 ? d / EXACT_POWERS[-power] : d * EXACT_POWERS[power];
    value = negative ? -v : v;
    return true;
}

// What the general reading made of a text.
enum class Reading { number, too_large, too_small, none };

// Whether a decimal text that reads as a double has a digit other than 0
// before its exponent, that is whether the number it writes is not 0.
bool has_nonzero_digit(std::string_view text) {
    for (const char c : text) {
        if (c == 'e' || c == 'E') return false;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// Any other text: from_chars gives the nearest double; the C library tells
// underflow from overflow. A number other than 0 below the smallest normal
// double is refused as overflow is: it would be 0, or a subnormal double,
// which keeps fewer digits than a double carries (1e-323 one), and either
// goes on into the models without a word.
Reading read_general(std::string_view text, double& value) {
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (end != text.data() + text.size()) return Reading::none;
    if (ec == std::errc::result_out_of_range) {
        const std::string copy(text);
        v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return Reading::too_large;
    } else if (ec != std::errc()) {
        return Reading::none;
    }
    if (!std::isfinite(v)) return Reading::none;
    if (v == 0.0 ? has_nonzero_digit(text) : std::fabs(v) < std::numeric_limits<double>::min())
        return Reading::too_small;
    value = v;
    return Reading::number;
}

// A trimmed text, a short decimal by the shortcut when `shortcut` says so.
Reading read_trimmed(std::string_view text, double& value, bool shortcut) {
    // from_chars takes no '+', so one is dropped here, but never before a
    // second sign.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return Reading::none;
    if (shortcut && read_short_decimal(text, value)) return Reading::number;
    return read_general(text, value);
}

bool is_infinity_text(std::string_view t, double& value) {
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.size() != 3) return false;
    const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
    if (lower(t[0]) != 'i' || lower(t[1]) != 'n' || lower(t[2]) != 'f') return false;
    value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
}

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
    return read_trimmed(trim_blanks(text), value, true) == Reading::number;
}

bool read_number_general(std::string_view text, double& value) {
    return read_trimmed(trim_blanks(text), value, false) == Reading::number;
}

bool is_too_large_number(std::string_view text) {
    double value = 0.0;
    return read_trimmed(trim_blanks(text), value, false) == Reading::too_large;
}

const char* number_size_text(std::string_view text) {
    double value = 0.0;
    switch (read_trimmed(trim_blanks(text), value, false)) {
    case Reading::too_large: return TOO_LARGE_TEXT;
    case Reading::too_small: return TOO_SMALL_TEXT;
    default: return nullptr;
    }
}

bool read_cell(std::string_view text, double& value) {
    // Most cells are a short decimal alone, which no other rule reads
    // differently.
    if (read_short_decimal(text, value)) return true;
    text = trim_blanks(text);
    if (text.empty() || text == "NA" || text == ".") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return read_trimmed(text, value, true) == Reading::number || is_infinity_text(text, value);
}
