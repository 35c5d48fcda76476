// A design column that the rows estimate, judged without their weights and
// frequencies, but that the weighted sums do not hold: a row far heavier
// than the others fills the column's weighted sum of squares, and once the
// columns before it are taken out, what the other rows tell of it lies in
// the sum's last digits. A fit would see the column as a combination of
// the others; the run is refused naming the weights instead.
#include <cfloat>

#include "engine/models/sweep.h"
#include "engine/records/instance.h"
#include "engine/records/model_state.h"
#include "engine/run/run_refusal.h"
#include "engine/run/run_steps.h"
#include "platform/scalar_helpers.h"

namespace {

#define QX_LOST_SPREAD                                                                                              \
    u" spread too wide for the sums of squares and products of the outcome model's rows: the %hs column %lld, "    \
    u"which the rows estimate, keeps less than 2^-36 of its weighted sum of squares once the columns before it "   \
    u"are taken out, too little for double precision to hold what the rows tell of it, so no model was fitted. "   \
    u"Rows far heavier than the others fill that sum, and the other rows' part of it lies in its last digits."
// What a column keeps of sums that lie at the bottom of the doubles is no
// normal number: the weights or frequencies are small there, not spread.
#define QX_LOST_SMALL                                                                                               \
    u" bring the sums of squares and products of the outcome model's rows so near the bottom of the doubles "      \
    u"that what they keep of the %hs column %lld, which the rows estimate, once the columns before it are taken "  \
    u"out, is not a normal double, too little for double precision to hold what the rows tell of it, so no model " \
    u"was fitted."

constexpr char16_t kWeights[] = u"The weights in the weight column %lld" QX_LOST_SPREAD;
constexpr char16_t kFrequencies[] = u"The frequencies in the frequency column %lld" QX_LOST_SPREAD;
constexpr char16_t kBoth[] =
    u"The weights in the weight column %lld, with the frequencies in the frequency column %lld," QX_LOST_SPREAD;
constexpr char16_t kWeightsSmall[] = u"The weights in the weight column %lld" QX_LOST_SMALL;
constexpr char16_t kFrequenciesSmall[] = u"The frequencies in the frequency column %lld" QX_LOST_SMALL;
constexpr char16_t kBothSmall[] =
    u"The weights in the weight column %lld, with the frequencies in the frequency column %lld," QX_LOST_SMALL;

#undef QX_LOST_SPREAD
#undef QX_LOST_SMALL

}  // namespace

int32_t eng_run_refuse_lost_column(Instance* instance, int32_t column, double sum) {
    const DataDescriptor& d = instance->descriptor;
    const int64_t position = int64_t{d.first_covariate} + column;
    const char* kind = position == d.interaction ? "interaction" : "design";
    // A proportional-hazards outcome reads no weight: its frequencies alone
    // weigh its rows.
    const bool weights = d.weight >= 0 && !instance->outcome_model->proportional_hazards;
    const int64_t weight = d.weight, frequency = d.frequency;
    // Below the normal range the floor is no test of what the sums hold:
    // their own size lost the column, not the weights' spread.
    const bool small = eng_usable(sum) && !(SWEEP_HELD_FLOOR * sum >= DBL_MIN);
    if (weights && frequency >= 0) {
        if (small) return eng_run_refuse(instance, kBothSmall, weight, frequency, kind, position);
        return eng_run_refuse(instance, kBoth, weight, frequency, kind, position);
    }
    if (weights) {
        if (small) return eng_run_refuse(instance, kWeightsSmall, weight, kind, position);
        return eng_run_refuse(instance, kWeights, weight, kind, position);
    }
    if (small) return eng_run_refuse(instance, kFrequenciesSmall, frequency, kind, position);
    return eng_run_refuse(instance, kFrequencies, frequency, kind, position);
}
