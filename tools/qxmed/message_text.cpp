#include "tools/qxmed/message_text.h"

#include <fmt/core.h>

namespace {

constexpr size_t QUOTED_CHARACTERS = 40;

// Length of the UTF-8 sequence that starts at s[i], or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF included).
size_t utf8_sequence(std::string_view s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    // C1 control characters (U+0080 to U+009F) are escaped like the others.
    if (n == 2 && b == 0xC2 && byte(i + 1) <= 0x9F) return 0;
    return n;
}

std::string escape(std::string_view s, size_t max_characters) {
    std::string out;
    size_t characters = 0;
    size_t i = 0;
    while (i < s.size()) {
        if (characters == max_characters) {
            out += "...";
            break;
        }
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
        } else if (const size_t n = b >= 0x80 ? utf8_sequence(s, i) : 0; n > 0) {
            out.append(s.substr(i, n));
            i += n;
        } else if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
            out += fmt::format("\\x{:02X}\\x{:02X}", b, static_cast<unsigned char>(s[i + 1]));
            i += 2;
        } else {
            out += fmt::format("\\x{:02X}", b);
            ++i;
        }
        ++characters;
    }
    return out;
}

}  // namespace

std::string quote_text(std::string_view text) { return "'" + escape(text, QUOTED_CHARACTERS) + "'"; }

std::string escape_text(std::string_view text) { return escape(text, std::string_view::npos); }
