// The system query: system record with seed material, the after-trap call,
// a clock in seconds and the processor record with its feature words. It has
// no services pointer, so its switches are process-wide.
#include <cpuid.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "host/host_state.h"
#include "qxvela/fpmode.h"

namespace {

constexpr int kSysinfoWords = 25;
constexpr int kProcessorPointers = 44;
constexpr uint32_t kRdrandBit = 1u << 30;  // CPUID leaf 1, ECX

struct FakeClock {
    std::atomic<bool> on{false};
    std::atomic<uint64_t> readings{0};
    std::atomic<double> start{0.0};
    std::atomic<double> tick{1.0};
    std::atomic<uint64_t> seed_material{0};
};
FakeClock g_fake;
std::atomic<bool> g_hide_rdrand{false};

// First word 0, the CPUID leaf-1 ECX word at bytes 116 to 119.
struct ProcessorRecord {
    uint32_t status;
    unsigned char bytes[112];
    uint32_t leaf1_ecx;
    unsigned char tail[8];
};
static_assert(offsetof(ProcessorRecord, leaf1_ecx) == 116);

uint64_t clock_seed_material() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    static std::atomic<uint64_t> calls{0};
    uint64_t v = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    return v ^ (static_cast<uint64_t>(getpid()) << 40) ^ (calls.fetch_add(1) << 20);
}

int32_t sysinfo(uint64_t* words) {
    std::memset(words, 0, kSysinfoWords * sizeof(uint64_t));
    words[0] = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    words[1] = static_cast<uint64_t>(sysconf(_SC_NPROCESSORS_ONLN));
    words[2] = static_cast<uint64_t>(getpid());
    words[5] = g_fake.on.load() ? g_fake.seed_material.load() : clock_seed_material();
    return 0;
}

int32_t clock_seconds(double* pair) {
    if (g_fake.on.load()) {
        uint64_t n = g_fake.readings.fetch_add(1);
        pair[0] = g_fake.start.load() + static_cast<double>(n) * g_fake.tick.load();
    } else {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        pair[0] = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    pair[1] = 0.0;
    return 0;
}

ProcessorRecord* processor_record() {
    static ProcessorRecord record;
    static std::once_flag once;
    std::call_once(once, [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (__get_cpuid(1, &a, &b, &c, &d)) record.leaf1_ecx = c;
    });
    return &record;
}

int32_t processor(void** pointers) {
    std::memset(pointers, 0, kProcessorPointers * sizeof(void*));
    // Each query gets its own copy, so hiding RDRAND never races a reader.
    thread_local ProcessorRecord copy;
    copy = *processor_record();
    if (g_hide_rdrand.load()) copy.leaf1_ecx &= ~kRdrandBit;
    pointers[kProcessorPointers - 1] = &copy;
    return 0;
}

int32_t system_query(int32_t request, void* buffer, uint32_t selector) {
    if (!buffer) return qx_status(QX_BAD_ARGUMENT);
    if (request == QX_QUERY_SYSINFO && selector == QX_SELECT_SYSINFO) return sysinfo(static_cast<uint64_t*>(buffer));
    if (request == QX_QUERY_AFTER_TRAP && selector == QX_SELECT_AFTER_TRAP) {
        // A second line of defence after a resumed trap: the mode is put back.
        qx_mxcsr_write(QX_MXCSR_TRAPPING);
        *static_cast<int32_t*>(buffer) = 0;
        return 0;
    }
    if (request == QX_QUERY_CLOCK && selector == QX_SELECT_CLOCK) return clock_seconds(static_cast<double*>(buffer));
    if (request == QX_QUERY_PROCESSOR && selector == QX_SELECT_PROCESSOR) return processor(static_cast<void**>(buffer));
    return qx_status(QX_BAD_ARGUMENT);
}

}  // namespace

void host_install_system_query(Host* host) { host->abi.qxSystemQuery = system_query; }

void qxhost_set_fake_clock(bool on, double start, double tick, uint64_t seed_material) {
    g_fake.start.store(start);
    g_fake.tick.store(tick);
    g_fake.seed_material.store(seed_material);
    g_fake.readings.store(0);
    g_fake.on.store(on);
}

void qxhost_set_hide_rdrand(bool hide) { g_hide_rdrand.store(hide); }
