// Normal-theory summaries of an estimate and its standard error.
#pragma once

// The z with P(Z > z) = p for a standard normal Z, 0 < p < 1.
double normal_upper_quantile(double p);

// Two-sided p-value of a z statistic.
double two_sided_p(double z);
