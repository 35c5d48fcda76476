# Reference fits of censored outcomes whose estimable columns show only in
# their censored rows: the exposure, or a covariate, varies only among
# censored rows, or no row is exact at all (interval-, left- and
# right-censored rows only). Each case has a Weibull, normal or logistic
# outcome fitted with survival::survreg (rel.tolerance 1e-12) and a normal
# mediator fitted by least squares with the frequencies.
#
# Written in the format of run_survival_fits.R (see there for the status
# codes and the outcome's objective), plus the mediator's line: its
# parameters are (beta, S), S the variance's maximum-likelihood estimate
# sum f r^2 / sum f; at the maximum the information of (beta, S) is block
# diagonal, so SE(beta) = sqrt(S diag((X'FX)^-1)) and SE(S) = S sqrt(2 / sum f).
# The mediator's objective is written as 0 (the tests compare its estimates
# and standard errors only). No case has weights besides the frequencies.
#
# Run: Rscript tests/oracles/run_censored_only_fits.R > tests/fixtures/run_censored_only_cases.txt
source("tests/oracles/survival_case_file.R")
ctl <- survreg.control(rel.tolerance = 1e-12, iter.max = 200)

codes <- c(weibull = 20, gaussian = 17, logistic = 19)

# kinds: for each row "exact", "interval", "right" or "left", drawn with the
# probabilities p_exposed for rows with a = 1 and p_other for the others;
# c2 is binary, and with covariate_censored it is 1 only on censored rows.
simulate <- function(n, dist, log_time, p_exposed, p_other, covariate_censored, seed) {
  set.seed(seed)
  c1 <- rnorm(n); a <- rbinom(n, 1, 0.5)
  kinds <- c("exact", "interval", "right", "left")
  kind <- ifelse(a == 1, sample(kinds, n, TRUE, p_exposed), sample(kinds, n, TRUE, p_other))
  c2 <- if (covariate_censored) ifelse(kind != "exact" & runif(n) < 0.5, 1, 0) else rbinom(n, 1, 0.4)
  m <- 0.5 + 0.3 * c1 - 0.2 * c2 + 0.7 * a + rnorm(n, sd = 0.8)
  eta <- 0.4 + 0.3 * c1 - 0.5 * c2 + 0.6 * a - 0.4 * m
  sigma <- switch(dist, weibull = 0.7, gaussian = 0.9, logistic = 0.5)
  w <- switch(dist, weibull = log(rexp(n)), gaussian = rnorm(n), logistic = rlogis(n))
  ystar <- eta + sigma * w
  tr <- function(v) if (log_time) exp(v) else v
  lo <- ystar - runif(n, 0.1, 1.2); hi <- ystar + runif(n, 0.1, 1.2)
  y <- tr(ystar); status <- rep(0, n); upper <- rep(NA_real_, n)
  for (i in seq_len(n)) {
    if (kind[i] == "interval") { y[i] <- tr(lo[i]); upper[i] <- tr(hi[i]); status[i] <- -3 }
    if (kind[i] == "right") { y[i] <- tr(lo[i]); status[i] <- -1 }
    if (kind[i] == "left") { y[i] <- tr(hi[i]); status[i] <- -2 }
  }
  f <- sample(1:3, n, replace = TRUE)
  data.frame(y, status, upper, m, f, wt = 1, c1, c2, a)
}

censored_only <- c(exact = 0, interval = 0.6, right = 0.25, left = 0.15)
mixed <- c(exact = 0.4, interval = 0.3, right = 0.2, left = 0.1)
specs <- list(
  list(name = "weibull_exposure_censored", dist = "weibull", log = TRUE, pe = censored_only, po = mixed, cc = FALSE, seed = 31),
  list(name = "weibull_no_exact_row", dist = "weibull", log = TRUE, pe = censored_only, po = censored_only, cc = FALSE, seed = 32),
  list(name = "gaussian_no_exact_row", dist = "gaussian", log = FALSE, pe = censored_only, po = censored_only, cc = FALSE, seed = 33),
  list(name = "logistic_covariate_censored", dist = "logistic", log = FALSE, pe = mixed, po = mixed, cc = TRUE, seed = 34)
)

for (sp in specs) {
  d <- simulate(200, sp$dist, sp$log, sp$pe, sp$po, sp$cc, sp$seed)
  fit <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = sp$dist, weights = f, control = ctl)
  beta <- unname(coef(fit)); q <- length(beta)
  if (any(is.na(beta))) stop(sprintf("%s: survreg aliased a column", sp$name))
  V <- vcov(fit)
  est <- c(beta, fit$scale)
  ses <- c(sqrt(diag(V))[1:q], fit$scale * sqrt(V[q + 1, q + 1]))
  exact <- d$status == 0
  F <- -fit$loglik[2] - if (sp$log) sum((d$f * log(d$y))[exact]) else 0
  # The case shows what it is meant to.
  if (sp$cc && any(d$c2[exact] != 0)) stop("c2 varies among exact rows")
  if (!sp$cc && any(exact & d$a == 1)) stop("an exposed row is exact")

  lmfit <- lm(m ~ c1 + c2 + a, data = d, weights = f)
  X <- model.matrix(lmfit); r <- residuals(lmfit); n <- sum(d$f)
  S <- sum(d$f * r^2) / n
  mse <- c(sqrt(S * diag(solve(crossprod(X, d$f * X)))), S * sqrt(2 / n))

  write_case(sp$name, codes[[sp$dist]], sp$log, FALSE, d)
  write_model("outcome", est, ses, F)
  write_model("mediator", c(unname(coef(lmfit)), S), mse, 0)
}
