// Method names to generators. MTSWITCH is the default when nothing is named
// and the fallback for every name that selects nothing usable.
#include "rng/make_by_name.h"

#include "platform/wide_text.h"
#include "rng/message_gate.h"
#include "rng/options.h"
#include "rng/random_stream.h"

namespace {

// Longest usable name; the buffers hold it and a terminator.
constexpr int64_t kNameLimit = 15;
// The option's value is read into 15 units, so it keeps at most 14.
constexpr int32_t kOptionCapacity = 15;

struct NamedGenerator {
    const char16_t* name;
    void (*make)(RandomGenerator*);
};

// Accepted names and aliases, grouped by first letter.
constexpr NamedGenerator kNames[] = {
    {u"FRY2X32", rng_make_fry2x32},     {u"FRY2X64", rng_make_fry2x64},
    {u"FRY4X64", rng_make_fry4x64},     {u"HARD", rng_make_rdrand},
    {u"HARDWARE", rng_make_rdrand},     {u"LEHMER", rng_make_lehmer},
    {u"MH3", rng_make_mh3},             {u"MT", rng_make_mt64},
    {u"MT64", rng_make_mt64},           {u"MT1998", rng_make_mt1998},
    {u"MT2002", rng_make_mt32},         {u"MT32", rng_make_mt32},
    {u"MTSWITCH", rng_make_mtswitch},   {u"PCG", rng_make_pcg64i},
    {u"PCG64I", rng_make_pcg64i},       {u"PCG32I", rng_make_pcg32i},
    {u"RDRAND", rng_make_rdrand},       {u"SUBKEY32", rng_make_subkey32},
    {u"SUBKEY64", rng_make_subkey64},   {u"TF", rng_make_fry4x64},
    {u"TF4", rng_make_fry4x64},         {u"THREEFRY", rng_make_fry4x64},
    {u"THREEFRY4X64", rng_make_fry4x64}, {u"TF2", rng_make_fry2x64},
    {u"THREEFRY2X64", rng_make_fry2x64}, {u"THREEFRY2X32", rng_make_fry2x32},
    {u"TRNG", rng_make_rdrand},         {u"XOR64", rng_make_xor64},
    {u"XOR128", rng_make_xor128},       {u"XOR1024", rng_make_xor1024},
    {u"XOR4096", rng_make_xor4096},     {u"XORGENS", rng_make_xorgens},
};

constexpr char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// The constructor the name selects, or null.
auto find_maker(const char16_t* name, int64_t n) -> void (*)(RandomGenerator*) {
    const char16_t first = ascii_upper(name[0]);
    for (const NamedGenerator& entry : kNames) {
        if (entry.name[0] != first) continue;
        if (eng_wide_equal_nocase(name, n, entry.name, eng_wide_length(entry.name))) return entry.make;
    }
    return nullptr;
}

// Drops trailing blanks, then skips leading ones; returns the first unit kept.
template <class Unit>
const Unit* trim_blanks(const Unit* text, int64_t* n) {
    while (*n > 0 && text[*n - 1] == ' ') --*n;
    while (*n > 0 && *text == ' ') {
        ++text;
        --*n;
    }
    return text;
}

int32_t fall_back(RandomGenerator* record, uint32_t status) {
    rng_make_mtswitch(record);
    return static_cast<int32_t>(status);
}

}  // namespace

int32_t rng_make_by_name(const void* name, int64_t length, RandomGenerator* record, uint64_t flags) {
    if (!record) return 0;
    char16_t wide[kNameLimit + 1] = {};
    int64_t n = 0;
    if (name && (flags & RNG_STREAM_WIDE_NAME)) {
        const char16_t* text = static_cast<const char16_t*>(name);
        n = length < 0 ? eng_wide_length(text) : length;
        text = trim_blanks(text, &n);
        if (n > kNameLimit) return fall_back(record, RNG_RC_UNKNOWN_METHOD);
        for (int64_t i = 0; i < n; ++i) wide[i] = text[i];
    } else if (name) {
        const char* text = static_cast<const char*>(name);
        n = length < 0 ? eng_narrow_length(text) : length;
        text = trim_blanks(text, &n);
        if (n > kNameLimit) return fall_back(record, RNG_RC_UNKNOWN_METHOD);
        // A conversion that fails reports itself and leaves no usable name.
        if (n > 0 && rng_to_utf16(text, wide, static_cast<int32_t>(n)) != n)
            return fall_back(record, RNG_RC_UNKNOWN_METHOD);
    }
    if (n == 0) {
        n = qxmatget(u"OSENV.ZOL_RNG_METHOD", 20, wide, kOptionCapacity);
        if (n <= 0) return fall_back(record, 0);
    }
    wide[n] = 0;

    auto make = find_maker(wide, n);
    if (!make) return fall_back(record, RNG_RC_UNKNOWN_METHOD);
    make(record);
    // Generators without seed material draw on the processor's RDRAND.
    if (record->seed_material_bytes == 0 && !rng_has_rdrand()) return fall_back(record, RNG_RC_NO_RDRAND);
    return 0;
}
