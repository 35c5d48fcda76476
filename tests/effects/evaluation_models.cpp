/*
 * Builds random fitted-model fixtures for effect-evaluation tests and wires them into an instance.
 * make draws estimates and a positive-definite covariance stored in packed lower-triangular form,
 * then points its ModelState at its own vectors. attach hands both models' states to an instance,
 * and release returns pool-allocated result arrays.
 */
#include "evaluation_models.h"

#include <cmath>

#include "qxvela/packed.h"

void FittedModel::make(int32_t family, const std::string& alias, bool has_scale, std::mt19937_64& rng) {
    aliasing = alias;
    int32_t p = 0;
    // Each '1' in alias adds a parameter, so "1011" with a scale gives 4.
    for (char ch : alias) p += ch == '1' ? 1 : 0;
    if (has_scale) ++p;
    std::normal_distribution<double> normal(0.0, 0.4);
    estimates.assign(p, 0.0);
    for (double& x : estimates) x = normal(rng);
    // The scale estimate is kept at 0.5 or above.
    if (has_scale) estimates.back() = 0.5 + std::fabs(normal(rng));
    // A A^T / p + 0.1 I, scaled down.
    std::vector<double> a(static_cast<size_t>(p) * p);
    for (double& x : a) x = normal(rng);
    covariance.assign(qx_packed_size(p), 0.0);
    for (int32_t i = 0; i < p; ++i)
        for (int32_t j = 0; j <= i; ++j) {
            double s = 0.0;
            for (int32_t l = 0; l < p; ++l) s += a[i * p + l] * a[j * p + l];
            // Only j <= i is stored, matching packed storage.
            covariance[qx_packed_index(i, j)] = 0.02 * (s / p + (i == j ? 0.1 : 0.0));
        }
    state = ModelState{};
    state.family = family;
    state.has_scale = has_scale ? 1 : 0;
    state.fixed_scale = -1.0;
    state.columns = static_cast<int32_t>(alias.size());
    // These raw pointers go stale if the member vectors or string are reassigned.
    state.aliasing = aliasing.data();
    state.estimates = estimates.data();
    state.covariance = covariance.data();
    state.param_count = p;
}

void EvaluationSetup::attach(Instance* instance, int32_t e, int32_t m, bool interaction) {
    instance->outcome_model = &outcome.state;
    instance->mediator_model = &mediator.state;
    instance->descriptor.exposure_count = e;
    instance->descriptor.mediator_count = m;
    instance->descriptor.interaction = interaction ? 0 : -1;
}

void EvaluationSetup::release(QxPool* pool) {
    for (double** a : {&result.effects, &result.effects_se, &result.proportions, &result.proportions_se,
                       &result.excess, &result.excess_se, &result.ratios, &result.ratios_se}) {
        // Null entries are skipped and every pointer is reset, so repeat calls free nothing twice.
        if (*a) pool->qxPoolFree(pool, *a);
        *a = nullptr;
    }
}
