/*
 * Maps one UTF-16 unit through a page index and a signed delta table, and sends units flagged with
 * the exception delta to a linear search of an exception list.
 */
#include "platform/case_tables.h"

namespace {

char16_t map_unit(char16_t u, const int8_t* deltas, const uint16_t (*exceptions)[2]) {
    // For u = 0xE9 the page is 233 / 128 = 1, and the delta is read at that page's start + 105.
    const int32_t start = eng_case_page_index[u / ENG_CASE_PAGE_UNITS];
    if (start < 0) return u;
    const int8_t delta = deltas[start + u % ENG_CASE_PAGE_UNITS];
    if (delta != ENG_CASE_EXCEPTION) return static_cast<char16_t>(u + delta);
    // The scan stops at the pair whose from is 0; a flagged unit not in the list comes back
    // unchanged.
    for (int32_t i = 0; exceptions[i][0] != 0; ++i) {
        if (exceptions[i][0] == u) return static_cast<char16_t>(exceptions[i][1]);
    }
    return u;
}

}  // namespace

char16_t eng_case_upper_unit(char16_t u) {
    return map_unit(u, eng_case_upper_deltas, eng_case_upper_exceptions);
}

char16_t eng_case_lower_unit(char16_t u) {
    return map_unit(u, eng_case_lower_deltas, eng_case_lower_exceptions);
}
