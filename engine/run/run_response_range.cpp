// Responses too large or too small for double precision in their model. A
// model fitted in its response's own unit (engine/models/own_unit_fit.h)
// gives its estimates in the data's units as the unit's powers times the
// own fit's numbers, which are of order 1: a normal variance follows the
// unit squared, an inverse-square link's coefficients its inverse square.
// Where the response's typical size lies so far out that those powers leave
// the doubles, no fit of it can be given, whatever the rows say; the run
// says so before any fit, naming the column and its size, instead of
// fitting in a unit clamped short of it (which took values all equally
// small for values far below the others, and quoted the clamped unit as
// their size). A censored model of the response itself, fitted in the
// data's units, has the curvature of its coefficients follow the unit's
// inverse square: small values are refused where it would come near the
// largest double (ENG_DATA_UNIT_EXPONENT_FLOOR), instead of ending in a
// floating-point exception or a likelihood not finite at the start. A fit
// that got past the check can still carry an estimate or a standard error
// over beyond the doubles (numbers of the own fit far from 1): the run says
// that too, naming which number left them (an estimate or a standard error,
// of a coefficient or of the scale) and which way.
#include <cmath>
#include <cstdlib>

#include "engine/models/own_unit_fit.h"
#include "engine/models/response_unit.h"
#include "engine/records/instance.h"
#include "engine/records/message_writer.h"
#include "engine/records/model_state.h"
#include "engine/run/run_steps.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

namespace {

constexpr char16_t kBeyondUnits[] =
    u"The %hs response (column %lld) has values of typical size %.3g (2^%lld), too %hs for double precision in the "
    u"%hs model: the fit measures the response in a unit of that size, and its %hs in the data's units, which "
    u"follow%hs %hs, would lie beyond the doubles (the model takes values of typical size 2^-%d to 2^%d, %.3g to "
    u"%.3g). %hs";
constexpr char16_t kBeyondValues[] =
    u"The %hs response (column %lld) has values of typical size %.3g (2^%lld), too %hs for double precision in the "
    u"%hs model: values of that size lie at the end of the doubles, beyond the units the fit takes (2^-%d to "
    u"2^%d, %.3g to %.3g). %hs";
constexpr char16_t kBeyondDataUnits[] =
    u"The %hs response (column %lld) has values of typical size %.3g (2^%lld), too small for double precision in the "
    u"%hs model: it is fitted in the data's units, where its %hs follows %hs and the curvature of its coefficients "
    u"the unit's inverse square; that curvature, near 2^%lld, %hs (the model takes values of typical size from "
    u"2^-%d, %.3g). %hs";
constexpr char16_t kBeyondFit[] =
    u"The %hs response (column %lld) has values of typical size %.3g (2^%lld), too %hs for double precision in the "
    u"%hs model: fitted in a unit of that size, the %hs of %hs %hs in the data's units, which follows %hs, %hs. %hs";

const char* model_word(const ModelState* m) { return m->is_mediator ? "mediator" : "outcome"; }

int64_t response_column(const Instance* instance, const ModelState* m) {
    return m->is_mediator ? instance->descriptor.mediator_response : instance->descriptor.outcome_response;
}

// The words for the unit to a power (1, 2, -1 or -2).
const char* unit_power_words(int32_t power) {
    switch (power) {
    case 1: return "the unit";
    case 2: return "the unit squared";
    case -1: return "the unit's inverse";
    default: return "the unit's inverse square";
    }
}

// What in the model follows the unit, and to which power.
struct Follower {
    const char* what;
    int32_t power;
    bool plural;
};

Follower scale_follower(const ModelState* m) {
    const char* what = m->location_scale ? "sigma" : m->family == FAMILY_NORMAL ? "variance" : "dispersion";
    return {what, eng_scale_unit_power(m), false};
}

// What follows the largest power of the unit.
Follower follower(const ModelState* m) {
    const int32_t scale = eng_scale_unit_power(m);
    const int32_t coefficients = eng_coefficient_unit_power(m);
    if (std::abs(scale) >= std::abs(coefficients) && scale != 0) return scale_follower(m);
    return {"coefficients", coefficients, true};
}

// The line for the model whose typical size 2^k lies beyond its limit.
void say_beyond_units(Instance* instance, const ModelState* m, int64_t k, const char* consequence) {
    const char* which = model_word(m);
    const int32_t limit = eng_unit_exponent_limit(m);
    const double size = std::ldexp(1.0, static_cast<int>(k));
    const char* direction = k < 0 ? "small" : "large";
    const double low = std::ldexp(1.0, -limit), high = std::ldexp(1.0, limit);
    eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_RESPONSE_BEYOND_DOUBLES, which, k);
    const int64_t column = response_column(instance, m);
    if (eng_fits_in_data_units(m)) {
        // The curvature near 2^(-2k): past the largest double, or within
        // reach of it.
        const Follower f = scale_follower(m);
        const char* curvature = -2 * k > 1023 ? "would lie beyond the doubles"
                                              : "would come too near the largest double for the design's squares "
                                                "summed over the rows";
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kBeyondDataUnits, which, column, size, k, which,
                               f.what, unit_power_words(f.power), -2 * k, curvature, ENG_DATA_UNIT_EXPONENT_FLOOR,
                               std::ldexp(1.0, -ENG_DATA_UNIT_EXPONENT_FLOOR), consequence);
        return;
    }
    if (std::abs(eng_scale_unit_power(m)) + std::abs(eng_coefficient_unit_power(m)) == 0) {
        eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kBeyondValues, which, column, size, k, direction,
                               which, limit, limit, low, high, consequence);
        return;
    }
    const Follower f = follower(m);
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kBeyondUnits, which, column, size, k, direction, which,
                           f.what, f.plural ? "" : "s", unit_power_words(f.power), limit, limit, low, high,
                           consequence);
}

