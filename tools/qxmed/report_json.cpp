#include <cmath>

#include <nlohmann/json.hpp>

#include "qxvela/codes.h"
#include "tools/qxmed/report_output.h"

namespace {

using nlohmann::ordered_json;

// JSON has no NaN: a value that does not exist is null.
ordered_json value(double v) { return std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr); }

// A reason, or null when there is nothing to explain.
ordered_json reason(const std::string& why) { return why.empty() ? ordered_json(nullptr) : ordered_json(why); }

// A row's bootstrap: standard error and the limit pairs asked for. A
// ratio's normal limits are exp(ln r -+ q SE/r) with its bootstrap SE, as
// its delta-method limits are ("log_scale"); the percentile and
// bias-corrected limits are replicate values on either scale.
ordered_json bootstrap(const StatRow& r, const BootstrapReport& b) {
    ordered_json out;
    out["std_error"] = value(r.boot_se);
    out["log_scale"] = r.log_scale;
    const auto pair = [&](int lower) { return ordered_json::array({value(r.boot_limits[lower]), value(r.boot_limits[lower + 1])}); };
    if (b.normal) out["normal"] = pair(2);
    if (b.percentile) out["percentile"] = pair(0);
    if (b.bc) out["bc"] = pair(4);
    // Which order-statistic limits are the smallest or the largest replicate
    // value (extreme order statistics used as endpoints).
    const auto extreme = [&](int32_t lower_bit) {
        return ordered_json::array({(r.boot_extremes & lower_bit) != 0, (r.boot_extremes & (2 * lower_bit)) != 0});
    };
    if (b.percentile || b.bc) {
        ordered_json extremes = ordered_json::object();
        if (b.percentile) extremes["percentile"] = extreme(BOOT_EXTREME_PERCENTILE_LOWER);
        if (b.bc) extremes["bc"] = extreme(BOOT_EXTREME_BC_LOWER);
        out["extremes"] = extremes;
    }
    return out;
}

ordered_json table(const StatTable& t, const BootstrapReport& b = BootstrapReport{}) {
    ordered_json rows = ordered_json::array();
    for (const StatRow& r : t.rows) {
        ordered_json row;
        row["name"] = r.name;
        row["aliased"] = r.aliased;
        row["estimate"] = value(r.estimate);
        row["std_error"] = value(r.std_error);
        row["z"] = value(r.z);
        row["p"] = value(r.p);
        row["lower"] = value(r.lower);
        row["upper"] = value(r.upper);
        // z against a ratio of 1 and limits exp(ln r -+ q SE/r); else Wald's
        // (the bootstrap's normal limits alike).
        row["log_scale"] = r.log_scale;
        // Why the standard error is null, where the doubles could not hold
        // its delta-method variance (the text's line under the table).
        if (r.variance_beyond_doubles) row["variance_beyond_doubles"] = true;
        if (t.bootstrap) row["bootstrap"] = bootstrap(r, b);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

std::string report_as_json(const Report& rep) {
    ordered_json doc;
    doc["data"] = rep.data;
    doc["rows"] = {{"read", rep.rows_read}, {"used", rep.rows_used}, {"left_out", rep.rows_dropped}};
    doc["alpha"] = rep.alpha;
    // What the effects are: ratios of one kind, or differences in one quantity.
    const EffectMeasure& m = rep.measure;
    doc["measure"] = {{"scale", m.ratio ? "ratio" : "additive"},
                      {"ratios", m.ratio ? ordered_json(m.ratios_name) : ordered_json(nullptr)},
                      {"differences", m.ratio ? ordered_json(nullptr) : ordered_json(m.differences)},
                      {"definition", reason(m.definition)},
                      {"direction", reason(m.direction)}};
    ordered_json models = ordered_json::object();
    for (const ModelReport& m : rep.models)
        models[m.key] = {{"response", m.response},
                         {"family", m.family},
                         {"link", m.link},
                         {"parameters", m.unavailable.empty() ? table(m.table) : ordered_json(nullptr)},
                         {"reason", reason(m.unavailable)},
                         {"warnings", m.warnings}};
    doc["models"] = models;
    ordered_json settings = ordered_json::array();
    for (const SettingReport& s : rep.settings) {
        ordered_json item;
        item["a0"] = s.setting.a0;
        item["a1"] = s.setting.a1;
        item["m"] = s.setting.m;
        ordered_json covariates = ordered_json::object();
        for (size_t c = 0; c < rep.covariates.size() && c < s.setting.covariates.size(); ++c)
            covariates[rep.covariates[c]] = s.setting.covariates[c];
        item["covariates"] = covariates;
        item["scale"] = s.scale.empty() ? ordered_json(nullptr) : ordered_json(s.scale);
        item["warnings"] = s.warnings;
        // false: the effects come from the formulas of another mediator model
        // than the fitted one (a warning says which).
        item["formulas_follow_mediator_model"] = s.formulas_follow_mediator_model;
        item["failed"] = !s.unavailable.empty();
        item["reason"] = reason(s.unavailable);
        if (s.unavailable.empty()) {
            for (const StatTable& t : s.tables) item[t.key] = table(t, rep.bootstrap);
            if (rep.bootstrap.run) item["replicates_used"] = s.replicates_used;
        } else {
            // The sets the setting would have had, each without a value.
            item["effects"] = nullptr;
            item["proportions"] = nullptr;
            if (s.scale == "ratio") {
                item["excess"] = nullptr;
                item["ratios"] = nullptr;
            }
        }
        settings.push_back(item);
    }
    doc["settings"] = settings;
    if (rep.bootstrap.run) {
        const BootstrapRun& c = rep.bootstrap.counts;
        // The seed and the worker count together reproduce the replicates;
        // a skipped bootstrap has neither, and says why it was skipped.
        const bool skipped = rep.bootstrap.skipped;
        doc["bootstrap"] = {{"replicates", c.requested},
                            {"skipped", skipped},
                            {"reason", reason(rep.bootstrap.skipped_because)},
                            {"seed", skipped ? ordered_json(nullptr) : ordered_json(c.seed)},
                            {"workers", skipped ? ordered_json(nullptr) : ordered_json(c.workers)},
                            {"drawn", c.drawn},
                            {"succeeded", c.succeeded},    {"fit_failures", c.fit_failures},
                            {"aliasing_failures", c.aliasing_failures}, {"other_failures", c.other_failures},
                            {"covariates_only", c.covariates_only},
                            {"warnings", rep.bootstrap.warnings}};
    }
    doc["notes"] = rep.notes;
    return doc.dump(2) + "\n";
}
