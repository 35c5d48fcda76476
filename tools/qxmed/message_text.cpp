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
    return n;
}

// Characters that are not printed as they are though their UTF-8 is valid:
// the C1 controls (U+0080 to U+009F), and the line and paragraph separators
// (U+2028, U+2029), which end the line of a one-line message.
bool unprintable(std::string_view s, size_t i, size_t n) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    if (n == 2) return byte(i) == 0xC2 && byte(i + 1) <= 0x9F;
    return n == 3 && byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9);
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
            // One character, escaped byte by byte when it is not to be printed.
            if (unprintable(s, i, n)) {
                for (size_t k = 0; k < n; ++k) out += fmt::format("\\x{:02X}", static_cast<unsigned char>(s[i + k]));
            } else {
                out.append(s.substr(i, n));
            }
            i += n;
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
