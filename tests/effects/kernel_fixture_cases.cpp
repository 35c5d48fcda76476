/*
 * Parses the kernel fixture file into KernelCase records, one line at a time. A "case" line opens
 * a record with its four integer settings, each labelled line fills one vector, and an "end" line
 * appends the record; blank lines and lines starting with '#' are skipped.
 */
#include "kernel_fixture_cases.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

std::vector<KernelCase> load_kernel_cases(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<KernelCase> cases;
    std::string line;
    KernelCase c;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string label;
        s >> label;
        if (label == "case") {
            // Resetting drops the previous case's vectors, which a case that omits a label would
            // otherwise inherit.
            c = KernelCase{};
            s >> c.code >> c.has_intercept >> c.covariate_count >> c.with_se;
            continue;
        }
        if (label == "end") {
            cases.push_back(c);
            continue;
        }
        const std::map<std::string, std::vector<double>*> fields = {
            {"levels", &c.levels},         {"mediator", &c.mediator},
            {"outcome", &c.outcome},       {"covariates", &c.covariates},
            {"betac", &c.betac},           {"outcome_cov", &c.outcome_cov},
            {"mediator_cov", &c.mediator_cov}, {"effects", &c.effects},
            {"ratios", &c.ratios},         {"effects_cov", &c.effects_cov},
            {"ratios_cov", &c.ratios_cov}};
        auto it = fields.find(label);
        if (it == fields.end()) throw std::runtime_error("unknown label " + label);
        size_t n = 0;
        s >> n;
        // The count fixes the size, so 0 leaves the vector empty; "levels 3 1 0 2" gives levels
        // {1, 0, 2}.
        it->second->resize(n);
        for (double& x : *it->second) s >> x;
    }
    return cases;
}
