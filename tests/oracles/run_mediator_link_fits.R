# Reference fits of mediator models with every family and a range of links,
# the links included that are not the family's canonical one, on one small
# data set: a normal identity-link outcome y ~ c1 + c2 + a + m and a mediator
# m ~ c1 + c2 + a. Three mediator responses are drawn once: a positive
# continuous one (mean near 12, for the normal, gamma and inverse Gaussian
# mediators), a count (Poisson, negative binomial) and a binary one.
#
# A case is kept only when R's glm (MASS's glm.nb) fits it from its own
# default start: it converges, off the boundary of the parameter space (the
# steps on the way may have left it, which R warns of); the fit is then polished from its estimates
# with a convergence tolerance of 1e-15 so that the reference is the
# likelihood's maximum to rounding. The scale is the maximum-likelihood one:
# the normal variance RSS/n, the gamma shape solving ln(nu) - digamma(nu) =
# D/(2n), the inverse Gaussian dispersion D/n, the negative binomial 1/theta.
# Standard errors are the inverse observed information of (beta, scale)
# jointly, in closed form for the mediator (a Richardson-extrapolated
# Hessian for the outcome); the objective is the negative log-likelihood
# less the constants the library leaves out.
#
# Run: Rscript tests/oracles/run_mediator_link_fits.R > tests/fixtures/run_mediator_link_cases.txt
suppressMessages(library(MASS))
source("tests/oracles/glm_loglik.R")
source("tests/oracles/richardson_hessian.R")

set.seed(20260057)
n <- 80
c1 <- round(runif(n), 3)
c2 <- round(rnorm(n), 3)
a <- rep(c(0, 1), length.out = n)
positive <- round(exp(2.3 + 0.4 * c1 - 0.15 * c2 + 0.25 * a) * rgamma(n, shape = 10, rate = 10), 2)
count <- rnbinom(n, size = 4, mu = exp(1.8 + 0.5 * c1 - 0.3 * c2 + 0.4 * a))
binary <- as.numeric(runif(n) < plogis(-0.4 + 0.8 * c1 - 0.6 * c2 + 0.9 * a))

family_code <- c(normal = 0, poisson = 1, binomial = 2, gamma = 4, invgauss = 5, negbin = 6)
link_code <- c(identity = 1, logit = 2, probit = 3, log = 4, cloglog = 5, loglog = 6, inverse = 7, "1/mu^2" = 8)
grid <- list(
  list(fam = "normal", links = c("identity", "log", "inverse", "1/mu^2"), m = positive),
  list(fam = "gamma", links = c("identity", "log", "inverse", "1/mu^2"), m = positive),
  list(fam = "invgauss", links = c("identity", "log", "inverse", "1/mu^2"), m = positive),
  list(fam = "poisson", links = c("identity", "log", "inverse", "1/mu^2"), m = count),
  list(fam = "negbin", links = c("identity", "log"), m = count),
  list(fam = "binomial", links = c("logit", "probit", "cloglog", "loglog", "log"), m = binary))

r_family <- function(fam, link) switch(fam,
  normal = gaussian(link = link), gamma = Gamma(link = link), invgauss = inverse.gaussian(link = link),
  poisson = poisson(link = make.link(link)), binomial = binomial(link = link))

X <- cbind(1, c1, c2, a)

# R's fit from its default start (NULL when it fails or does not converge), or, with a
# start, the polished fit from there (a negative binomial one at a given
# theta). R has no log-log link: 1 - m on the
# complementary log-log link, coefficients negated.
r_fit <- function(fam, link, m, start = NULL, ctl = glm.control(), theta = NULL) {
  flip <- link == "loglog"
  fit <- tryCatch(suppressWarnings({
    if (fam == "negbin" && is.null(theta)) {
      do.call(glm.nb, list(m ~ X - 1, link = link, start = start, control = ctl))
    } else if (fam == "negbin") {
      glm(m ~ X - 1, family = negative.binomial(theta, link = link), start = start, control = ctl)
    } else if (flip) {
      glm(1 - m ~ X - 1, family = binomial(link = "cloglog"), start = if (is.null(start)) NULL else -start,
          control = ctl)
    } else {
      glm(m ~ X - 1, family = r_family(fam, link), start = start, control = ctl)
    }
  }), error = function(e) NULL)
  if (is.null(fit) || !fit$converged || isTRUE(fit$boundary)) return(NULL)
  beta <- unname(coef(fit))
  list(fit = fit, beta = if (flip) -beta else beta, se = unname(sqrt(diag(vcov(fit)))))
}

