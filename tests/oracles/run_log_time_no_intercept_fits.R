# Reference fits of a Weibull model of the log time without an intercept
# for the end-to-end run tests: a host's design whose column 0 holds zeros.
# Such a model is not one of the time in any units (ln(c t) moves by ln c,
# which no column takes up), so each factor c of the times has a fit of its
# own: survival::survreg of Surv(c t) ~ 0 + c1 + c2 + a + m (rel.tolerance
# 1e-12), written as run_survival_fits.R writes its cases: the coefficients,
# sigma = fit$scale with its standard error sigma * SE(log sigma), and the
# library's objective F = -loglik - sum over exact rows of r ln(c t).
#
# Run: Rscript tests/oracles/run_log_time_no_intercept_fits.R > tests/fixtures/run_log_time_no_intercept_cases.txt
source("tests/oracles/survival_case_file.R")
ctl <- survreg.control(rel.tolerance = 1e-12, iter.max = 200)

set.seed(41)
n <- 120
c1 <- rnorm(n); c2 <- runif(n); a <- rbinom(n, 1, 0.5)
m <- 0.5 + 0.3 * c1 - 0.2 * c2 + 0.7 * a + rnorm(n, sd = 0.8)
eta <- 0.3 * c1 + 0.9 * c2 + 0.6 * a + 0.4 * m
ystar <- eta + 0.7 * log(rexp(n))
y <- exp(ystar); status <- rep(0, n)
cens <- exp(ystar + rnorm(n, 0.8, 1)); right <- cens < y
y[right] <- cens[right]; status[right] <- -1
base <- data.frame(y, status, upper = NA_real_, m, f = sample(1:3, n, TRUE), wt = runif(n, 0.5, 2), c1, c2, a)

for (factor in c(1, 1e-3, 1e3)) {
  d <- base
  d$y <- d$y * factor
  fit <- survreg(surv_of(d) ~ 0 + c1 + c2 + a + m, data = d, dist = "weibull", weights = f * wt, control = ctl)
  beta <- unname(coef(fit)); q <- length(beta)
  V <- vcov(fit)
  est <- c(beta, fit$scale)
  se <- c(sqrt(diag(V))[1:q], fit$scale * sqrt(V[q + 1, q + 1]))
  r <- d$f * d$wt
  F <- -fit$loglik[2] - sum((r * log(d$y))[d$status == 0])
  write_case(sprintf("weibull_no_intercept_%g", factor), 20, TRUE, TRUE, d)
  write_model("outcome", est, se, F)
}
