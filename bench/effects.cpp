// Evaluations per second of each effect kernel with 10 covariates: through
// the host's direct entry (argument checks and a trap handler per call) and
// the kernel alone, with and without standard errors. Without standard errors
// is how the bootstrap re-evaluates every replicate.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "effects/compute_effects.h"
#include "effects/kernel_call.h"
#include "engine/records/instance.h"
#include "host/qxhost.h"
#include "qxvela/exports.h"
#include "qxvela/fpmode.h"
#include "qxvela/packed.h"

namespace {

constexpr int kCovariates = 10;

// services is initialised from config in member order, before the constructor body registers it
// with qxextent and creates the pool. The destructor releases the pool, clears the registration
// and only then destroys the services.
struct Host {
    QxHostConfig config;
    QxServices* services = qxhost_create(&config);
    QxPool* pool = nullptr;
    Instance instance{};
    InstanceHandle handle{};
    Host() {
        qxextent(services);
        QxPoolAttrs attrs{};
        pool = services->qxPoolCreate(services, &attrs, nullptr, "bench effects");
        // The instance and handle exist only so that the direct entry has a handle whose pool can
        // serve its allocations.
        instance.pool = pool;
        handle.instance = &instance;
    }
    ~Host() {
        pool->qxPoolDestroy(pool);
        qxextent(nullptr);
        qxhost_destroy(services);
    }
};

struct Inputs {
    std::vector<double> betac, covariates, outcome_cov, mediator_cov;
    Inputs() {
        // The fixed seed gives every benchmark and every argument pair the same coefficients and
        // covariances.
        std::mt19937_64 g(7);
        std::normal_distribution<double> n(0.0, 0.3);
        for (int j = 0; j < kCovariates; ++j) {
            betac.push_back(n(g));
            covariates.push_back(n(g));
        }
        for (auto* cov : {&outcome_cov, &mediator_cov}) {
            // Each covariance matrix has order 10 + 4 = 14. Its diagonal of 0.05 dwarfs the
            // off-diagonal entries, which are 0.001 times a normal draw with deviation 0.3.
            const int order = kCovariates + 4;
            cov->assign(qx_packed_size(order), 0.0);
            for (int i = 0; i < order; ++i)
                for (int j = 0; j <= i; ++j) (*cov)[qx_packed_index(i, j)] = i == j ? 0.05 : 0.001 * n(g);
        }
    }
};

struct TrappingMode {
    // saved is read in the member initialiser, so it holds the caller's MXCSR before the
    // constructor switches to trapping. The destructor restores it when the benchmark ends.
    uint32_t saved = qx_mxcsr_read();
    TrappingMode() { qx_mxcsr_write(QX_MXCSR_TRAPPING); }
    ~TrappingMode() { qx_mxcsr_write(saved); }
};

void direct_entry(benchmark::State& state) {
    const int32_t code = static_cast<int32_t>(state.range(0));
    const int32_t with_se = static_cast<int32_t>(state.range(1));
    Host host;
    Inputs in;
    TrappingMode mode;
    // The sizes 66 and 10 equal 11 * 12 / 2 and 4 * 5 / 2.
    double effects[11], ratios[4], effects_cov[66], ratios_cov[10];
    for (auto _ : state) {
        // effects is zeroed before each call so that every evaluation starts from the same state.
        for (double& x : effects) x = 0.0;
        // The numeric arguments match the fields set in kernel_alone, so the gap between the two
        // benchmarks is the cost of the entry checks and the trap handler.
        int32_t r = eff_compute_effects(&host.handle, code, effects, ratios, ratios_cov, effects_cov,
                                        in.outcome_cov.data(), in.mediator_cov.data(), 0.1, 0.4, in.betac.data(),
                                        0.8, 0.3, -0.2, 0.15, 1, kCovariates, 1.0, 0.0, 0.5,
                                        in.covariates.data(), with_se);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(effects);
    }
    // Counting one item per iteration makes the report show evaluations per second.
    state.SetItemsProcessed(state.iterations());
}

void kernel_alone(benchmark::State& state) {
    Host host;
    Inputs in;
    TrappingMode mode;
    double effects[11], ratios[4], effects_cov[66], ratios_cov[10];
    // Value-initialisation zeroes every field that is not assigned below.
    KernelCall call{};
    call.code = static_cast<int32_t>(state.range(0));
    call.with_se = static_cast<int32_t>(state.range(1));
    call.has_intercept = 1;
    call.covariate_count = kCovariates;
    call.effects = effects;
    call.effects_cov = effects_cov;
    call.ratios = ratios;
    call.ratios_cov = ratios_cov;
    call.outcome_cov = in.outcome_cov.data();
    call.mediator_cov = in.mediator_cov.data();
    call.mediator_covariates = in.betac.data();
    call.covariates = in.covariates.data();
    call.mediator_intercept = 0.1;
    call.mediator_exposure = 0.4;
    call.mediator_variance = 0.8;
    call.outcome_exposure = 0.3;
    call.outcome_mediator = -0.2;
    call.outcome_interaction = 0.15;
    call.exposure_level = 1.0;
    call.reference_level = 0.0;
    call.mediator_level = 0.5;
    // The slots are zeroed once and reused by every call in the loop.
    KernelWorkSlots slots = {};
    for (auto _ : state) {
        for (double& x : effects) x = 0.0;
        int32_t r = eff_dispatch_kernel(call, &slots, host.pool);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(effects);
    }
    state.SetItemsProcessed(state.iterations());
}

// Codes: 0 ratio/binary, 1 ratio/continuous, 2 additive/continuous, 3 additive/binary.
void kernel_args(benchmark::internal::Benchmark* b) {
    // This registers all 8 pairs: 4 kernel codes, each with se 0 and 1.
    b->ArgNames({"kernel", "se"});
    for (int code = 0; code < 4; ++code)
        for (int se = 0; se < 2; ++se) b->Args({code, se});
}

// Both benchmarks take the same 8 argument pairs, so their results line up one to one.
BENCHMARK(direct_entry)->Apply(kernel_args);
BENCHMARK(kernel_alone)->Apply(kernel_args);

}  // namespace

BENCHMARK_MAIN();