gamma_shape <- function(D, n) {
  g <- function(nu) log(nu) - digamma(nu) - D / (2 * n)
  uniroot(g, c(1e-6, 1e8), tol = 1e-15 * 1e3, maxiter = 10000)$root -> nu
  # Newton to rounding from the bracketed root.
  for (i in 1:50) nu <- nu - g(nu) / (1 / nu - trigamma(nu))
  nu
}

# The observed information of (beta, scale) in closed form: a difference
# Hessian cannot serve the reciprocal and inverse-square links, whose
# linear predictors come within a few thousandths of 0, where their means
# bend too fast for any step that differences resolve. Per row, with the
# mean's first and second derivatives in eta (d1, d2), the negative
# log-likelihood's in mu (B, A), in mu and the scale (C) and in the scale
# (D): beta-beta x x' (A d1^2 + B d2), beta-scale x d1 C, scale-scale D.
link_derivatives <- function(link, eta, mu) switch(link,
  identity = list(d1 = 1 + 0 * eta, d2 = 0 * eta),
  log = list(d1 = mu, d2 = mu),
  logit = list(d1 = mu * (1 - mu), d2 = mu * (1 - mu) * (1 - 2 * mu)),
  probit = list(d1 = dnorm(eta), d2 = -eta * dnorm(eta)),
  cloglog = list(d1 = exp(eta - exp(eta)), d2 = exp(eta - exp(eta)) * (1 - exp(eta))),
  loglog = list(d1 = exp(-eta - exp(-eta)), d2 = exp(-eta - exp(-eta)) * (exp(-eta) - 1)),
  inverse = list(d1 = -mu^2, d2 = 2 * mu^3),
  "1/mu^2" = list(d1 = -mu^3 / 2, d2 = 0.75 * mu^5))

family_derivatives <- function(fam, y, mu, S) switch(fam,
  normal = list(B = (mu - y) / S, A = 1 / S + 0 * y, C = -(mu - y) / S^2, D = -1 / (2 * S^2) + (y - mu)^2 / S^3),
  poisson = list(B = 1 - y / mu, A = y / mu^2),
  binomial = list(B = -y / mu + (1 - y) / (1 - mu), A = y / mu^2 + (1 - y) / (1 - mu)^2),
  gamma = list(B = S * (mu - y) / mu^2, A = S * (2 * y - mu) / mu^3, C = (mu - y) / mu^2,
               D = trigamma(S) - 1 / S + 0 * y),
  invgauss = {
    g <- (y - mu)^2 / (mu^2 * y); g1 <- 2 * (mu - y) / mu^3; g2 <- (6 * y - 4 * mu) / mu^4
    list(B = g1 / (2 * S), A = g2 / (2 * S), C = -g1 / (2 * S^2), D = -1 / (2 * S^2) + g / S^3)
  },
  negbin = {
    r <- 1 / S; q <- 1 + S * mu
    list(B = (S * y + 1) / q - y / mu, A = y / mu^2 - S * (S * y + 1) / q^2, C = (y - mu) / q^2,
         D = -2 * r^3 * (digamma(y + r) - digamma(r) - log(q)) +
             r^2 * (-r^2 * (trigamma(y + r) - trigamma(r)) - mu / q) + y * r^2 - r^2 * mu / q - (y + r) * mu^2 / q^2)
  })

glm_information <- function(fam, link, y, beta, S) {
  eta <- drop(X %*% beta); mu <- inv_link(link, eta)
  l <- link_derivatives(link, eta, mu); f <- family_derivatives(fam, y, mu, S)
  H <- t(X) %*% (X * (f$A * l$d1^2 + f$B * l$d2))
  if (!has_scale(fam)) return(H)
  cross <- colSums(X * (l$d1 * f$C))
  rbind(cbind(H, cross), c(cross, sum(f$D)))
}

