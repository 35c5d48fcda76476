// Why a table's cells hold no number. The text report prints a dot for a
// value that is none (not a finite number), and a reader must not have to
// guess whether it is missing by design, by the data or by a fault: each
// kind of dot gets one line under its table, naming its rows. So does a
// ratio's lower limit below the smallest normal double, printed as 0 (as
// -1 on the row of the ratio less 1), where a ratio's limits are positive.
#pragma once

#include <string>
#include <vector>

#include "tools/qxmed/report.h"

// What the table's own numbers cannot tell of its dots.
struct DotContext {
    enum class Kind { model, effects, shares };
    Kind kind = Kind::effects;
    // Why the table has no standard errors at all (no covariance matrix,
    // effects given without standard errors); empty when it has them.
    std::string no_standard_errors;
    bool not_positive_definite = false;  // a model table without tests
    std::string held_row;                // a model's parameter held at its bound, by its row
    std::string held_name;               // that parameter in words
    // Shares of a total of 0 have no value, said by a line of their own.
    bool total_is_zero = false;
    // Shares whose effect and the total both have a standard error of 0:
    // their variances are the rounding of zero, so the share's, formed of
    // them, is too, though the share moves with the estimates.
    std::vector<std::string> shares_of_exact_effects;
    // The kinds of bootstrap limits that too few replicates succeeded for,
    // said by the bootstrap's own lines.
    bool normal_absent = false, percentile_absent = false, bc_absent = false;
};

// Appends to the table's footnotes one line for each kind of dot among its
// rows and their bootstrap columns (`b`: the kinds of limits shown).
void add_dot_reasons(StatTable& table, const DotContext& context, const BootstrapReport& b);
