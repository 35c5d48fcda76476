// The host's UTF-16 printf, behind every journal and qxFormatText.
//
// Directives follow C's printf: flags "-+ #0", a width and a precision (either
// may be '*'), the length modifiers hh h l ll L q I64 (l is 64-bit, as on this
// platform), and the conversions d i u o x X c C s S f F e E g G a A p %.
// Text directives read UTF-16 (s, S, c, C) unless marked narrow with h.
// Anything else, %n among it, is copied as it stands and takes no argument.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/wide_format.h"

namespace {

constexpr int64_t kMaxField = 1 << 20;  // width and precision limit, against runaway padding

// width and precision stay -1 when the directive gives none. flags keeps the flag characters in
// their order for the rebuilt C format.
struct Directive {
    std::string flags;
    int64_t width = -1;
    int64_t precision = -1;
    enum { none, hh, h, l, ll, L } length = none;
    char16_t conversion = 0;
};

bool is_flag(char16_t c) { return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits past the limit are still consumed but stop adding. v never exceeds about ten times the
// limit, so it cannot overflow, and "99999999" returns 1048576.
int64_t read_number(const char16_t* f, int64_t n, int64_t& i) {
    int64_t v = 0;
    while (i < n && is_digit(f[i])) {
        if (v < kMaxField) v = v * 10 + (f[i] - u'0');
        ++i;
    }
    return v < kMaxField ? v : kMaxField;
}

// Only '-' is consulted here. A width of -1, or one not above the body's length, adds no spaces.
void pad_and_append(std::u16string& out, const std::u16string& body, const Directive& d) {
    int64_t pad = d.width > static_cast<int64_t>(body.size()) ? d.width - static_cast<int64_t>(body.size()) : 0;
    bool left = d.flags.find('-') != std::string::npos;
    if (!left) out.append(static_cast<size_t>(pad), u' ');
    out += body;
    if (left) out.append(static_cast<size_t>(pad), u' ');
}

// Renders a numeric directive with the C library and widens the ASCII result.
template <class T>
void append_numeric(std::u16string& out, const Directive& d, const char* length, char conversion, T value) {
    // Rebuilds a narrow C format from the parsed parts: flags "-", width 8, precision 3, length
    // "ll" and 'd' give "%-8.3lld".
    std::string spec = "%" + d.flags;
    if (d.width >= 0) spec += std::to_string(d.width);
    if (d.precision >= 0) spec += "." + std::to_string(d.precision);
    spec += length;
    spec += conversion;
    // The first call only measures the output. A result of 0, or an encoding error, appends
    // nothing. The string gets one extra byte for the terminator the second call writes.
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), spec.c_str(), value);
    // Each byte becomes one UTF-16 unit of the same value.
    for (int k = 0; k < n; ++k) out += static_cast<char16_t>(static_cast<unsigned char>(text[k]));
}

// A precision limits the units copied, not the field width. A null pointer prints "(null)", which
// the precision also cuts.
void append_text(std::u16string& out, const Directive& d, va_list* ap, bool narrow) {
    std::u16string body;
    int64_t limit = d.precision;
    if (narrow) {
        const char* s = va_arg(*ap, const char*);
        if (!s) s = "(null)";
        // Narrow bytes are widened one by one to the unit of the same value, not decoded as UTF-8.
        for (int64_t k = 0; (limit < 0 || k < limit) && s[k]; ++k)
            body += static_cast<char16_t>(static_cast<unsigned char>(s[k]));
    } else {
        const char16_t* s = va_arg(*ap, const char16_t*);
        if (!s) s = u"(null)";
        for (int64_t k = 0; (limit < 0 || k < limit) && s[k]; ++k) body += s[k];
    }
    pad_and_append(out, body, d);
}

void append_char(std::u16string& out, const Directive& d, va_list* ap, bool narrow) {
    // The character arrives promoted to int. A wide one keeps its low 16 bits, and a narrow one
    // its low 8.
    int v = va_arg(*ap, int);
    char16_t c = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
    pad_and_append(out, std::u16string(1, c), d);
}

void append_integer(std::u16string& out, const Directive& d, va_list* ap, char conv) {
    bool is_signed = conv == 'd' || conv == 'i';
    // l, ll, q and I64 all parse to ll, so each of them reads a 64-bit argument.
    if (d.length == Directive::l || d.length == Directive::ll) {
        if (is_signed) append_numeric(out, d, "ll", conv, static_cast<long long>(va_arg(*ap, int64_t)));
        else append_numeric(out, d, "ll", conv, static_cast<unsigned long long>(va_arg(*ap, uint64_t)));
        return;
    }
    // hh, h and no modifier read an int, as varargs promote them. The C library applies the
    // narrowing that the length letters ask for.
    int v = va_arg(*ap, int);
    const char* len = d.length == Directive::hh ? "hh" : d.length == Directive::h ? "h" : "";
    if (is_signed) append_numeric(out, d, len, conv, v);
    else append_numeric(out, d, len, conv, static_cast<unsigned>(v));
}