reference <- function(fam, link, m) {
  first <- r_fit(fam, link, m)
  if (is.null(first)) return(NULL)
  # Scoring converges only linearly where the link is not canonical, and
  # glm stops on the change of the deviance, which is quadratic in the
  # distance to the maximum: the fit is restarted from its own estimates
  # until they stop moving.
  # glm.nb stops theta's Newton steps at a step of 1e-4: a negative binomial
  # fit alternates theta's maximum at the coefficients, to rounding, with
  # the coefficients' at theta.
  polished <- first
  theta <- if (fam == "negbin") first$fit$theta else NULL
  change <- function(b, from) max(abs(b - from) / pmax(abs(from), first$se))
  for (round in 1:200) {
    # Its steps end at rounding, where they may stay just above 1e-14 and
    # run to the limit, which it warns of.
    if (!is.null(theta)) theta <- suppressWarnings(theta.ml(m, fitted(polished$fit), limit = 100, eps = 1e-14)[1])
    again <- r_fit(fam, link, m, polished$beta, glm.control(epsilon = 1e-15, maxit = 1000), theta)
    if (is.null(again)) break
    moved <- change(again$beta, polished$beta)
    polished <- again
    if (moved < 1e-15) break
  }
  beta <- polished$beta
  mu <- inv_link(link, drop(X %*% beta))
  w <- rep(1, n)
  S <- switch(fam,
    normal = sum((m - mu)^2) / n,
    gamma = gamma_shape(2 * sum(-log(m / mu) + (m - mu) / mu), n),
    invgauss = sum((m - mu)^2 / (mu^2 * m)) / n,
    negbin = 1 / theta,
    NULL)
  nll <- function(par) {
    mu <- inv_link(link, drop(X %*% par[1:4]))
    sum(row_nll(fam, m, mu, if (has_scale(fam)) par[5] else 1, w))
  }
  par <- c(beta, S)
  se <- sqrt(diag(solve(glm_information(fam, link, m, beta, S))))
  # A check of the closed form: a difference Hessian in units of R's own
  # standard errors agrees where the links bend slowly.
  u <- c(first$se, if (has_scale(fam)) S)
  difference <- tryCatch(sqrt(diag(solve(hessian(function(t) nll(t * u), par / u) / outer(u, u)))),
                         error = function(e) NA)
  message(sprintf("%-9s %-8s default start to polished %.1e after %d restarts, last move %.1e; difference SEs %.1e",
                  fam, link, change(first$beta, beta), round, moved, max(abs(difference / se - 1))))
  list(est = par, se = se, objective = nll(par) - sum(dropped(fam, m, w)))
}

emit <- function(name, res) {
  cat(sprintf("model %s %d %.17g\n", name, length(res$est), res$objective))
  cat("est", sprintf("%.17g", res$est), "\n")
  cat("se", sprintf("%.17g", res$se), "\n")
}

# The outcome: normal, identity link, least squares with the ML variance.
outcome <- function(y, m) {
  Xo <- cbind(X, m)
  beta <- unname(qr.solve(Xo, y))
  S <- sum((y - Xo %*% beta)^2) / n
  nll <- function(par) sum(row_nll("normal", y, drop(Xo %*% par[1:5]), par[6], 1))
  par <- c(beta, S)
  list(est = par, se = sqrt(diag(solve(hessian(nll, par)))), objective = nll(par) - n * 0.5 * log(2 * pi))
}

for (g in grid) {
  y <- round(1 + 0.5 * c1 + 0.3 * a + 0.1 * g$m + rnorm(n), 3)
  out <- outcome(y, g$m)
  for (link in g$links) {
    ref <- reference(g$fam, link, g$m)
    if (is.null(ref)) {
      message(sprintf("%-9s %-8s R does not fit it from its default start: left out", g$fam, link))
      next
    }
    cat(sprintf("case mediator_%s_%s 0 1 %d %d 0 %d\n", g$fam, sub("1/mu^2", "inverse_square", link, fixed = TRUE),
                family_code[[g$fam]], link_code[[link]], n))
    for (i in 1:n) cat(sprintf("%.17g", c(y[i], g$m[i], 1, 1, c1[i], c2[i], a[i])), "\n")
    emit("outcome", out)
    emit("mediator", ref)
  }
}
