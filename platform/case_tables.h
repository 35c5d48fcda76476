// Built-in UTF-16 case tables. They stand in for the host's national-language
// service where it is absent, and serve the case-blind comparisons, which never
// ask the host. Read-only; the data are generated (platform/gen_case_tables.pl).
#pragma once

#include <cstdint>

// Pages of 128 units: 512 entries, -1 for a page where no unit changes, else
// the page's first position in each delta table.
constexpr int32_t ENG_CASE_PAGES = 512;
constexpr int32_t ENG_CASE_PAGE_UNITS = 128;
constexpr int32_t ENG_CASE_MAPPED_PAGES = 19;
// A delta of -128 sends the unit to its direction's exception list.
constexpr int8_t ENG_CASE_EXCEPTION = -128;

extern const int16_t eng_case_page_index[ENG_CASE_PAGES];
extern const int8_t eng_case_upper_deltas[ENG_CASE_MAPPED_PAGES * ENG_CASE_PAGE_UNITS];
extern const int8_t eng_case_lower_deltas[ENG_CASE_MAPPED_PAGES * ENG_CASE_PAGE_UNITS];
// Pairs (from, to), ended by a pair whose from is 0.
extern const uint16_t eng_case_upper_exceptions[21][2];
extern const uint16_t eng_case_lower_exceptions[20][2];

// Tables of the table-only variants: 32-bit deltas, no exception list.
extern const int32_t eng_case_simple_page_index[ENG_CASE_PAGES];
extern const int32_t eng_case_simple_upper_deltas[ENG_CASE_MAPPED_PAGES * ENG_CASE_PAGE_UNITS];
extern const int32_t eng_case_simple_lower_deltas[ENG_CASE_MAPPED_PAGES * ENG_CASE_PAGE_UNITS];

// One unit through the upper or the lower tables; an unmapped unit stays.
char16_t eng_case_upper_unit(char16_t u);
char16_t eng_case_lower_unit(char16_t u);
