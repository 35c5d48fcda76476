/*
 * UTF-16 text routines. Full case mapping goes through map_in_place, which reads the calling
 * thread's services at each call and picks the host function or the built-in table per unit. The
 * simple variants use only page-indexed delta tables. Padded comparison ranks a case-blind
 * difference above a case-only one.
 */
#include "platform/wide_text.h"

#include "platform/case_tables.h"
#include "platform/services.h"
#include "platform/terminated_text.h"

namespace {

constexpr char16_t kBlank = u' ';
constexpr char16_t kLastAscii = 127;

typedef char16_t (*HostCaseFn)(QxNls*, char16_t, int32_t);

// host_op is a pointer to member that selects the QxNls function, so upper and lower share one
// loop. The function is looked up once per call, not once per unit.
void map_in_place(char16_t* units, int64_t n, char16_t (*table_map)(char16_t), HostCaseFn QxNls::*host_op) {
    if (!units) return;
    QxServices* services = eng_services();
    QxNls* nls = services ? services->nls : nullptr;
    HostCaseFn host_map = nls ? nls->*host_op : nullptr;
    for (int64_t i = 0; i < n; ++i) {
        const char16_t u = units[i];
        units[i] = (host_map && u > kLastAscii) ? host_map(nls, u, 1) : table_map(u);
    }
}

void map_simple_in_place(char16_t* units, int64_t n, const int32_t* deltas) {
    if (!units) return;
    for (int64_t i = 0; i < n; ++i) {
        const char16_t u = units[i];
        // A negative page index leaves every unit of that page unchanged. Otherwise the unit's
        // offset within its page picks the delta that is added to it.
        const int32_t start = eng_case_simple_page_index[u / ENG_CASE_PAGE_UNITS];
        if (start >= 0) units[i] = static_cast<char16_t>(u + deltas[start + u % ENG_CASE_PAGE_UNITS]);
    }
}

}  // namespace

int64_t eng_narrow_length(const char* text) { return eng_terminated_length(text); }

int64_t eng_wide_length(const char16_t* text) { return eng_terminated_length(text); }

void eng_wide_to_upper(char16_t* units, int64_t n) {
    map_in_place(units, n, eng_case_upper_unit, &QxNls::qxCharUpper);
}

void eng_wide_to_lower(char16_t* units, int64_t n) {
    map_in_place(units, n, eng_case_lower_unit, &QxNls::qxCharLower);
}

void eng_wide_to_upper_simple(char16_t* units, int64_t n) {
    map_simple_in_place(units, n, eng_case_simple_upper_deltas);
}

void eng_wide_to_lower_simple(char16_t* units, int64_t n) {
    map_simple_in_place(units, n, eng_case_simple_lower_deltas);
}

int32_t eng_wide_equal_nocase(const char16_t* a, int64_t a_length, const char16_t* b, int64_t b_length) {
    if (a_length != b_length) return 0;
    for (int64_t i = 0; i < a_length; ++i) {
        if (eng_case_lower_unit(a[i]) != eng_case_lower_unit(b[i])) return 0;
    }
    return 1;
}

int64_t eng_wide_trimmed_length(const char16_t* units, int64_t n) {
    // Only U+0020 is trimmed; tabs and other space characters remain.
    if (!units) return 0;
    while (n > 0 && units[n - 1] == kBlank) --n;
    return n;
}

int32_t eng_wide_compare_padded(const char16_t* a, int64_t a_length, const char16_t* b, int64_t b_length) {
    const int64_t m = a_length < b_length ? a_length : b_length;
    int32_t provisional = 0;
    for (int64_t i = 0; i < m; ++i) {
        if (a[i] == b[i]) continue;
        // The first case-sensitive difference is kept and returned only if no case-blind
        // difference follows. For "abc" against "aBd", position 1 sets provisional to 1 ('b' >
        // 'B'), then position 2 returns -2 ('c' < 'd').
        if (provisional == 0) provisional = a[i] < b[i] ? -1 : 1;
        const char16_t la = eng_case_lower_unit(a[i]);
        const char16_t lb = eng_case_lower_unit(b[i]);
        if (la < lb) return -2;
        if (la > lb) return 2;
    }
    // The longer text's tail must be all blanks to keep the provisional result. Any other unit
    // there makes the shorter text sort first with a case-blind result.
    if (a_length < b_length) return eng_wide_all_equal(kBlank, b + m, b_length - m) ? provisional : -2;
    if (b_length < a_length) return eng_wide_all_equal(kBlank, a + m, a_length - m) ? provisional : 2;
    return provisional;
}

void eng_copy_wide(const char16_t* source, char16_t* destination) { eng_copy_terminated(source, destination); }

int32_t eng_wide_all_equal(char16_t value, const char16_t* units, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (units[i] != value) return 0;
    }
    return 1;
}

void eng_wide_fill(char16_t* units, char16_t value, int64_t n) {
    for (int64_t i = 0; i < n; ++i) units[i] = value;
}

int32_t eng_compare_wide(const char16_t* a, const char16_t* b, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int64_t eng_find_other_wide(const char16_t* units, int64_t n, char16_t value) {
    if (!units) return -1;
    for (int64_t i = 0; i < n; ++i) {
        if (units[i] != value) return i;
    }
    return -1;
}
