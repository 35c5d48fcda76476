// Text lengths and UTF-16 text functions: case mapping, case-blind and
// blank-padded comparison, trimming, filling and scanning. Lengths are in
// bytes or 16-bit units; a missing text has length 0 and is left alone.
#pragma once

#include <cstdint>

// Bytes before the terminating zero; 0 for no text.
int64_t eng_narrow_length(const char* text);
// 16-bit units before the terminating zero; 0 for no text.
int64_t eng_wide_length(const char16_t* text);

// In place. Units above 127 go to the host's national-language service when
// there is one; everything else goes through the built-in tables.
void eng_wide_to_upper(char16_t* units, int64_t n);
void eng_wide_to_lower(char16_t* units, int64_t n);
// In place, through the table-only variants' own tables.
void eng_wide_to_upper_simple(char16_t* units, int64_t n);
void eng_wide_to_lower_simple(char16_t* units, int64_t n);

// 1 when both texts are equal without regard to case (built-in lower tables
// only), else 0; texts of different lengths are never equal.
int32_t eng_wide_equal_nocase(const char16_t* a, int64_t a_length, const char16_t* b, int64_t b_length);
// n less the trailing blanks (U+0020).
int64_t eng_wide_trimmed_length(const char16_t* units, int64_t n);
// Compares as if the shorter text were padded with blanks: -2 or 2 when the
// texts differ without regard to case, -1 or 1 when they differ only in case
// (the sign from the first differing unit), 0 when equal.
int32_t eng_wide_compare_padded(const char16_t* a, int64_t a_length, const char16_t* b, int64_t b_length);

// Copies the text with its terminating zero; no source gives an empty text,
// no destination does nothing.
void eng_copy_wide(const char16_t* source, char16_t* destination);
// 1 when all n units equal the value (also for n = 0), else 0.
int32_t eng_wide_all_equal(char16_t value, const char16_t* units, int64_t n);
void eng_wide_fill(char16_t* units, char16_t value, int64_t n);
// -1, 0 or 1 by the first differing unit, compared unsigned.
int32_t eng_compare_wide(const char16_t* a, const char16_t* b, int64_t n);
// Index of the first unit that differs from the value; -1 when none.
int64_t eng_find_other_wide(const char16_t* units, int64_t n, char16_t value);
