/*
 * Fills a ModelState's method tables from its family and link codes. GLM families copy an entry
 * from a fixed table, location-scale families set their scale and shape bytes and censored
 * methods, and then the link code picks a row of the link table. The requested link is saved
 * before LINK_DEFAULT is replaced, because canonical_link depends on what was asked for, not on
 * the link finally bound.
 */
#include "engine/models/bind_family_link.h"

#include "engine/models/censored.h"
#include "engine/models/family_functions.h"
#include "engine/models/link_functions.h"
#include "engine/records/model_state.h"
#include "platform/host_calls.h"
#include "qxvela/codes.h"

namespace {

constexpr int32_t NO_CANONICAL = -1;

// One GLM family: its methods, whether it has a scale parameter, the link that LINK_DEFAULT
// becomes, and the link that makes it canonical.
struct FamilyEntry {
    FamilyMethods methods;
    uint8_t has_scale;
    int32_t default_link;
    int32_t canonical;  // NO_CANONICAL: never canonical
};

constexpr FamilyEntry NORMAL = {{eng_normal_neg_loglik, eng_normal_pearson, eng_normal_deviance, eng_normal_d_mu,
                                 eng_normal_d2_mu, eng_normal_d_scale, eng_normal_d2_scale, eng_normal_d2_mu_scale},
                                1, LINK_IDENTITY, LINK_IDENTITY};
// Families without a scale parameter leave the three scale slots null and has_scale 0.
constexpr FamilyEntry POISSON = {{eng_poisson_neg_loglik, eng_poisson_pearson, eng_poisson_deviance,
                                  eng_poisson_d_mu, eng_poisson_d2_mu, nullptr, nullptr, nullptr},
                                 0, LINK_LOG, LINK_LOG};
constexpr FamilyEntry BINOMIAL = {{eng_binomial_neg_loglik, eng_binomial_pearson, eng_binomial_deviance,
                                   eng_binomial_d_mu, eng_binomial_d2_mu, nullptr, nullptr, nullptr},
                                  0, LINK_LOGIT, LINK_LOGIT};
constexpr FamilyEntry GAMMA = {{eng_gamma_neg_loglik, eng_gamma_pearson, eng_gamma_deviance, eng_gamma_d_mu,
                                eng_gamma_d2_mu, eng_gamma_d_scale, eng_gamma_d2_scale, eng_gamma_d2_mu_scale},
                               1, LINK_RECIPROCAL, LINK_RECIPROCAL};
// The inverse Gaussian and the negative binomial have a default link but NO_CANONICAL, so
// canonical_link stays 0 even when LINK_DEFAULT is requested.
constexpr FamilyEntry INVGAUSS = {{eng_invgauss_neg_loglik, eng_invgauss_pearson, eng_invgauss_deviance,
                                   eng_invgauss_d_mu, eng_invgauss_d2_mu, eng_invgauss_d_scale,
                                   eng_invgauss_d2_scale, eng_invgauss_d2_mu_scale},
                                  1, LINK_INVERSE_SQUARE, NO_CANONICAL};
constexpr FamilyEntry NEGBIN = {{eng_negbin_neg_loglik, eng_negbin_pearson, eng_negbin_deviance, eng_negbin_d_mu,
                                 eng_negbin_d2_mu, eng_negbin_d_scale, eng_negbin_d2_scale, eng_negbin_d2_mu_scale},
                                1, LINK_LOG, NO_CANONICAL};

// Both binomial codes share one entry. Any other code gives null, which sends the caller to the
// FAMILY_NONE or location-scale branch.
const FamilyEntry* glm_entry(uint32_t family) {
    switch (family) {
    case FAMILY_NORMAL: return &NORMAL;
    case FAMILY_POISSON: return &POISSON;
    case FAMILY_BINOMIAL:
    case FAMILY_BINOMIAL_TRIALS: return &BINOMIAL;
    case FAMILY_GAMMA: return &GAMMA;
    case FAMILY_INVERSE_GAUSSIAN: return &INVGAUSS;
    case FAMILY_NEGATIVE_BINOMIAL: return &NEGBIN;
    default: return nullptr;
    }
}

// The location-scale families: scale and shape bytes and the censored
// distribution of the standardized residual.
bool bind_location_scale(ModelState* m, uint32_t family) {
    // Only the generalized gamma sets has_shape, and the exponential is the only one without a
    // scale. Exponential and Weibull share the extreme-value methods. An unlisted code binds
    // nothing, and the caller ignores the false result.
    switch (family) {
    case FAMILY_EXPONENTIAL:
        m->has_scale = 0;
        m->has_shape = 0;
        m->censored_methods = {eng_ev_objective, eng_ev_derivatives};
        return true;
    case FAMILY_WEIBULL:
        m->has_scale = 1;
        m->has_shape = 0;
        m->censored_methods = {eng_ev_objective, eng_ev_derivatives};
        return true;
    case FAMILY_CENSORED_NORMAL:
        m->has_scale = 1;
        m->has_shape = 0;
        m->censored_methods = {eng_normal_censored_objective, eng_normal_censored_derivatives};
        return true;
    case FAMILY_CENSORED_LOGISTIC:
        m->has_scale = 1;
        m->has_shape = 0;
        m->censored_methods = {eng_logistic_objective, eng_logistic_derivatives};
        return true;
    case FAMILY_GENERALIZED_GAMMA:
        m->has_scale = 1;
        m->has_shape = 1;
        m->censored_methods = {eng_gengamma_objective, eng_gengamma_derivatives};
        return true;
    default: return false;
    }
}

// Rows are indexed by the link code itself, so their order must follow the codes from LINK_DEFAULT
// to LINK_INVERSE_SQUARE. The LINK_DEFAULT row is all null, and only probit, cloglog and loglog
// carry a link function.
const LinkMethods* link_entry(int32_t link) {
    static constexpr LinkMethods LINKS[] = {
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, eng_identity, eng_dmu_identity, eng_d2mu_identity},
        {nullptr, eng_inverse_logit, eng_dmu_logit, eng_d2mu_logit},
        {eng_link_probit, eng_inverse_probit, eng_dmu_probit, eng_d2mu_probit},
        {nullptr, eng_inverse_log, eng_identity, eng_identity},
        {eng_link_cloglog, eng_inverse_cloglog, eng_dmu_cloglog, eng_d2mu_cloglog},
        {eng_link_loglog, eng_inverse_loglog, eng_dmu_loglog, eng_d2mu_loglog},
        {nullptr, eng_inverse_reciprocal, eng_dmu_reciprocal, eng_d2mu_reciprocal},
        {nullptr, eng_inverse_inverse_square, eng_dmu_inverse_square, eng_d2mu_inverse_square},
    };
    // A code outside the table gives null, and the caller then leaves all four link slots as they
    // were.
    if (link < LINK_DEFAULT || link > LINK_INVERSE_SQUARE) return nullptr;
    return &LINKS[link];
}

}  // namespace

