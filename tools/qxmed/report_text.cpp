#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "tools/qxmed/level_text.h"
#include "tools/qxmed/report_output.h"

namespace {

// Always one blank before a number, so that a long exponent cannot run into
// its neighbour.
std::string number(double v) { return std::isfinite(v) ? fmt::format(" {:>11.6g}", v) : fmt::format(" {:>11}", "."); }

// Text in lines of at most about a table's width, broken between words: the
// first line after `first`, the others after `then`.
std::string wrapped(const std::string& text, const std::string& first, const std::string& then) {
    constexpr size_t kWidth = 92;
    std::string out, line = first;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        const bool line_empty = line.size() == (out.empty() ? first.size() : then.size());
        if (!line_empty && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = then;
        } else if (!line_empty) {
            line += ' ';
        }
        line += word;
        at = end + 1;
    }
    return out + line + "\n";
}

// The bootstrap columns of a table's rows, under its own rows: the standard
// error and the limits asked for (at the same level as the table's).
void bootstrap_rows(std::string& out, const StatTable& t, const Report& rep, int32_t used) {
    const BootstrapReport& b = rep.bootstrap;
    for (const std::string& w : t.bootstrap_warnings) out += "  warning: " + w + "\n";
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
}

// A table: its rows, their bootstrap columns when it has them (used: the
// replicates they summarise), and its footnotes.
void table(std::string& out, const StatTable& t, const Report& rep, int32_t used = 0) {
    const std::string lower = level_percent(rep.alpha) + " lower";
    // A level of many digits widens its column, numbers and all, instead of
    // running into the column before it.
    const size_t lower_width = std::max<size_t>(12, lower.size() + 1);
    const std::string widened(lower_width - 12, ' ');
    out += fmt::format("  {:<18}{:>12}{:>12}", "", "estimate", "std.error");
    out += fmt::format("{:>12}{:>12}", "z", "p");
    out += fmt::format("{:>{}}{:>12}\n", lower, lower_width, "upper");
    for (const StatRow& r : t.rows) {
        out += fmt::format("  {:<18}", r.name);
        if (r.aliased) {
            out += fmt::format("{:>12}\n", "aliased");
            continue;
        }
        out += number(r.estimate) + number(r.std_error) + number(r.z) + number(r.p);
        out += widened + number(r.lower) + number(r.upper) + "\n";
    }
    if (t.bootstrap) bootstrap_rows(out, t, rep, used);
    for (const StatRow& r : t.rows) {
        if (!r.log_scale) continue;
        out += "  (a ratio r is tested against 1 on the log scale, z = ln(r) / (SE/r), and its limits are\n"
               "   exp(ln(r) -+ q SE/r))\n";
        if (t.bootstrap && rep.bootstrap.normal)
            out += "  (the normal limits of a ratio r are exp(ln(r) -+ q SE/r), SE its bootstrap std.error)\n";
        break;
    }
    for (const std::string& f : t.footnotes) out += wrapped("(" + f + ")", "  ", "   ");
    out += "\n";
}

// The counters, then what reproduces the replicates: each worker draws from
// its own stream, so the seed alone does not. A skipped bootstrap drew
// nothing and has neither.
std::string bootstrap_lines(const BootstrapReport& b) {
    const BootstrapRun& c = b.counts;
    if (b.skipped)
        return fmt::format("Bootstrap: {} replicates asked, none drawn: skipped because {}\n\n", c.requested,
                           b.skipped_because);
    std::string out =
        fmt::format("Bootstrap: {} replicates asked, {} drawn, {} succeeded ({} failed fits, {} aliased, {} other "
                    "failures, {} with covariates alone aliased)\n"
                    "  seed {} on {} worker{} (the same seed and worker count, --seed {} --threads {}, give the "
                    "same replicates)\n",
                    c.requested, c.drawn, c.succeeded, c.fit_failures, c.aliasing_failures, c.other_failures,
                    c.covariates_only, c.seed, c.workers, c.workers == 1 ? "" : "s", c.seed, c.workers);
    for (const std::string& w : b.warnings) out += "  warning: " + w + "\n";
    return out + "\n";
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
        table(out, m.table, rep);
    }
    // What the bootstrap columns below summarise.
    if (rep.bootstrap.run) out += bootstrap_lines(rep.bootstrap);
    for (size_t i = 0; i < rep.settings.size(); ++i) {
        const SettingReport& s = rep.settings[i];
        out += setting_line(i, rep, s.setting);
        out += s.scale.empty() ? "\n" : fmt::format(" ({} scale)\n", s.scale);
        for (const std::string& w : s.warnings) out += "  warning: " + w + "\n";
        out += "\n";
        if (!s.unavailable.empty()) {
            out += "  not estimable: " + s.unavailable + "\n\n";
            continue;
        }
        for (const StatTable& t : s.tables) {
            if (!t.in_text) continue;
            out += t.title + "\n";
            table(out, t, rep, s.replicates_used);
        }
    }
    if (!rep.notes.empty()) {
        out += "Notes\n";
        for (const std::string& n : rep.notes) out += "  - " + n + "\n";
    }
    return out;
}