// The typical size's exponent of the model's response (role 0 the
// outcome's, 1 the mediator's), and whether it lies beyond the model's
// limit.
bool beyond_units(const Instance* instance, const ModelState* m, int32_t role, int64_t* k) {
    if (!m || !eng_response_has_units(m)) return false;
    const ResponseExponents& e = instance->response_exponents;
    if (e.rows[role] <= 0) return false;
    *k = eng_unit_exponent(e.sum[role], e.rows[role]);
    // A model fitted in the data's units meets the doubles' end on its
    // small side alone; its large values overflow the data rows' sums first.
    if (eng_fits_in_data_units(m)) return *k < -ENG_DATA_UNIT_EXPONENT_FLOOR;
    return std::llabs(*k) > eng_unit_exponent_limit(m);
}

}  // namespace

int32_t eng_run_check_response_range(Instance* instance, int32_t role) {
    int64_t k[2] = {0, 0};
    const ModelState* models[2] = {instance->outcome_model, instance->mediator_model};
    bool beyond[2] = {false, false};
    for (int32_t r = 0; r < 2; ++r) beyond[r] = beyond_units(instance, models[r], r, &k[r]);
    // The outcome's check names the mediator too when both are beyond; the
    // mediator's own comes after the outcome's passed.
    if (role == 0 && !beyond[0]) return 0;
    if (role == 1) beyond[0] = false;
    for (int32_t r = 0; r < 2; ++r)
        if (beyond[r]) say_beyond_units(instance, models[r], k[r], "No model was fitted.");
    return beyond[0] || beyond[1] ? 1 : 0;
}

int32_t eng_run_refuse_carried_fit(Instance* instance, const ModelState* m) {
    const char* which = model_word(m);
    const int32_t role = m->is_mediator ? 1 : 0;
    const ResponseExponents& e = instance->response_exponents;
    const int64_t k = eng_unit_exponent(e.sum[role], e.rows[role]);
    eng_write_message(instance, QX_SEV_ERROR, ENG_ERR_RESPONSE_BEYOND_DOUBLES, which, k);
    // The number that left the doubles, as eng_fit_to_data_units found it.
    const uint8_t beyond = m->beyond_doubles;
    const char* number = beyond & ENG_BEYOND_STANDARD_ERROR ? "standard error" : "estimate";
    const bool scale = (beyond & ENG_BEYOND_OF_SCALE) != 0;
    const char* of = scale ? scale_follower(m).what : "coefficient";
    const int32_t power = scale ? eng_scale_unit_power(m) : eng_coefficient_unit_power(m);
    const char* left = beyond & ENG_BEYOND_BELOW ? "falls below the normal doubles" : "overflows the doubles";
    const char* consequence =
        m->is_mediator ? "No estimate of the mediator model is given." : "No estimate of either model is given.";
    eng_journal_print_text(instance->journal, QX_SEV_PLAIN, kBeyondFit, which, response_column(instance, m),
                           std::ldexp(1.0, static_cast<int>(k)), k, k < 0 ? "small" : "large", which, number,
                           scale ? "its" : "a", of, unit_power_words(power), left, consequence);
    return 1;
}
