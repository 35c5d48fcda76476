// The survival columns of a CSV row as the library reads them: the response
// (the time), the censoring status (0 event, -1 right-, -2 left-, -3
// interval-censored) and an interval's upper bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SurvivalColumns {
    int32_t time = 0;     // position among the row's values
    int32_t status = -1;  // the event indicator, or -1
    int32_t time2 = -1;   // the interval's upper bound, or -1
    bool log_time = false;
};

struct SurvivalRow {
    double response = 0.0;
    double status = 0.0;
    double upper = 0.0;  // NaN where the row has none
};

// The row's survival values from its values (in the order of names); false
// when it has no time at all (left out like any row with a missing value).
// With an upper bound the two times are read as Surv(time, time2, type =
// "interval2") reads them: a missing or -Inf time is left-censored at time2,
// a missing or Inf time2 right-censored at the time. Throws UserError for an
// indicator other than 0 or 1, an upper bound below the time and, for a model
// of the log time, a time that is not positive.
bool survival_row(const std::string& path, const std::vector<std::string>& names, const double* values,
                  const SurvivalColumns& columns, int64_t row, SurvivalRow* out);
