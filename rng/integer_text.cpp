// Decimal integer text as the option accessors accept it.
#include <cstdint>

#include "rng/options.h"

namespace {
constexpr double kTwo53 = 9007199254740992.0;
bool is_digit(char16_t u) { return u >= u'0' && u <= u'9'; }
}  // namespace

int64_t rng_parse_integer_text(const char16_t* text) {
    if (!text) return RNG_TEXT_NOT_INTEGER;
    const char16_t* p = text;
    while (*p == u' ') ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
    if (!is_digit(*p)) return RNG_TEXT_NOT_INTEGER;
    double value = 0.0;
    for (; is_digit(*p); ++p) {
        value = value * 10.0 + static_cast<double>(*p - u'0');
        // Too large for a double to count exactly: stop.
        if (value > kTwo53) return negative ? RNG_TEXT_NOT_INTEGER : static_cast<int64_t>(kTwo53);
    }
    if (*p == u'.') {
        ++p;
        while (*p == u'0') ++p;
    }
    while (*p == u' ') ++p;
    if (*p != 0) return RNG_TEXT_NOT_INTEGER;
    return static_cast<int64_t>(negative ? -value : value);
}