// Parses the directive that starts at f[i] == '%'. Returns false when it is not
// one we know; i is left after what was read.
bool parse_directive(const char16_t* f, int64_t n, int64_t& i, Directive& d, va_list* ap) {
    ++i;
    while (i < n && is_flag(f[i])) d.flags += static_cast<char>(f[i++]);
    if (i < n && f[i] == u'*') {
        ++i;
        // A negative '*' width means left-justify, as in C.
        int w = va_arg(*ap, int);
        if (w < 0) {
            d.flags += '-';
            // Negating INT32_MIN would overflow int, so it is taken as INT32_MAX; the clamp below
            // brings that to the limit.
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        d.width = w < kMaxField ? w : kMaxField;
    } else if (i < n && is_digit(f[i])) {
        d.width = read_number(f, n, i);
    }
    if (i < n && f[i] == u'.') {
        ++i;
        if (i < n && f[i] == u'*') {
            ++i;
            int p = va_arg(*ap, int);
            // A negative '*' precision counts as no precision given.
            d.precision = p < 0 ? -1 : (p < kMaxField ? p : kMaxField);
        } else {
            d.precision = read_number(f, n, i);
        }
    }
    // Two- and three-unit modifiers are tried before the one-unit ones, so "hh" is not read as h
    // followed by conversion 'h'.
    if (i + 1 < n && f[i] == u'h' && f[i + 1] == u'h') d.length = Directive::hh, i += 2;
    else if (i + 1 < n && f[i] == u'l' && f[i + 1] == u'l') d.length = Directive::ll, i += 2;
    else if (i + 2 < n && f[i] == u'I' && f[i + 1] == u'6' && f[i + 2] == u'4') d.length = Directive::ll, i += 3;
    else if (i < n && f[i] == u'h') d.length = Directive::h, ++i;
    else if (i < n && (f[i] == u'l' || f[i] == u'q')) d.length = Directive::ll, ++i;
    else if (i < n && f[i] == u'L') d.length = Directive::L, ++i;
    // A format that ends inside a directive fails, so the caller copies the unfinished directive
    // as text.
    if (i >= n) return false;
    // The conversion unit is consumed even when it is unknown, so "%n" fails and is copied whole,
    // both units.
    d.conversion = f[i++];
    switch (d.conversion) {
        case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
        case u'c': case u'C': case u's': case u'S':
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
        case u'p': case u'%':
            return true;
        default:
            return false;
    }
}

void append_directive(std::u16string& out, const Directive& d, va_list* ap) {
    // Only h and hh make c and s narrow; every other length leaves them UTF-16.
    bool narrow = d.length == Directive::h || d.length == Directive::hh;
    switch (d.conversion) {
        case u'%': out += u'%'; break;
        case u'c': case u'C': append_char(out, d, ap, narrow); break;
        case u's': case u'S': append_text(out, d, ap, narrow); break;
        case u'p': append_numeric(out, d, "", 'p', va_arg(*ap, void*)); break;
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A':
            append_numeric(out, d, "", static_cast<char>(d.conversion), va_arg(*ap, double));
            break;
        // Only d i u o x X reach this branch, since parse_directive accepts no other conversion
        // beyond those the cases above take.
        default: append_integer(out, d, ap, static_cast<char>(d.conversion)); break;
    }
}

}  // namespace

int64_t host_wide_length(const char16_t* text) {
    int64_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

std::u16string host_render(const char16_t* format, int64_t format_length, va_list* ap) {
    std::u16string out;
    if (!format) return out;
    // A length of 0 or less means the format runs to its terminator.
    int64_t n = format_length > 0 ? format_length : host_wide_length(format);
    int64_t i = 0;
    while (i < n) {
        if (format[i] != u'%') {
            out += format[i++];
            continue;
        }
        int64_t start = i;
        Directive d;
        // On failure, everything from the '%' through the last unit read is copied as it stands.
        if (parse_directive(format, n, i, d, ap)) append_directive(out, d, ap);
        else out.append(format + start, static_cast<size_t>(i - start));
    }
    return out;
}

int32_t host_copy_out(const std::u16string& text, char16_t* buffer, int64_t capacity, int64_t* written) {
    int64_t full = static_cast<int64_t>(text.size());
    // A null buffer with capacity 0 is a size query: written gets the full length and the result
    // is 0.
    if (!buffer) {
        if (written) *written = full;
        return capacity == 0 ? 0 : qx_status(QX_BAD_ARGUMENT);
    }
    if (capacity <= 0) {
        if (written) *written = 0;
        return qx_status(QX_BUFFER_TOO_SMALL);
    }
    // One unit is kept for the terminator. Five units into capacity 4 keep 3, put 0 at buffer[3]
    // and return QX_BUFFER_TOO_SMALL.
    int64_t keep = full < capacity ? full : capacity - 1;
    // Never end on the first half of a surrogate pair that was cut.
    if (keep < full && keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00) --keep;
    std::memcpy(buffer, text.data(), static_cast<size_t>(keep) * sizeof(char16_t));
    buffer[keep] = 0;
    if (written) *written = keep;
    return keep == full ? 0 : qx_status(QX_BUFFER_TOO_SMALL);
}

int32_t qxhost_format(const char16_t* format, int64_t format_length, char16_t* buffer, int64_t capacity,
                      int64_t* written, va_list args) {
    va_list ap;
    // The local copy gives host_render a real va_list to point at, and it consumes that copy
    // rather than args.
    va_copy(ap, args);
    std::u16string text = host_render(format, format_length, &ap);
    va_end(ap);
    return host_copy_out(text, buffer, capacity, written);
}

std::u16string qxhost_format_string(const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    // A format length of 0 makes host_render read up to the terminator.
    std::u16string text = host_render(format, 0, &ap);
    va_end(ap);
    return text;
}
