# Reference fits of censored location-scale outcome models for the
# end-to-end run tests: one simulated data set per case, fitted with
# survival::survreg (rel.tolerance 1e-12). The library's parameters are
# (beta, sigma): the coefficients are survreg's, sigma = fit$scale, and its
# standard error sigma * SE(log sigma), which is exact at the maximum.
#
# survreg's weights are case weights; the library's row weight r is
# frequency * weight, handed to survreg as weights. The objective written is
# the library's F = -loglik on the scale of the model's response:
# survreg's log-likelihood of a log-time model includes the log-time
# Jacobian of the exact rows, so F = -loglik - sum_exact r ln t there; the
# script checks F against the log-likelihood written from the densities.
#
# Status codes as the library reads them: 0 exact, -1 right-censored,
# -2 left-censored, -3 interval-censored with the upper bound in its own
# column (NA where a row has none); survreg reads the same rows as
# Surv(L, U, type = "interval2").
#
# Run: Rscript tests/oracles/run_survival_fits.R > tests/fixtures/run_survival_cases.txt
source("tests/oracles/survival_case_file.R")
ctl <- survreg.control(rel.tolerance = 1e-12, iter.max = 200)

codes <- c(weibull = 20, exponential = 16, gaussian = 17, logistic = 19)

simulate <- function(n, dist, log_time, censoring, weighted, seed) {
  set.seed(seed)
  c1 <- rnorm(n); c2 <- runif(n); a <- rbinom(n, 1, 0.5)
  m <- 0.5 + 0.3 * c1 - 0.2 * c2 + 0.7 * a + rnorm(n, sd = 0.8)
  eta <- 0.4 + 0.3 * c1 - 0.5 * c2 + 0.6 * a - 0.4 * m
  sigma <- switch(dist, exponential = 1, weibull = 0.7, gaussian = 0.9, logistic = 0.5)
  w <- switch(dist, weibull = log(rexp(n)), exponential = log(rexp(n)), gaussian = rnorm(n), logistic = rlogis(n))
  ystar <- eta + sigma * w
  y <- if (log_time) exp(ystar) else ystar
  f <- sample(1:3, n, replace = TRUE)
  wt <- if (weighted) runif(n, 0.5, 2) else rep(1, n)
  status <- rep(0, n); upper <- rep(NA_real_, n)
  tr <- function(v) if (log_time) exp(v) else v
  if (censoring %in% c("right", "mixed")) {
    cens <- tr(ystar + rnorm(n, 0.8, 1))
    right <- cens < y
    y[right] <- cens[right]; status[right] <- -1
  }
  if (censoring == "mixed") {
    left <- status == 0 & runif(n) < 0.2
    # The event time becomes a bound above it, observed instead.
    if (!log_time) y[left] <- y[left] + abs(rnorm(sum(left)))
    if (log_time) y[left] <- y[left] * exp(abs(rnorm(sum(left))))
    status[left] <- -2
  }
  if (censoring == "interval") {
    # Inspection times: the event lies between two visits; some rows exact,
    # some right-censored after the last visit, some left of the first.
    lo <- ystar - runif(n, 0.1, 1.2); hi <- ystar + runif(n, 0.1, 1.2)
    kind <- sample(c("exact", "interval", "right", "left"), n, replace = TRUE, prob = c(.25, .45, .15, .15))
    for (i in seq_len(n)) {
      if (kind[i] == "interval") { y[i] <- tr(lo[i]); upper[i] <- tr(hi[i]); status[i] <- -3 }
      if (kind[i] == "right") { y[i] <- tr(lo[i]); status[i] <- -1 }
      if (kind[i] == "left") { y[i] <- tr(hi[i]); status[i] <- -2 }
    }
  }
  data.frame(y, status, upper, m, f, wt, c1, c2, a)
}

# -loglik on the response's own scale, from the densities.
direct_objective <- function(d, dist, log_time, beta, sigma) {
  X <- cbind(1, d$c1, d$c2, d$a, d$m)
  eta <- drop(X %*% beta)
  y <- if (log_time) log(d$y) else d$y
  u <- if (log_time) log(d$upper) else d$upper
  pd <- switch(dist, weibull = , exponential = function(z) exp(z - exp(z)), gaussian = dnorm, logistic = dlogis)
  pc <- switch(dist, weibull = , exponential = function(z) 1 - exp(-exp(z)), gaussian = pnorm, logistic = plogis)
  z <- (y - eta) / sigma
  term <- ifelse(d$status == 0, log(pd(z) / sigma),
          ifelse(d$status == -1, log(1 - pc(z)),
          ifelse(d$status == -2, log(pc(z)), log(pc((u - eta) / sigma) - pc(z)))))
  -sum(d$f * d$wt * term)
}

specs <- list(
  list(name = "weibull_right_weighted", dist = "weibull", log = TRUE, cens = "right", weighted = TRUE, seed = 11),
  list(name = "weibull_right_frequencies", dist = "weibull", log = TRUE, cens = "right", weighted = FALSE, seed = 12),
  list(name = "exponential_right_weighted", dist = "exponential", log = TRUE, cens = "right", weighted = TRUE, seed = 13),
  list(name = "weibull_left_right", dist = "weibull", log = TRUE, cens = "mixed", weighted = TRUE, seed = 14),
  list(name = "weibull_interval", dist = "weibull", log = TRUE, cens = "interval", weighted = TRUE, seed = 15),
  list(name = "exponential_interval", dist = "exponential", log = TRUE, cens = "interval", weighted = FALSE, seed = 16),
  list(name = "gaussian_left_right", dist = "gaussian", log = FALSE, cens = "mixed", weighted = TRUE, seed = 17),
  list(name = "gaussian_interval", dist = "gaussian", log = FALSE, cens = "interval", weighted = TRUE, seed = 18),
  list(name = "logistic_right", dist = "logistic", log = FALSE, cens = "right", weighted = FALSE, seed = 19),
  list(name = "logistic_interval", dist = "logistic", log = FALSE, cens = "interval", weighted = TRUE, seed = 20)
)

for (sp in specs) {
  d <- simulate(300, sp$dist, sp$log, sp$cens, sp$weighted, sp$seed)
  fit <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = sp$dist, weights = f * wt, control = ctl)
  beta <- unname(coef(fit)); q <- length(beta)
  V <- vcov(fit)
  se <- sqrt(diag(V))[1:q]
  est <- beta; ses <- se
  if (sp$dist != "exponential") {
    est <- c(est, fit$scale)
    ses <- c(ses, fit$scale * sqrt(V[q + 1, q + 1]))
  }
  r <- d$f * d$wt
  F <- -fit$loglik[2] - if (sp$log) sum((r * log(d$y))[d$status == 0]) else 0
  check <- direct_objective(d, sp$dist, sp$log, beta, fit$scale)
  if (abs(F - check) > 1e-8 * abs(F)) stop(sprintf("%s: objective %.15g vs direct %.15g", sp$name, F, check))
  write_case(sp$name, codes[[sp$dist]], sp$log, sp$weighted, d)
  write_model("outcome", est, ses, F)
}
