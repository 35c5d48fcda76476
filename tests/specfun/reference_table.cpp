/*
 * Loads the reference CSV into rows of five semicolon-separated fields and measures a computed
 * double against a long double reference in ulps.
 */
#include "specfun/reference_table.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::vector<ReferenceRow> load_reference_table() {
    std::vector<ReferenceRow> rows;
    std::ifstream in(std::string(QX_FIXTURES_DIR) + "/specfun_reference.csv");
    std::string line;
    // If the file cannot be opened, no line is read and the table comes back empty.
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream fields(line);
        std::string f[5];
        // A short line leaves the later fields empty, which strtod and strtold read as 0.
        for (auto& s : f) std::getline(fields, s, ';');
        rows.push_back({f[0], f[1], std::strtod(f[2].c_str(), nullptr), std::strtod(f[3].c_str(), nullptr),
                        std::strtold(f[4].c_str(), nullptr)});
    }
    return rows;
}

double error_in_ulps(double computed, long double reference, double floor) {
    if (std::isnan(computed) || std::isinf(computed)) return INFINITY;
    long double scale = std::fabs(reference);
    if (scale < floor) scale = floor;
    if (scale == 0) return computed == 0 ? 0.0 : INFINITY;
    int exponent;
    std::frexp(static_cast<double>(scale), &exponent);
    // For a scale of 1.0, frexp gives exponent 1, so the ulp is 2^-52, the spacing of doubles at
    // 1.
    long double ulp = std::ldexp(1.0L, exponent - 53);
    // Below 2^-1074, the subnormal spacing, the unit stays at 2^-1074.
    if (exponent - 53 < -1074) ulp = std::ldexp(1.0L, -1074);
    return static_cast<double>(std::fabs(static_cast<long double>(computed) - reference) / ulp);
}
