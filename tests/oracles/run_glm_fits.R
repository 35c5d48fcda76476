# Reference fits for the end-to-end run tests: one simulated data set per
# case (an outcome model and a mediator model, each a GLM family and link),
# the estimates from R's glm / MASS, and the standard errors as the inverse
# observed information of (beta, scale) jointly, from a Richardson-
# extrapolated central-difference Hessian of the log-likelihood written with
# R's own density functions.
#
# Frequencies are honoured exactly by expanding rows with rep(seq_len(n), f);
# weights are dispersion weights (normal variance S/w, gamma shape S*w,
# inverse Gaussian variance phi*mu^3/w, Poisson and binomial log-likelihood
# times w). Negative binomial cases have no weight column.
#
# The objective written is F = -loglik with the constants the library drops
# added back: sum f/2 ln(2 pi) (normal), sum f w lgamma(y+1) (Poisson),
# sum f ln y (gamma), sum f/2 ln(2 pi y^3) (inverse Gaussian), sum f
# lgamma(y+1) (negative binomial).
#
# Run: Rscript tests/oracles/run_glm_fits.R > tests/fixtures/run_glm_cases.txt
suppressMessages(library(MASS))

ctl <- glm.control(epsilon = 1e-14, maxit = 200)

specs <- list(
  normal_identity  = list(fam = "normal", link = "identity", code = c(0, 1), b = c(1, .5, -.3, .8), t = c(1, .5, -.3, .8, .6), s = 1),
  normal_log       = list(fam = "normal", link = "log", code = c(0, 4), b = c(.5, .2, -.1, .3), t = c(.5, .2, -.1, .3, .1), s = .25),
  binomial_logit   = list(fam = "binomial", link = "logit", code = c(2, 2), b = c(-.5, .4, -.3, .9), t = c(-.5, .4, -.3, .9, .5)),
  binomial_probit  = list(fam = "binomial", link = "probit", code = c(2, 3), b = c(-.3, .3, -.2, .6), t = c(-.3, .3, -.2, .6, .3)),
  binomial_cloglog = list(fam = "binomial", link = "cloglog", code = c(2, 5), b = c(-.3, .3, -.2, .6), t = c(-.3, .3, -.2, .6, .3)),
  binomial_loglog  = list(fam = "binomial", link = "loglog", code = c(2, 6), b = c(.3, .3, -.2, .6), t = c(.3, .3, -.2, .6, .3)),
  poisson_log      = list(fam = "poisson", link = "log", code = c(1, 4), b = c(.5, .3, -.2, .4), t = c(.5, .3, -.2, .4, .1)),
  poisson_identity = list(fam = "poisson", link = "identity", code = c(1, 1), b = c(3, 1, -1, 2), t = c(3, 1, -1, 2, .5)),
  gamma_reciprocal = list(fam = "gamma", link = "inverse", code = c(4, 7), b = c(1, .3, .2, .4), t = c(1, .3, .2, .4, .05), s = 2),
  gamma_log        = list(fam = "gamma", link = "log", code = c(4, 4), b = c(.5, .3, -.2, .4), t = c(.5, .3, -.2, .4, .1), s = 2),
  invgauss_inverse_square = list(fam = "invgauss", link = "1/mu^2", code = c(5, 8), b = c(.5, .2, .2, .3), t = c(.5, .2, .2, .3, .02), s = .5),
  negbin_log       = list(fam = "negbin", link = "log", code = c(6, 4), b = c(1, .3, -.2, .4), t = c(1, .3, -.2, .4, .1), s = 1 / 3)
)

rinvgauss <- function(mu, lambda) {
  nu <- rnorm(length(mu)); y <- nu^2
  x <- mu + mu^2 * y / (2 * lambda) - mu / (2 * lambda) * sqrt(4 * mu * lambda * y + mu^2 * y^2)
  ifelse(runif(length(mu)) <= mu / (mu + x), x, mu^2 / x)
}

draw <- function(sp, mu, w) {
  n <- length(mu)
  switch(sp$fam,
    normal = mu + rnorm(n) * sqrt(sp$s / w),
    binomial = as.numeric(runif(n) < mu),
    poisson = rpois(n, mu),
    gamma = rgamma(n, shape = sp$s * w, rate = sp$s * w / mu),
    invgauss = rinvgauss(mu, w / sp$s),
    negbin = rnbinom(n, size = 1 / sp$s, mu = mu))
}

source("tests/oracles/glm_loglik.R")
source("tests/oracles/richardson_hessian.R")

