# Fits for the end-to-end effect tests: one simulated data set per effect
# kernel (outcome and mediator model with an exposure-mediator interaction in
# the outcome), fitted by R's glm and written in the case format of
# tests/fixtures/run_glm_cases.txt, each model followed by its packed
# (lower triangle, row by row) covariance.
#
# The library fits by maximum likelihood, so the covariances are rebuilt as
# the inverse observed information at R's estimates, not taken from vcov():
#   normal:   S = sum(f w r^2) / sum(f) (not R's RSS / (n - p)),
#             Cov(beta) = S (X' diag(f w) X)^-1, Var(S) = 2 S^2 / sum(f),
#             Cov(beta, S) = 0 (the cross term sum(f w x r) / S^2 is 0 at
#             the optimum);
#   logistic: (X' diag(f w mu (1 - mu)) X)^-1;  Poisson: (X' diag(f w mu) X)^-1
# (canonical links: observed and expected information agree). Frequencies
# enter as weights f * w, which gives the same likelihood as repeating rows.
#
# The objective is -loglik without the constants the library drops
# (sum f/2 ln(2 pi) for the normal family, sum f w lgamma(y + 1) for Poisson).
#
# A Weibull outcome (every time observed) is fitted by survival::survreg;
# its effects are time ratios, the ratio-scale formulas on its coefficients.
#
# A Cox outcome (no intercept; every time an event, times rounded so that
# many are tied) is fitted by survival::coxph with Breslow's ties and the
# frequencies as case weights (the partial likelihood reads no weight); its
# effects are hazard ratios, the ratio-scale formulas on its coefficients.
# Its rows are written in decreasing order of time, as the library reads
# them; its covariance is vcov(fit), the inverse observed information.
#
# Run: Rscript tests/oracles/run_effect_fits.R > tests/fixtures/run_effect_cases.txt
# then tests/oracles/effects_oracle.py --run (see there) for the effects.

suppressMessages(library(survival))
ctl <- glm.control(epsilon = 1e-14, maxit = 200)

# Outcome coefficients: 1, c1, c2, a, m, a*m. Mediator: 1, c1, c2, a.
outcome_specs <- list(
  normal   = list(code = c(0, 1), t = c(1, .5, -.3, .8, .6, .4)),
  logistic = list(code = c(2, 2), t = c(-1, .4, -.3, .5, .4, .3)),
  poisson  = list(code = c(1, 4), t = c(.2, .3, -.2, .3, .2, .1)),
  weibull  = list(code = c(20, 0), t = c(.5, .3, -.2, .3, -.2, .1), s = .6),
  cox      = list(code = c(21, 0), t = c(0, .3, -.2, .3, .4, .2)))
mediator_specs <- list(
  normal   = list(code = c(0, 1), b = c(1, .5, -.3, .8)),
  logistic = list(code = c(2, 2), b = c(-.5, .4, -.3, .9)))

cases <- list(
  c("normal", "normal"), c("logistic", "normal"), c("normal", "logistic"),
  c("logistic", "logistic"), c("poisson", "normal"), c("weibull", "normal"), c("weibull", "logistic"),
  c("cox", "normal"), c("cox", "logistic"))

mean_of <- function(fam, eta) switch(fam, normal = eta, logistic = plogis(eta), poisson = exp(eta), weibull = eta,
                                     cox = eta)

draw <- function(fam, mu, w) {
  n <- length(mu)
  switch(fam,
    normal = mu + rnorm(n) / sqrt(w),
    logistic = as.numeric(runif(n) < mu),
    poisson = rpois(n, mu),
    weibull = exp(mu + 0.6 * log(rexp(n))),
    cox = round(rexp(n) * exp(-mu) * 20) / 20 + 0.05)
}

packed <- function(V) unlist(lapply(seq_len(nrow(V)), function(i) V[i, 1:i]))

