// UTF-8 and UTF-16 steps shared by the host's text conversions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes one code point from n > 0 bytes; *used gets the bytes taken (at
// least 1). Malformed, overlong or surrogate sequences give U+FFFD.
uint32_t host_decode_utf8(const unsigned char* p, size_t n, size_t* used);

// Appends a code point as one or two UTF-16 units.
void host_put_utf16(std::u16string& out, uint32_t cp);
