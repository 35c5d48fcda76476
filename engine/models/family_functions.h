// The generalized linear families' per-row terms, one function per slot of
// FamilyMethods. Each takes the row's GlmObservation and answers a double,
// MISSING_INVALID where the term is undefined.
//
// Scale parameter S (GlmObservation.scale) by family, w the row's weight and
// iota = 1/w:
//   normal            the variance; per row v = S * iota
//   gamma             the shape (1 / dispersion); per row nu = S * w
//   inverse Gaussian  the dispersion; per row phi = S * iota, var = phi mu^3
//   negative binomial the dispersion; per row kappa = S * iota, var = mu + kappa mu^2
// Terms that do not depend on the parameters are left out of every neg_loglik:
// ln y! (Poisson, negative binomial: ln Gamma(y+1)), ln y (gamma), 1/2 ln 2 pi
// (normal), 1/2 ln(2 pi y^3) (inverse Gaussian).
//
// The functions of one row pass values through the observation's scratch:
// neg_loglik (or d_mu) runs first in every row and d_scale before d2_scale.
#pragma once

#include "engine/records/model_state.h"

double eng_normal_neg_loglik(GlmObservation* o);
double eng_normal_pearson(GlmObservation* o);
double eng_normal_deviance(GlmObservation* o);
double eng_normal_d_mu(GlmObservation* o);
double eng_normal_d2_mu(GlmObservation* o);
double eng_normal_d_scale(GlmObservation* o);
double eng_normal_d2_scale(GlmObservation* o);
double eng_normal_d2_mu_scale(GlmObservation* o);

double eng_poisson_neg_loglik(GlmObservation* o);
double eng_poisson_pearson(GlmObservation* o);
double eng_poisson_deviance(GlmObservation* o);
double eng_poisson_d_mu(GlmObservation* o);
double eng_poisson_d2_mu(GlmObservation* o);

// Any response other than 0 counts as a success in neg_loglik and its
// derivatives; the deviance takes the response as it is.
double eng_binomial_neg_loglik(GlmObservation* o);
double eng_binomial_pearson(GlmObservation* o);
double eng_binomial_deviance(GlmObservation* o);
double eng_binomial_d_mu(GlmObservation* o);
double eng_binomial_d2_mu(GlmObservation* o);

double eng_gamma_neg_loglik(GlmObservation* o);
double eng_gamma_pearson(GlmObservation* o);
double eng_gamma_deviance(GlmObservation* o);
double eng_gamma_d_mu(GlmObservation* o);
double eng_gamma_d2_mu(GlmObservation* o);
double eng_gamma_d_scale(GlmObservation* o);
double eng_gamma_d2_scale(GlmObservation* o);
double eng_gamma_d2_mu_scale(GlmObservation* o);

double eng_invgauss_neg_loglik(GlmObservation* o);
double eng_invgauss_pearson(GlmObservation* o);
double eng_invgauss_deviance(GlmObservation* o);
double eng_invgauss_d_mu(GlmObservation* o);
double eng_invgauss_d2_mu(GlmObservation* o);
double eng_invgauss_d_scale(GlmObservation* o);
double eng_invgauss_d2_scale(GlmObservation* o);
double eng_invgauss_d2_mu_scale(GlmObservation* o);

// At kappa = 0 exactly the Poisson limit; for small kappa and integer
// responses the terms and their kappa derivatives are summed in forms free
// of cancellation (see family_negbin_series.h).
double eng_negbin_neg_loglik(GlmObservation* o);
double eng_negbin_pearson(GlmObservation* o);
double eng_negbin_deviance(GlmObservation* o);
double eng_negbin_d_mu(GlmObservation* o);
double eng_negbin_d2_mu(GlmObservation* o);
double eng_negbin_d_scale(GlmObservation* o);
double eng_negbin_d2_scale(GlmObservation* o);
double eng_negbin_d2_mu_scale(GlmObservation* o);

// Limits shared by the deviance terms.
constexpr double ENG_DEVIANCE_HUGE = 1.3407807929943e154;   // about sqrt of the largest double
constexpr double ENG_DEVIANCE_TINY = 1.491668147e-154;      // about sqrt of the smallest normal
constexpr double ENG_BINOMIAL_TINY = 2.812644285236322e-102;
constexpr double ENG_MEAN_FLOOR = 1.110223024625157e-16;
