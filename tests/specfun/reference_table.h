// The mpmath reference table of tests/fixtures/specfun_reference.csv and the
// error measure the accuracy tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferenceRow {
    std::string function;
    std::string segment;
    double x;
    double y;
    long double reference;
};

std::vector<ReferenceRow> load_reference_table();

// |computed - reference| in units of the last place of max(|reference|, floor):
// a relative error in ulps, or an absolute one (in ulps of `floor`) where the
// function crosses zero.
double error_in_ulps(double computed, long double reference, double floor);
