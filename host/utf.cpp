// Conversions between UTF-16 and UTF-8 for recorded journal text and tests.
// Unpaired surrogates become U+FFFD.
#include "host/utf.h"

#include "host/qxhost.h"

namespace {

// Writes one code point as UTF-8 in 1 to 4 bytes chosen by its size: U+20AC takes the three-byte
// branch and gives E2 82 AC.
void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string qxhost_utf8(const char16_t* text, int64_t length) {
    std::string out;
    // A null text gives an empty string, whatever the length says.
    if (!text) return out;
    for (int64_t i = 0; i < length; ++i) {
        uint32_t u = text[i];
        // A high surrogate followed by a low one combines, and the low unit is skipped: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        put_utf8(out, u);
    }
    return out;
}

std::string qxhost_utf8(const std::u16string& text) {
    return qxhost_utf8(text.data(), static_cast<int64_t>(text.size()));
}

uint32_t host_decode_utf8(const unsigned char* p, size_t n, size_t* used) {
    // p[0] is read before any check, so n must be at least 1.
    unsigned char b = p[0];
    *used = 1;
    if (b < 0x80) return b;
    size_t extra;
    uint32_t cp;
    // C0 and C1 can only start overlong forms, and F5 to FF only values above U+10FFFF, so they
    // fall to the U+FFFD branch using one byte, as a stray continuation byte does.
    if (b >= 0xC2 && b < 0xE0) {
        extra = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
        extra = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
        extra = 3, cp = b & 0x07;
    } else {
        return 0xFFFD;
    }
    // The second byte's range also rules out overlong forms, surrogates and
    // values above U+10FFFF, so a bad sequence is replaced by its maximal
    // valid prefix as one U+FFFD and decoding resumes at the offending byte.
    unsigned char low = 0x80, high = 0xBF;
    if (b == 0xE0) low = 0xA0;
    else if (b == 0xED) high = 0x9F;
    else if (b == 0xF0) low = 0x90;
    else if (b == 0xF4) high = 0x8F;
    for (size_t k = 1; k <= extra; ++k) {
        // k < n catches a sequence cut off by the end of the input. For E2 82 41, byte 82 passes
        // but 41 fails, so used is 2 and the next call starts at 41.
        bool in_range = k < n && (k == 1 ? (p[k] >= low && p[k] <= high) : (p[k] & 0xC0) == 0x80);
        if (!in_range) {
            *used = k;
            return 0xFFFD;
        }
        // For E2 82 AC, cp starts at 2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    *used = extra + 1;
    return cp;
}

void host_put_utf16(std::u16string& out, uint32_t cp) {
    if (cp >= 0x10000) {
        // For 0x1F600, the offset 0xF600 splits into a top ten bits of 0x3D, giving D83D, and a
        // low ten bits of 0x200, giving DE00.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

std::u16string qxhost_utf16(const std::string& utf8) {
    std::u16string out;
    auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t i = 0, n = utf8.size();
    while (i < n) {
        size_t used;
        // used is always at least 1, so the loop advances on any input and stops at n.
        host_put_utf16(out, host_decode_utf8(p + i, n - i, &used));
        i += used;
    }
    return out;
}
