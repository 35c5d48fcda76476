// Option accessors of the random-number library over the host's name-value
// store. Names are UTF-16; a length of 0 or less measures the name.
#pragma once

#include <cstdint>

#include "rng/rng_codes.h"

// The option's text, terminated, at most capacity - 1 units. Returns its
// length; 0 when absent, unreadable or of another type. A capacity of 0 or
// less writes nothing; capacity 1 writes only the terminator.
int32_t qxmatget(const char16_t* name, int64_t length, char16_t* buffer, int32_t capacity);
// The option as an integer; a value stored as decimal text is parsed.
int64_t qxmalget(const char16_t* name, int64_t length, int64_t fallback);
// The option as a double.
double qxmadget(const char16_t* name, int64_t length, double fallback);
// One step of a count-down: creates an absent option with the default, else
// stores the value minus 1 (not below -1). Returns the new value.
int32_t qxmalimit(const char16_t* name, int64_t length, int64_t fallback);
// The option's text matched against keywords (UTF-16, terminated) given as
// (keyword, int value) pairs ended by a null keyword.
int32_t qxmalook(const char16_t* name, int64_t length, int32_t fallback, ...);

// Decimal integer text: blanks, one sign, digits, an optional point followed
// only by zeros, blanks. RNG_TEXT_NOT_INTEGER for anything else; positive
// values above 2^53 give 2^53.
int64_t rng_parse_integer_text(const char16_t* text);
