// What the effects of an outcome model are: the library computes them on the
// scale of the model's linear predictor, as ratios (e to the power of a
// difference there) for the families it takes on the ratio scale and as
// differences otherwise. The report names them by what that makes them.
#pragma once

#include <cstdint>
#include <string>

struct EffectMeasure {
    bool ratio = false;
    // On the ratio scale, one ratio and several, as in "the total as an odds
    // ratio" and "Odds ratios": "odds ratio", "risk ratio", "rate ratio",
    // "hazard ratio" or "time ratio".
    std::string ratio_name;
    std::string ratios_name;
    // What a ratio above 1 means, where that is not plain from the name;
    // empty otherwise.
    std::string direction;
    // On the additive scale: "differences in the mean", "differences in
    // log(mean), the log link's scale" and so on.
    std::string differences;
    // What the effects table's rows are, where its title cannot say it in
    // full: on the ratio scale the excess relative risks, on the additive
    // scale with a link other than the identity how the formulas take the
    // mediator. Empty otherwise.
    std::string definition;
};

// The measure of an outcome model of this family and link (as the command
// line names them, before defaults).
EffectMeasure effect_measure(int32_t family, int32_t link);

// The title of a setting's effects table.
std::string effects_title(const EffectMeasure& m);

// Throws UserError when the family's effects are ratios and the link makes
// them none: e to the power of a difference on another link's scale is the
// ratio of nothing the model describes.
void check_ratio_link(int32_t family, int32_t link);