fit_ml <- function(fam, y, X, w, f, start) {
  fw <- f * w
  if (fam == "weibull") {
    # Every time observed; survreg's weights are case weights, as the
    # library's frequency * weight. Its covariance is over (beta, log scale);
    # the library's over (beta, scale) is J V J with J = diag(1, .., 1, scale).
    fit <- survreg(Surv(y) ~ X - 1, dist = "weibull", weights = fw,
                   control = survreg.control(rel.tolerance = 1e-13, iter.max = 200))
    beta <- unname(coef(fit))
    J <- diag(c(rep(1, length(beta)), fit$scale))
    return(list(est = c(beta, fit$scale), V = J %*% vcov(fit) %*% J,
                objective = -fit$loglik[2] - sum(fw * log(y))))
  }
  if (fam == "cox") {
    fit <- coxph(Surv(y) ~ X[, -1], ties = "breslow", weights = f,
                 control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 200))
    return(list(est = unname(coef(fit)), V = unname(vcov(fit)), objective = -fit$loglik[2]))
  }
  family <- switch(fam, normal = gaussian(), logistic = binomial(), poisson = poisson())
  fit <- suppressWarnings(glm(y ~ X - 1, family = family, weights = fw, control = ctl, start = start))
  beta <- coef(fit); names(beta) <- NULL
  mu <- mean_of(fam, drop(X %*% beta))
  if (fam == "normal") {
    S <- sum(fw * (y - mu)^2) / sum(f)
    p <- ncol(X)
    V <- matrix(0, p + 1, p + 1)
    V[1:p, 1:p] <- S * solve(crossprod(X, X * fw))
    V[p + 1, p + 1] <- 2 * S^2 / sum(f)
    est <- c(beta, S)
    objective <- sum(f * (0.5 * log(S / w) + w * (y - mu)^2 / (2 * S)))
  } else {
    info <- if (fam == "logistic") fw * mu * (1 - mu) else fw * mu
    V <- solve(crossprod(X, X * info))
    est <- beta
    objective <- if (fam == "logistic") -sum(fw * (y * log(mu) + (1 - y) * log(1 - mu)))
                 else -sum(fw * (y * log(mu) - mu))
  }
  list(est = est, V = V, objective = objective)
}

emit <- function(name, res) {
  cat(sprintf("model %s %d %.17g\n", name, length(res$est), res$objective))
  cat("est", sprintf("%.17g", res$est), "\n")
  cat("se", sprintf("%.17g", sqrt(diag(res$V))), "\n")
  cat("cov", sprintf("%.17g", packed(res$V)), "\n")
}

n <- 400
seed <- 20261215
for (cs in cases) {
  seed <- seed + 1
  set.seed(seed)
  so <- outcome_specs[[cs[1]]]; sm <- mediator_specs[[cs[2]]]
  c1 <- runif(n); c2 <- rnorm(n); a <- runif(n, -1, 2)
  f <- sample(1:3, n, replace = TRUE)
  w <- runif(n, 0.5, 2)
  Xm <- cbind(1, c1, c2, a)
  m <- draw(cs[2], mean_of(cs[2], drop(Xm %*% sm$b)), w)
  Xo <- cbind(Xm, m, a * m)
  y <- draw(cs[1], mean_of(cs[1], drop(Xo %*% so$t)), w)
  if (cs[1] == "cox") {
    o <- order(-y)
    c1 <- c1[o]; c2 <- c2[o]; a <- a[o]; f <- f[o]; w <- w[o]; m <- m[o]; y <- y[o]
    Xm <- Xm[o, ]; Xo <- Xo[o, ]
  }
  cat(sprintf("case %s_%s %d %d %d %d 1 %d\n", cs[1], cs[2], so$code[1], so$code[2], sm$code[1], sm$code[2], n))
  for (i in 1:n) cat(sprintf("%.17g", c(y[i], m[i], f[i], w[i], c1[i], c2[i], a[i])), "\n")
  emit("outcome", fit_ml(cs[1], y, Xo, w, f, so$t))
  emit("mediator", fit_ml(cs[2], m, Xm, w, f, sm$b))
}
