# The generalized gamma's log-likelihood written from the gamma distribution,
# the simulation of its data sets and their survival objects, shared by the
# scripts that fit it (see run_gengamma_fit.R for what the objective is).
suppressMessages(library(survival))

objective <- function(par, d, X) {
  p <- ncol(X)
  beta <- par[1:p]; sigma <- par[p + 1]; Q <- par[p + 2]
  a <- 1 / Q^2
  eta <- drop(X %*% beta)
  w <- (log(d$y) - eta) / sigma
  u <- Q * w
  r <- d$f * d$wt
  Fw <- function(z) pgamma(a * exp(Q * z), a)
  Sw <- function(z) pgamma(a * exp(Q * z), a, lower.tail = FALSE)
  logSw <- function(z) pgamma(a * exp(Q * z), a, lower.tail = FALSE, log.p = TRUE)
  logFw <- function(z) pgamma(a * exp(Q * z), a, log.p = TRUE)
  term <- numeric(nrow(d))
  ex <- d$status == 0
  if (a < 15) {
    term[ex] <- log(Q) + a * log(a) + a * (u[ex] - exp(u[ex])) - lgamma(a) - log(sigma)
  } else {
    # For large a the same as a (1 + u - e^u) - c0, c0 = lnGamma(a) + a +
    # (1/2 - a) ln a from Stirling's series (R's lgamma(a) - a ln a would
    # cancel to a few digits).
    r2 <- 1 / a^2
    c0 <- 0.5 * log(2 * pi) + (1 / a) * (1 / 12 - r2 * (1 / 360 - r2 * (1 / 1260 - r2 / 1680)))
    term[ex] <- a * (u[ex] - expm1(u[ex])) - c0 - log(sigma)
  }
  ri <- d$status == -1; term[ri] <- logSw(w[ri])
  le <- d$status == -2; term[le] <- logFw(w[le])
  iv <- d$status == -3
  if (any(iv)) {
    w2 <- (log(d$upper[iv]) - eta[iv]) / sigma
    term[iv] <- log(Fw(w2) - Fw(w[iv]))
  }
  -sum(r * term)
}

source("tests/oracles/richardson_hessian.R")

simulate <- function(n, Q, sigma, lognormal, seed) {
  set.seed(seed)
  c1 <- rnorm(n); c2 <- runif(n); a <- rbinom(n, 1, 0.5)
  m <- 0.5 + 0.3 * c1 - 0.2 * c2 + 0.7 * a + rnorm(n, sd = 0.8)
  eta <- 0.8 + 0.3 * c1 - 0.5 * c2 + 0.4 * a - 0.3 * m
  W <- if (lognormal) rnorm(n) else log(Q^2 * rgamma(n, 1 / Q^2)) / Q
  ystar <- eta + sigma * W
  y <- exp(ystar); status <- rep(0, n); upper <- rep(NA_real_, n)
  cens <- exp(ystar + rnorm(n, 0.9, 1)); right <- cens < y
  y[right] <- cens[right]; status[right] <- -1
  kind <- runif(n)
  left <- status == 0 & kind < 0.1
  y[left] <- y[left] * exp(abs(rnorm(sum(left)))); status[left] <- -2
  iv <- status == 0 & kind > 0.8
  upper[iv] <- y[iv] * exp(runif(sum(iv), 0.1, 0.8)); y[iv] <- y[iv] * exp(-runif(sum(iv), 0.1, 0.8))
  status[iv] <- -3
  data.frame(y, status, upper, m, f = sample(1:3, n, TRUE), wt = runif(n, 0.5, 2), c1, c2, a)
}

surv_of <- function(d) {
  L <- ifelse(d$status == -2, NA, d$y)
  U <- ifelse(d$status == 0, d$y, ifelse(d$status == -1, NA, ifelse(d$status == -2, d$y, d$upper)))
  Surv(L, U, type = "interval2")
}
