// Two fitted models as the effect stage finds them: model states with
// aliasing strings, estimates and packed covariances, an instance with the
// descriptor's exposure, mediator and interaction counts, and the result
// record's arrays, which belong to the pool.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "effects/evaluation.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"

struct FittedModel {
    ModelState state{};
    std::string aliasing;
    std::vector<double> estimates;
    std::vector<double> covariance;

    // family, aliasing ('1' estimable), and one parameter more for the scale
    // when has_scale; random estimates and a random positive definite
    // covariance.
    void make(int32_t family, const std::string& alias, bool has_scale, std::mt19937_64& rng);
    int32_t params() const { return static_cast<int32_t>(estimates.size()); }
};

struct EvaluationSetup {
    FittedModel outcome, mediator;
    EvaluationResult result{};

    // Points the instance at the two models and sets E, M and the
    // interaction column of its descriptor.
    void attach(Instance* instance, int32_t e, int32_t m, bool interaction);
    // Frees the result's arrays.
    void release(QxPool* pool);
};
