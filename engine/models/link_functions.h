// The links' slots of LinkMethods: the link itself (probit, cloglog and
// loglog only), the inverse link of eta, and dmu/deta and d2mu/deta2 as
// functions of mu. The identity inverse link and the log link's two
// derivative slots are eng_identity (platform/host_calls.h). Every exponential
// is guarded (eng_guarded_exp).
#pragma once

#include "qxvela/missing.h"
#include "specfun/specfun.h"

// exp(a) for the family, link and start-value code: MISSING_INVALID above
// 709.782712893384, 0 below -708.3964185, so sf_exp never raises here.
inline double eng_guarded_exp(double a) {
    if (a > SF_EXP_GUARD_HIGH) return MISSING_INVALID;
    if (a < SF_EXP_GUARD_LOW) return 0.0;
    return sf_exp(a);
}

double eng_dmu_identity(double mu);
double eng_d2mu_identity(double mu);

double eng_inverse_logit(double eta);
// mu[i] = eng_inverse_logit(eta[i]) for n finite values, several at a time.
void eng_inverse_logit_lanes(const double* eta, double* mu, int32_t n);
double eng_dmu_logit(double mu);
double eng_d2mu_logit(double mu);

double eng_link_probit(double mu);
double eng_inverse_probit(double eta);
double eng_dmu_probit(double mu);
double eng_d2mu_probit(double mu);

double eng_inverse_log(double eta);

double eng_link_cloglog(double mu);
double eng_inverse_cloglog(double eta);
double eng_dmu_cloglog(double mu);
double eng_d2mu_cloglog(double mu);

double eng_link_loglog(double mu);
double eng_inverse_loglog(double eta);
double eng_dmu_loglog(double mu);
double eng_d2mu_loglog(double mu);

double eng_inverse_reciprocal(double eta);
double eng_dmu_reciprocal(double mu);
double eng_d2mu_reciprocal(double mu);

double eng_inverse_inverse_square(double eta);
double eng_dmu_inverse_square(double mu);
double eng_d2mu_inverse_square(double mu);
