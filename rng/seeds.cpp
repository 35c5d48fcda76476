// Automatic seeds, the clock they fall back on, and the seed check.
#include "rng/seeds.h"

#include <cmath>

#include "platform/host_calls.h"
#include "platform/scalar_helpers.h"
#include "platform/services.h"
#include "qxvela/codes.h"
#include "rng/double_to_integer.h"
#include "rng/message_gate.h"
#include "rng/options.h"

namespace {
constexpr char16_t kDebugSeed[] = u"qxdbg.RNGSEED";
constexpr int64_t kDebugSeedLength = 13;
static_assert(sizeof(kDebugSeed) / sizeof(char16_t) == kDebugSeedLength + 1);

constexpr int64_t kClockPolls = 10000000;

uint64_t debug_seed() { return rng_double_to_word(qxmadget(kDebugSeed, kDebugSeedLength, 0.0)); }

// Reads the clock until it moves (a NaN counts as moved), at most ten
// million further reads.
struct ClockReading {
    double first;
    double last;
};
ClockReading poll_clock() {
    ClockReading r{rng_clock_seconds(), 0.0};
    r.last = r.first;
    for (int64_t i = 0; i < kClockPolls; ++i) {
        r.last = rng_clock_seconds();
        if (!(r.last == r.first)) break;
    }
    return r;
}

// Automatic seeds other than the debug seed are never 0, so a stream seeded
// automatically can always be reproduced from the seed it reports.
uint64_t reduce64(uint64_t x) {
    x = x <= 2048 ? x : x >> 11;
    return x == 0 ? 1 : x;
}
int32_t reduce32(uint32_t a) {
    a &= 0x7FFFFFFFu;
    if (a == 0x7FFFFFFFu || a == 0) a = 1;
    return static_cast<int32_t>(a);
}
}  // namespace

double rng_clock_seconds() {
    QxServices* services = eng_services();
    if (!services || !services->qxSystemQuery) return 0.0;
    double clock[2] = {0.0, 0.0};
    services->qxSystemQuery(QX_QUERY_CLOCK, clock, QX_SELECT_CLOCK);
    // The host's readings, made quiet: a NaN among them reads as a moving
    // clock and leaves the seeds' finite tests false, where a signalling one
    // would trap at the subtraction.
    return eng_quiet_nan(clock[0]) - eng_quiet_nan(clock[1]);
}

uint64_t rng_clock_seed64() {
    const double t = poll_clock().last;
    uint64_t sysinfo[25] = {};
    eng_system_query_buffer(sysinfo);
    QxServices* services = eng_services();
    QxTask* task = services && services->qxTaskCurrent ? services->qxTaskCurrent(services) : nullptr;
    const uint64_t material = task ? task->seed_material : 0;
    const double ns = std::isfinite(t) ? t * 1e9 : 0.0;
    return fmix64(rng_double_to_word(ns) + sysinfo[5] + 2 * material + 1);
}

int32_t rng_clock_seed32() {
    const ClockReading r = poll_clock();
    double t = r.last;
    const double d = r.last - r.first;
    // In clock ticks; the factor 1 + 2^-50 keeps an exact tick count from
    // landing just below its integer.
    if (d != 0.0 && std::isfinite(t) && std::isfinite(d)) t = t * 1.0000000000000009 / d;
    const uint32_t a = std::isfinite(t) ? static_cast<uint32_t>(rng_double_to_word(std::fmod(t, 4294967296.0))) : 0;
    return static_cast<int32_t>(a == 0 ? 1u : a);
}

uint64_t rng_auto_seed64() {
    const uint64_t debug = debug_seed();
    if (debug != 0) return debug;
    uint64_t x = rng_has_rdrand() ? rng_rdrand64() : 0;
    if (x == 0) x = rng_clock_seed64();
    return reduce64(x);
}

int32_t rng_auto_seed32() {
    const uint32_t debug = static_cast<uint32_t>(debug_seed());
    if (debug != 0) return static_cast<int32_t>(debug);
    uint32_t a = rng_has_rdrand() ? rng_rdrand32() : 0;
    if (a == 0) a = static_cast<uint32_t>(rng_clock_seed32());
    return reduce32(a);
}

double rng_check_seed(double x, uint64_t largest) {
    // Missing values and every other NaN count as no seed, judged by bits:
    // the host may hand over a signalling NaN, which any comparison traps on
    // (platform/scalar_helpers.h); only ordered comparisons follow the test.
    if (eng_is_nan(x) || !(x > 0.0)) return 0.0;
    constexpr double two64 = 18446744073709551616.0;
    if (x < two64 && eng_is_integer(x) && rng_double_to_word(x) <= largest) return x;
    const uint64_t limit = static_cast<double>(largest) > 9007199254740992.0 ? (1ull << 53) : largest;
    const double span = static_cast<double>(limit - 2);
    double r;
    if (eng_is_infinite(x)) {
        r = span + 1.0;  // the formula's limit as the mantissa approaches 1
    } else {
        int e = 0;
        const double m = std::frexp(x, &e);
        r = std::floor((m - 0.5) * 2.0 * span + 1.0);
    }
    if (std::isless(r, 1.0) || std::isgreater(r, static_cast<double>(limit)))
        rng_message(RNG_SEV_ERROR, RNG_MSG_SEED_MAPPED, x, limit, r);
    return r;
}
