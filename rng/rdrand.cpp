// The processor's hardware random words, asked for through the host's
// processor record every time (the record can change under a test switch).
#include <atomic>
#include <cstring>
#include <immintrin.h>

#include "platform/services.h"
#include "qxvela/codes.h"
#include "rng/conversions.h"
#include "rng/seeds.h"

namespace {
// The host's processor query fills this many pointers, and rng_has_rdrand reads the processor
// record from the last one.
constexpr int32_t kProcessorPointers = 44;
// A processor whose RDRAND never reports success must not hang a seed.
constexpr int32_t kRdrandAttempts = 100;

// While non-null, it replaces the instruction in both steps and makes rng_has_rdrand answer 1; it
// is loaded afresh on each call, so a test may set or clear it between reads.
std::atomic<RngHardwareWordFn> g_hardware_source{nullptr};

__attribute__((target("rdrnd"))) bool hardware_step64(uint64_t* v) {
    unsigned long long w = 0;
    // The word is stored even when the step fails; callers keep it only once the flag is true.
    const bool ok = _rdrand64_step(&w) != 0;
    *v = w;
    return ok;
}
__attribute__((target("rdrnd"))) bool hardware_step32(uint32_t* v) {
    unsigned int w = 0;
    const bool ok = _rdrand32_step(&w) != 0;
    *v = w;
    return ok;
}

bool step64(uint64_t* v) {
    if (RngHardwareWordFn source = g_hardware_source.load()) return source(v) != 0;
    return hardware_step64(v);
}
bool step32(uint32_t* v) {
    // A scripted source yields 64 bits; the 32-bit step keeps only the low half.
    if (RngHardwareWordFn source = g_hardware_source.load()) {
        uint64_t w = 0;
        const bool ok = source(&w) != 0;
        *v = static_cast<uint32_t>(w);
        return ok;
    }
    return hardware_step32(v);
}
}  // namespace

void rng_set_hardware_source(RngHardwareWordFn source) { g_hardware_source.store(source); }

int32_t rng_processor_info(void** info) {
    QxServices* services = eng_services();
    if (!services || !services->qxSystemQuery) return qx_status(QX_FAILED);
    return services->qxSystemQuery(QX_QUERY_PROCESSOR, info, QX_SELECT_PROCESSOR);
}

int32_t rng_has_rdrand() {
    if (g_hardware_source.load()) return 1;
    void* info[kProcessorPointers] = {};
    // Its status is ignored: a failed query leaves every pointer null, so the record check below
    // answers 0.
    rng_processor_info(info);
    const auto* record = static_cast<const uint8_t*>(info[kProcessorPointers - 1]);
    if (!record) return 0;
    uint32_t first = 0;
    std::memcpy(&first, record, sizeof first);
    return first == 0 && (record[119] & 0x40) != 0 ? 1 : 0;
}

uint64_t rng_rdrand64() {
    uint64_t v = 0;
    // After kRdrandAttempts failures the result is 0, which rng_auto_seed64 and rng_auto_seed32
    // treat as no hardware word and replace with a clock seed.
    for (int32_t i = 0; i < kRdrandAttempts; ++i)
        if (step64(&v)) return v;
    return 0;
}

uint32_t rng_rdrand32() {
    uint32_t v = 0;
    for (int32_t i = 0; i < kRdrandAttempts; ++i)
        if (step32(&v)) return v;
    return 0;
}

double rng_rdrand_uniform() { return rng_word64_closed(rng_rdrand64()); }
