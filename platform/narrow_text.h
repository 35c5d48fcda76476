// Narrow (byte) text functions: copying, ASCII case mapping, filling,
// comparing and scanning. Each returns at once for a zero count.
#pragma once

#include <cstdint>

// Copies the text with its terminating zero; no source gives an empty text,
// no destination does nothing.
void eng_copy_narrow(const char* source, char* destination);
// In place: a-z to A-Z (A-Z to a-z); every other byte unchanged.
void eng_narrow_to_upper(char* bytes, int64_t n);
void eng_narrow_to_lower(char* bytes, int64_t n);
// 1 when all n bytes equal the value (also for n = 0), else 0.
int32_t eng_narrow_all_equal(uint8_t value, const char* bytes, int64_t n);
void eng_fill_narrow(char* bytes, uint8_t value, int64_t n);
// -1, 0 or 1 by the first differing byte, compared unsigned.
int32_t eng_compare_narrow(const char* a, const char* b, int64_t n);