fit_model <- function(sp, y, X, w, f) {
  idx <- rep(seq_len(length(y)), f)
  ye <- y[idx]; Xe <- X[idx, , drop = FALSE]; we <- w[idx]; n <- length(ye)
  fam <- sp$fam; link <- sp$link
  start <- if (ncol(X) == 4) sp$b else sp$t
  if (fam == "normal") {
    fit <- glm(ye ~ Xe - 1, family = gaussian(link = link), weights = we, control = ctl, start = start)
    beta <- coef(fit); S <- sum(we * residuals(fit, "response")^2) / n
  } else if (fam == "binomial" && link == "loglog") {
    fit <- suppressWarnings(glm(1 - ye ~ Xe - 1, family = binomial(link = "cloglog"), weights = we, control = ctl, start = -start))
    beta <- -coef(fit); S <- NULL
  } else if (fam == "binomial") {
    fit <- suppressWarnings(glm(ye ~ Xe - 1, family = binomial(link = link), weights = we, control = ctl, start = start))
    beta <- coef(fit); S <- NULL
  } else if (fam == "poisson") {
    fit <- glm(ye ~ Xe - 1, family = poisson(link = link), weights = we, control = ctl, start = start)
    beta <- coef(fit); S <- NULL
  } else if (fam == "gamma") {
    fit <- glm(ye ~ Xe - 1, family = Gamma(link = link), weights = we, control = ctl, start = start)
    beta <- coef(fit); S <- gamma.shape(fit, it.lim = 100, eps.max = 1e-12)$alpha
  } else if (fam == "invgauss") {
    fit <- glm(ye ~ Xe - 1, family = inverse.gaussian(link = link), weights = we, control = ctl, start = start)
    beta <- coef(fit); S <- deviance(fit) / n
  } else if (fam == "negbin") {
    fit <- glm.nb(ye ~ Xe - 1, control = glm.control(epsilon = 1e-12, maxit = 200), init.theta = 1 / sp$s)
    beta <- coef(fit); S <- 1 / fit$theta
  }
  names(beta) <- NULL
  nll <- function(par) {
    mu <- inv_link(link, drop(Xe %*% par[1:ncol(X)]))
    Sv <- if (has_scale(fam)) par[ncol(X) + 1] else 1
    sum(row_nll(fam, ye, mu, Sv, we))
  }
  par <- c(beta, S)
  H <- hessian(nll, par)
  se <- sqrt(diag(solve(H)))
  objective <- nll(par) - sum(dropped(fam, ye, we))
  list(est = par, se = se, objective = objective)
}

emit <- function(name, res) {
  cat(sprintf("model %s %d %.17g\n", name, length(res$est), res$objective))
  cat("est", sprintf("%.17g", res$est), "\n")
  cat("se", sprintf("%.17g", res$se), "\n")
}

cases <- list()
for (nm in names(specs)) cases[[length(cases) + 1]] <- list(name = paste0("outcome_", nm), out = nm, med = "normal_identity")
for (nm in setdiff(names(specs), "normal_identity")) cases[[length(cases) + 1]] <- list(name = paste0("mediator_", nm), out = "normal_identity", med = nm)

n <- 200
seed <- 20261214
for (cs in cases) {
  seed <- seed + 1
  set.seed(seed)
  so <- specs[[cs$out]]; sm <- specs[[cs$med]]
  weighted <- !(so$fam == "negbin" || sm$fam == "negbin")
  c1 <- runif(n); c2 <- runif(n); a <- as.numeric(runif(n) < 0.5)
  f <- sample(1:3, n, replace = TRUE)
  w <- if (weighted) runif(n, 0.5, 2) else rep(1, n)
  Xm <- cbind(1, c1, c2, a)
  m <- draw(sm, inv_link(sm$link, drop(Xm %*% sm$b)), w)
  Xo <- cbind(Xm, m)
  y <- draw(so, inv_link(so$link, drop(Xo %*% so$t)), w)
  cat(sprintf("case %s %d %d %d %d %d %d\n", cs$name, so$code[1], so$code[2], sm$code[1], sm$code[2],
              as.integer(weighted), n))
  for (i in 1:n) cat(sprintf("%.17g", c(y[i], m[i], f[i], w[i], c1[i], c2[i], a[i])), "\n")
  emit("outcome", fit_model(so, y, Xo, w, f))
  emit("mediator", fit_model(sm, m, Xm, w, f))
}
