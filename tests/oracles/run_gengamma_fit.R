# Reference fit of a generalized gamma outcome model for the end-to-end run
# tests. No packaged fitter is at hand, so the log-likelihood is written from
# the gamma distribution: with a = 1/Q^2 and u = Q w, w = (ln t - eta)/sigma,
# the generalized log-gamma's density is |Q| a^a exp(a (u - e^u)) / Gamma(a)
# and, for Q > 0, F(w) = pgamma(a e^u, a). The objective is the library's:
# -sum r ln(f(w)/sigma) over exact rows, -sum r ln S, ln F, ln(F(w2) - F(w1))
# over censored ones (on the log time, without the log-time Jacobian), with
# r = frequency * weight.
#
# The fit: nlminb on (beta, sigma, Q) at rel.tol 1e-14 from survreg's
# Weibull fit with Q = 1; the covariance: the inverse of a Richardson-
# extrapolated central-difference Hessian. The likelihood is checked against
# survreg's Weibull at Q = 1 first.
#
# A second data set is log-normal (Q = 0 in truth); its maximum lies near a
# shape of 0 (at Q = 0.0085 for these rows), where R's lgamma(a) - a ln a
# loses digits, so no fit is written: its rows are written with
# the Weibull start and, as the objective, survreg's log-normal fit's (the
# limit Q -> 0, without the log-time Jacobian), which the generalized gamma's
# maximum cannot be worse than (run_gengamma_lognormal_fit.R fits it). A
# third data set has a negative shape in
# truth (Q = -0.5): its maximum over the shapes the fit allows lies at the
# shape's bound, and its rows are written the same way. A fourth has its
# maximum just above the normal-limit band, at Q = 0.0287 (a = 1213).
#
# Run: Rscript tests/oracles/run_gengamma_fit.R > tests/fixtures/run_gengamma_cases.txt
source("tests/oracles/gengamma_likelihood.R")

for (spec in list(list(name = "gengamma_censored", Q = 0.6, sigma = 0.8, lognormal = FALSE, seed = 31),
                  list(name = "gengamma_lognormal_data", Q = 0, sigma = 0.7, lognormal = TRUE, seed = 34),
                  list(name = "gengamma_negative_shape_data", Q = -0.5, sigma = 0.7, lognormal = FALSE,
                       at_bound = TRUE, seed = 35),
                  list(name = "gengamma_near_the_switch", Q = 0.03, sigma = 0.7, lognormal = FALSE,
                       lower_q = 0.016, seed = 102))) {
  limit_only <- spec$lognormal || isTRUE(spec$at_bound)
  d <- simulate(300, spec$Q, spec$sigma, spec$lognormal, spec$seed)
  X <- cbind(1, d$c1, d$c2, d$a, d$m)
  wb <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = "weibull", weights = f * wt,
                control = survreg.control(rel.tolerance = 1e-13, iter.max = 200))
  start <- c(unname(coef(wb)), wb$scale, 1)
  # The likelihood at Q = 1 is survreg's Weibull, less the exact rows' log-time Jacobian.
  r <- d$f * d$wt
  at_one <- objective(start, d, X)
  weibull_F <- -wb$loglik[2] - sum((r * log(d$y))[d$status == 0])
  if (abs(at_one - weibull_F) > 1e-9 * abs(weibull_F)) stop(sprintf("Q = 1: %.15g vs survreg %.15g", at_one, weibull_F))
  p <- ncol(X)
  # The shape is kept at 0.1 or above, where the maximum of the first data
  # set lies, or above the normal-limit band (1/64) for the fourth, whose
  # maximum lies just above it (Q = 0.0287).
  lower_q <- if (is.null(spec$lower_q)) 0.1 else spec$lower_q
  fit_from <- function(from) nlminb(from, objective, d = d, X = X, lower = c(rep(-Inf, p), 1e-8, lower_q),
                                    control = list(rel.tol = 1e-14, x.tol = 1e-14, eval.max = 2000, iter.max = 1000))
  fit <- NULL
  if (!limit_only) fit <- fit_from(start)
  # Near the band nlminb stops with a singular convergence from the Weibull
  # start; from the log-normal fit with Q = 0.1 it converges at 1e-12.
  if (!limit_only && fit$convergence != 0 && !is.null(spec$lower_q)) {
    ln0 <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = "lognormal", weights = f * wt)
    fit <- nlminb(c(unname(coef(ln0)), ln0$scale, 0.1), objective, d = d, X = X,
                  lower = c(rep(-Inf, p), 1e-8, lower_q), control = list(rel.tol = 1e-12))
  }
  est <- fit$par
  cat(sprintf("case %s 18 1 1 %d\n", spec$name, nrow(d)))
  for (i in seq_len(nrow(d)))
    cat(sprintf("%.17g %d %.17g %.17g %d %.17g %.17g %.17g %d\n", d$y[i], d$status[i],
                ifelse(is.na(d$upper[i]), NaN, d$upper[i]), d$m[i], d$f[i], d$wt[i], d$c1[i], d$c2[i], d$a[i]))
  if (limit_only) {
    ln <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = "lognormal", weights = f * wt,
                  control = survreg.control(rel.tolerance = 1e-13, iter.max = 200))
    ln_F <- -ln$loglik[2] - sum((r * log(d$y))[d$status == 0])
    cat(sprintf("model outcome %d %.17g\n", length(start), ln_F))
    cat("est", sprintf("%.17g", start), "\n")
    cat("se", sprintf("%.17g", rep(0, length(start))), "\n")
  } else {
    if (fit$convergence != 0) stop(fit$message)
    H <- hessian(function(x) objective(x, d, X), est)
    se <- sqrt(diag(solve(H)))
    cat(sprintf("model outcome %d %.17g\n", length(est), fit$objective))
    cat("est", sprintf("%.17g", est), "\n")
    cat("se", sprintf("%.17g", se), "\n")
  }
}
