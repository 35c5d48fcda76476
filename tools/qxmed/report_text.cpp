#include <cmath>

#include <fmt/core.h>

#include "tools/qxmed/report_output.h"

namespace {

// Always one blank before a number, so that a long exponent cannot run into
// its neighbour.
std::string number(double v) { return std::isfinite(v) ? fmt::format(" {:>11.6g}", v) : fmt::format(" {:>11}", "."); }

void table(std::string& out, const StatTable& t, double alpha, bool with_tests) {
    const std::string level = fmt::format("{:g}%", 100.0 * (1.0 - alpha));
    out += fmt::format("  {:<18}{:>12}{:>12}", "", "estimate", "std.error");
    if (with_tests) out += fmt::format("{:>12}{:>12}", "z", "p");
    out += fmt::format("{:>12}{:>12}\n", level + " lower", "upper");
    for (const StatRow& r : t.rows) {
        out += fmt::format("  {:<18}", r.name);
        if (r.aliased) {
            out += fmt::format("{:>12}\n", "aliased");
            continue;
        }
        out += number(r.estimate) + number(r.std_error);
        if (with_tests) out += number(r.z) + number(r.p);
        out += number(r.lower) + number(r.upper) + "\n";
    }
    for (const StatRow& r : t.rows) {
        if (!r.log_scale) continue;
        out += "  (a ratio r is tested against 1 on the log scale, z = ln(r) / (SE/r), and its limits are\n"
               "   exp(ln(r) -+ q SE/r))\n";
        break;
    }
    out += "\n";
}

// The bootstrap columns of a set: its standard error and the limits asked
// for (at the same level as the table's), under the set's own table.
void bootstrap_table(std::string& out, const StatTable& t, const Report& rep, int32_t used) {
    const BootstrapReport& b = rep.bootstrap;
    out += fmt::format("  {:<18}{:>12}", fmt::format("bootstrap ({})", used), "std.error");
    // Lower and upper of each kind, in the library's order of the pairs.
    const struct {
        bool wanted;
        const char* name;
        int lower;
    } kinds[] = {{b.normal, "normal", 2}, {b.percentile, "pctile", 0}, {b.bc, "bc", 4}};
    for (const auto& k : kinds)
        if (k.wanted) out += fmt::format(" {:>11} {:>11}", fmt::format("{} low", k.name), fmt::format("{} high", k.name));
    out += "\n";
    for (const StatRow& r : t.rows) {
        out += fmt::format("  {:<18}", r.name) + number(r.boot_se);
        for (const auto& k : kinds)
            if (k.wanted) out += number(r.boot_limits[k.lower]) + number(r.boot_limits[k.lower + 1]);
        out += "\n";
    }
    out += "\n";
}

// The counters, then what reproduces the replicates: each worker draws from
// its own stream, so the seed alone does not.
std::string bootstrap_line(const BootstrapRun& c) {
    return fmt::format("Bootstrap: {} replicates asked, {} drawn, {} succeeded ({} failed fits, {} aliased, {} other "
                       "failures, {} with covariates alone aliased)\n"
                       "  seed {} on {} worker{} (the same seed and worker count, --seed {} --threads {}, give the "
                       "same replicates)\n\n",
                       c.requested, c.drawn, c.succeeded, c.fit_failures, c.aliasing_failures, c.other_failures,
                       c.covariates_only, c.seed, c.workers, c.workers == 1 ? "" : "s", c.seed, c.workers);
}

std::string setting_line(size_t index, const Report& rep, const Setting& s) {
    std::string line = fmt::format("Setting {}: a0 = {:g}, a1 = {:g}, m = {:g}", index + 1, s.a0, s.a1, s.m);
    for (size_t c = 0; c < rep.covariates.size() && c < s.covariates.size(); ++c)
        line += fmt::format(", {} = {:.6g}", rep.covariates[c], s.covariates[c]);
    return line;
}

}  // namespace

std::string report_as_text(const Report& rep) {
    std::string out = fmt::format("qxmed: mediation analysis of {}\n", rep.data);
    out += fmt::format("rows: {} read, {} used, {} left out\n\n", rep.rows_read, rep.rows_used, rep.rows_dropped);
    for (const ModelReport& m : rep.models) {
        out += m.table.title + "\n";
        if (!m.unavailable.empty()) {
            out += "  not estimable: " + m.unavailable + "\n\n";
            continue;
        }
        for (const std::string& w : m.warnings) out += "  warning: " + w + "\n";
        table(out, m.table, rep.alpha, true);
    }
    for (size_t i = 0; i < rep.settings.size(); ++i) {
        const SettingReport& s = rep.settings[i];
        out += setting_line(i, rep, s.setting);
        out += s.scale.empty() ? "\n\n" : fmt::format(" ({} scale)\n\n", s.scale);
        if (!s.unavailable.empty()) {
            out += "  not estimable: " + s.unavailable + "\n\n";
            continue;
        }
        for (const StatTable& t : s.tables) {
            out += t.title + "\n";
            table(out, t, rep.alpha, false);
            if (t.bootstrap) bootstrap_table(out, t, rep, s.replicates_used);
        }
    }
    if (rep.bootstrap.run) out += bootstrap_line(rep.bootstrap.counts);
    if (!rep.notes.empty()) {
        out += "Notes\n";
        for (const std::string& n : rep.notes) out += "  - " + n + "\n";
    }
    return out;
}
