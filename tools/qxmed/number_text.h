// The one rule by which qxmed reads a number, in a data cell and in an
// option alike.
#pragma once

#include <string_view>

// Reads a decimal number: blanks around it are ignored, a leading '+' is
// accepted. False for anything else: infinities, NaNs, numbers too large for
// a double and numbers other than 0 below the smallest normal double
// (2.2e-308), which would be 0 or a subnormal double short of a double's
// digits, included; 0 written with any exponent (0e-400, -0) is 0. The
// double is the one nearest the decimal value.
bool read_number(std::string_view text, double& value);

// Whether read_number refuses the text only for its size: a decimal number
// beyond the largest double (1e400, -1e309), which is said as such, not as
// no number.
bool is_too_large_number(std::string_view text);
// What is said of such a number, after it.
inline constexpr char TOO_LARGE_TEXT[] = "is too large for a double (at most 1.8e308 in size)";
// What is said after a number other than 0 below the smallest normal double.
inline constexpr char TOO_SMALL_TEXT[] =
    "is too small for a double (a number other than 0 is at least 2.2e-308 in size)";

// What is said after a text that read_number refuses only for its size:
// TOO_LARGE_TEXT or TOO_SMALL_TEXT; null for a text it reads or refuses as
// no number.
const char* number_size_text(std::string_view text);

// read_number without its shortcut for short decimals: every text by
// from_chars (strtod for one out of its range), to the same double, more
// slowly.
bool read_number_general(std::string_view text, double& value);

// A data cell: a number as read_number reads it, a missing value (NaN) for
// the texts of is_missing_text, or an infinity for Inf or -Inf in any case
// (the columns that may hold one are the caller's to say). False for
// anything else.
bool read_cell(std::string_view text, double& value);

// The texts a data cell uses for a missing value: empty, "NA" and ".".
bool is_missing_text(std::string_view text);

// The text without the blanks (spaces, tabs, carriage returns) around it.
std::string_view trim_blanks(std::string_view text);
