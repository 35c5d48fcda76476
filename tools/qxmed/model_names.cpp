/*
 * Maps the command line's family and link names to the library's codes and back, and says which
 * families are survival models, which carry a scale and which link each family resolves to.
 * Lookups are linear scans over small constant tables. An unknown name becomes a CommandLineError
 * that lists every known name, while an unknown code reads as "?".
 */
#include "tools/qxmed/model_names.h"

#include <fmt/core.h>

#include "qxvela/codes.h"
#include "tools/qxmed/message_text.h"
#include "tools/qxmed/user_error.h"

namespace {

struct Name {
    const char* text;
    int32_t code;
};

// The link each family takes when none is named.
struct DefaultLink {
    int32_t family;
    int32_t link;
};

// Survival families are absent because resolved_link settles them before it consults this table.
constexpr DefaultLink DEFAULT_LINKS[] = {
    {FAMILY_NORMAL, LINK_IDENTITY}, {FAMILY_POISSON, LINK_LOG},
    {FAMILY_BINOMIAL, LINK_LOGIT},  {FAMILY_GAMMA, LINK_RECIPROCAL},
    {FAMILY_INVERSE_GAUSSIAN, LINK_INVERSE_SQUARE}, {FAMILY_NEGATIVE_BINOMIAL, LINK_LOG},
};

constexpr Name FAMILIES[] = {
    {"normal", FAMILY_NORMAL}, {"poisson", FAMILY_POISSON},         {"binomial", FAMILY_BINOMIAL},
    {"gamma", FAMILY_GAMMA},   {"igaussian", FAMILY_INVERSE_GAUSSIAN}, {"negbin", FAMILY_NEGATIVE_BINOMIAL},
    {"exponential", FAMILY_EXPONENTIAL}, {"weibull", FAMILY_WEIBULL},
    {"censored-normal", FAMILY_CENSORED_NORMAL}, {"censored-logistic", FAMILY_CENSORED_LOGISTIC},
    {"gengamma", FAMILY_GENERALIZED_GAMMA}, {"cox", FAMILY_PROPORTIONAL_HAZARDS},
};

constexpr int32_t SURVIVAL_FAMILIES[] = {FAMILY_EXPONENTIAL, FAMILY_WEIBULL, FAMILY_CENSORED_NORMAL,
                                         FAMILY_CENSORED_LOGISTIC, FAMILY_GENERALIZED_GAMMA,
                                         FAMILY_PROPORTIONAL_HAZARDS};

// "default" parses to LINK_DEFAULT, which resolved_link later turns into the family's own link.
constexpr Name LINKS[] = {
    {"default", LINK_DEFAULT},   {"identity", LINK_IDENTITY}, {"logit", LINK_LOGIT},
    {"probit", LINK_PROBIT},     {"log", LINK_LOG},           {"cloglog", LINK_CLOGLOG},
    {"loglog", LINK_LOGLOG},     {"reciprocal", LINK_RECIPROCAL}, {"inverse-square", LINK_INVERSE_SQUARE},
};

template <size_t N>
int32_t find_code(const Name (&table)[N], const std::string& name, const char* what, const char* option) {
    for (const Name& n : table)
        if (name == n.text) return n.code;
    std::string known;
    for (const Name& n : table) known += (known.empty() ? "" : ", ") + std::string(n.text);
    throw CommandLineError(fmt::format("{}{}unknown {} {} (known: {})", option ? option : "", option ? ": " : "", what,
                                       quote_text(name), known));
}

template <size_t N>
const char* find_name(const Name (&table)[N], int32_t code) {
    for (const Name& n : table)
        if (n.code == code) return n.text;
    // Never null, so the result can go straight into a format string.
    return "?";
}

}  // namespace

int32_t family_code(const std::string& name, const char* option) {
    return find_code(FAMILIES, name, "family", option);
}
int32_t link_code(const std::string& name, const char* option) { return find_code(LINKS, name, "link", option); }
const char* family_name(int32_t code) { return find_name(FAMILIES, code); }
const char* link_name(int32_t code) { return find_name(LINKS, code); }

// These are the families whose fit carries a scale besides the mean; poisson, binomial,
// exponential and cox do not.
bool family_has_scale(int32_t code) {
    return code == FAMILY_NORMAL || code == FAMILY_GAMMA || code == FAMILY_INVERSE_GAUSSIAN ||
           code == FAMILY_NEGATIVE_BINOMIAL || code == FAMILY_WEIBULL || code == FAMILY_CENSORED_NORMAL ||
           code == FAMILY_CENSORED_LOGISTIC || code == FAMILY_GENERALIZED_GAMMA;
}

const char* scale_name(int32_t code) {
    switch (code) {
    case FAMILY_NORMAL: return "variance";
    case FAMILY_GAMMA: return "shape";
    case FAMILY_INVERSE_GAUSSIAN:
    case FAMILY_NEGATIVE_BINOMIAL: return "dispersion";
    // Weibull, the two censored families and gengamma report sigma, and a family without a scale
    // gets an empty string.
    default: return family_has_scale(code) ? "sigma" : "";
    }
}

bool is_survival_family(int32_t code) {
    for (int32_t f : SURVIVAL_FAMILIES)
        if (f == code) return true;
    return false;
}

// These families' models are linear in the log of the time; censored-normal and censored-logistic
// are linear in the time itself.
bool is_log_time_family(int32_t code) {
    return code == FAMILY_EXPONENTIAL || code == FAMILY_WEIBULL || code == FAMILY_GENERALIZED_GAMMA;
}

std::string survival_family_names() {
    std::string names;
    for (int32_t f : SURVIVAL_FAMILIES) names += (names.empty() ? "" : ", ") + std::string(family_name(f));
    return names;
}

int32_t resolved_link(int32_t family, int32_t link) {
    // A survival model is linear in the log of the time or in the time; the
    // Cox model in the log of the hazard.
    if (family == FAMILY_PROPORTIONAL_HAZARDS) return LINK_LOG;
    if (is_survival_family(family)) return is_log_time_family(family) ? LINK_LOG : LINK_IDENTITY;
    // For other families a named link wins: poisson with identity stays identity, and poisson with
    // default becomes log.
    if (link != LINK_DEFAULT) return link;
    for (const DefaultLink& d : DEFAULT_LINKS)
        if (d.family == family) return d.link;
    // A family missing from the table keeps LINK_DEFAULT.
    return link;
}
