// Case mapping of single UTF-16 units: the simple case pairs of the scripts
// a statistics user meets in option values and names (Latin, Greek, Cyrillic,
// Armenian, Georgian, Roman numerals, circled and fullwidth letters). A unit
// without a pair maps to itself.
#include "host/case_map.h"

#include <cstdint>

namespace {

// A block of lower-case units at a fixed distance from their capitals.
struct Shift {
    char16_t lower_first, lower_last;
    int32_t to_upper;  // upper = lower + to_upper
};

constexpr Shift kShifts[] = {
    {u'a', u'z', -32},
    {0x00E0, 0x00F6, -32}, {0x00F8, 0x00FE, -32},
    {0x03B1, 0x03C1, -32}, {0x03C3, 0x03CB, -32},
    {0x03AC, 0x03AC, -38}, {0x03AD, 0x03AF, -37}, {0x03CC, 0x03CC, -64}, {0x03CD, 0x03CE, -63},
    {0x0430, 0x044F, -32}, {0x0450, 0x045F, -80},
    {0x0561, 0x0586, -48},
    {0x2D00, 0x2D25, -7264},   // Georgian
    {0x2170, 0x217F, -16},
    {0x24D0, 0x24E9, -26},
    {0xFF41, 0xFF5A, -32},
};

// Blocks where capitals and small letters alternate, capital first at an
// even (or odd) unit.
struct Alternate {
    char16_t first, last;
};

constexpr Alternate kAlternates[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0179, 0x017E},
    {0x0182, 0x0185}, {0x01A0, 0x01A5}, {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F8, 0x021F},
    {0x0222, 0x0233}, {0x03D8, 0x03EF}, {0x0460, 0x0481}, {0x048A, 0x04BF}, {0x04C1, 0x04CE},
    {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

struct Pair {
    char16_t upper, lower;
};

constexpr Pair kPairs[] = {
    {0x0178, 0x00FF}, {0x0181, 0x0253}, {0x0186, 0x0254}, {0x018A, 0x0257}, {0x018E, 0x0258},
    {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0193, 0x0260}, {0x0194, 0x0263}, {0x0197, 0x0268},
    {0x0196, 0x0269}, {0x019C, 0x026F}, {0x019D, 0x0272}, {0x01A9, 0x0283}, {0x01AE, 0x0288},
    {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B7, 0x0292},
};

constexpr char16_t kFinalSigma = 0x03C2, kCapitalSigma = 0x03A3;

bool alternate_upper(char16_t u, const Alternate& a) { return ((u - a.first) & 1) == 0; }

}  // namespace

char16_t host_char_upper(char16_t u) {
    if (u == kFinalSigma) return kCapitalSigma;
    for (const Pair& p : kPairs)
        if (p.lower == u) return p.upper;
    for (const Shift& s : kShifts)
        if (u >= s.lower_first && u <= s.lower_last) return static_cast<char16_t>(u + s.to_upper);
    for (const Alternate& a : kAlternates)
        if (u >= a.first && u <= a.last) return alternate_upper(u, a) ? u : static_cast<char16_t>(u - 1);
    return u;
}

char16_t host_char_lower(char16_t u) {
    for (const Pair& p : kPairs)
        if (p.upper == u) return p.lower;
    for (const Shift& s : kShifts) {
        int32_t first = s.lower_first + s.to_upper, last = s.lower_last + s.to_upper;
        if (u >= first && u <= last) return static_cast<char16_t>(u - s.to_upper);
    }
    for (const Alternate& a : kAlternates)
        if (u >= a.first && u <= a.last) return alternate_upper(u, a) ? static_cast<char16_t>(u + 1) : u;
    return u;
}
