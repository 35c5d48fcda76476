// Family and link names as the command line spells them.
#pragma once

#include <cstdint>
#include <string>

// Throw CommandLineError for a name that is not in the table, naming the
// option it came from when one is given.
int32_t family_code(const std::string& name, const char* option = nullptr);
int32_t link_code(const std::string& name, const char* option = nullptr);

const char* family_name(int32_t code);
const char* link_name(int32_t code);

// The link a model uses: the named one, or the family's default.
int32_t resolved_link(int32_t family, int32_t link);

// Families whose model carries a scale parameter.
bool family_has_scale(int32_t code);
// What that parameter is: the variance of a normal model, the shape of a
// gamma model, the dispersion of an inverse Gaussian or negative binomial
// model, sigma of a survival model; empty for a family without one.
const char* scale_name(int32_t code);

// Survival families: models of a time column (censored location-scale, and
// proportional hazards).
bool is_survival_family(int32_t code);
// Those of them whose model is on the log of the time.
bool is_log_time_family(int32_t code);
// Their names, for messages.
std::string survival_family_names();