int32_t eng_bind_family_link(ModelState* m) {
    // Only has_scale is reset here, so FAMILY_NONE and unknown families end without a scale.
    // family_methods, has_shape and censored_methods are written only by the branch taken, and
    // otherwise keep their earlier values.
    m->has_scale = 0;
    const uint32_t family = static_cast<uint32_t>(m->family);
    const int32_t requested = m->link;
    int32_t default_link = LINK_DEFAULT;
    int32_t canonical = NO_CANONICAL;
    if (const FamilyEntry* e = glm_entry(family)) {
        m->family_methods = e->methods;
        m->has_scale = e->has_scale;
        default_link = e->default_link;
        canonical = e->canonical;
    } else if (family == FAMILY_NONE) {
        default_link = LINK_NONE;
    } else {
        // For an unknown family default_link stays LINK_DEFAULT, so a LINK_DEFAULT request binds
        // the all-null row and clears every link slot.
        bind_location_scale(m, family);
    }
    if (m->link == LINK_DEFAULT) m->link = default_link;
    // Example: Poisson with LINK_DEFAULT binds LINK_LOG and gets canonical_link 1; Poisson with
    // LINK_IDENTITY gets 0; negative binomial with LINK_LOG gets 0 because it has no canonical
    // link.
    m->canonical_link = (canonical != NO_CANONICAL && (requested == LINK_DEFAULT || requested == canonical)) ? 1 : 0;
    if (const LinkMethods* l = link_entry(m->link)) {
        // Links without a link slot leave it as it is; LINK_DEFAULT clears all.
        if (l->link || m->link == LINK_DEFAULT) m->link_methods.link = l->link;
        m->link_methods.inverse_link = l->inverse_link;
        m->link_methods.dmu_deta = l->dmu_deta;
        m->link_methods.d2mu_deta2 = l->d2mu_deta2;
    }
    return 0;
}
