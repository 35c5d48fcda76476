/*
 * Reads one row's survival response, censoring status and optional upper bound, either from a
 * single time with an optional 0/1 indicator or from two interval times. Bad cells throw UserError
 * through bad_cell, which names the file, the row and the column.
 */
#include "tools/qxmed/survival_input.h"

#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/user_error.h"

namespace {

[[noreturn]] void bad_cell(const std::string& path, const std::vector<std::string>& names, int32_t column,
                           int64_t row, const std::string& why) {
    // Rows are counted from 0 by the caller, so a row index of 0 appears as row 1.
    throw UserError(fmt::format("{}: row {}, column {}: {}", escape_text(path), row + 1, quote_text(names[column]),
                                why));
}

}  // namespace

bool survival_row(const std::string& path, const std::vector<std::string>& names, const double* values,
                  const SurvivalColumns& c, int64_t row, SurvivalRow* out) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double t = values[c.time];
    const double t2 = c.time2 >= 0 ? values[c.time2] : none;
    out->upper = none;
    if (c.time2 >= 0) {
        // An open side: missing, or the infinity on its own side.
        const bool no_lower = std::isnan(t) || t == -INFINITY;
        const bool no_upper = std::isnan(t2) || t2 == INFINITY;
        // Both sides open means no time at all, so the row is skipped like any row with a missing
        // value.
        if (no_lower && no_upper) return false;
        if (no_lower) {
            out->response = t2;
            out->status = CENSOR_LEFT;
        } else if (no_upper) {
            out->response = t;
            out->status = CENSOR_RIGHT;
        } else if (t2 < t) {
            bad_cell(path, names, c.time2, row, fmt::format("the upper bound {} is below the time {}", t2, t));
        } else {
            out->response = t;
            // For example, t=2 and t2=5 gives response 2, interval-censored, upper 5, while equal
            // times give an exact event with upper left as NaN.
            out->status = t2 == t ? CENSOR_EXACT : CENSOR_INTERVAL;
            if (t2 > t) out->upper = t2;
        }
    } else {
        if (std::isnan(t)) return false;
        out->response = t;
        out->status = CENSOR_EXACT;
        if (c.status >= 0) {
            const double event = values[c.status];
            if (std::isnan(event)) return false;
            if (!(event == 0.0 || event == 1.0))
                bad_cell(path, names, c.status, row,
                         fmt::format("{} is not 0 or 1 (the status is 1 for an event, 0 for a right-censored time)",
                                     event));
            // An indicator of 1 is an event and 0 is right-censored.
            out->status = event == 1.0 ? CENSOR_EXACT : CENSOR_RIGHT;
        }
    }
    if (c.log_time && !(out->response > 0.0)) {
        // A left-censored response was taken from time2, so the error names that column.
        const int32_t column = out->status == static_cast<double>(CENSOR_LEFT) ? c.time2 : c.time;
        bad_cell(path, names, column, row,
                 fmt::format("the time {} is not positive; the model takes its logarithm", out->response));
    }
    return true;
}
