# Shared by the GLM oracle scripts (source it from the repository root): the
# inverse links, the negative log-likelihood of one row with every constant
# kept, the constants the library leaves out of its objective, and which
# families estimate a scale.
#
# Scale S by family: normal variance S/w, gamma shape S*w, inverse Gaussian
# variance S*mu^3/w, negative binomial variance mu + S*mu^2; Poisson and
# binomial log-likelihoods are multiplied by w.
inv_link <- function(link, eta) switch(link,
  identity = eta, log = exp(eta), logit = plogis(eta), probit = pnorm(eta),
  cloglog = 1 - exp(-exp(eta)), loglog = exp(-exp(-eta)), inverse = 1 / eta, "1/mu^2" = 1 / sqrt(eta))

row_nll <- function(fam, y, mu, S, w) switch(fam,
  normal = -dnorm(y, mu, sqrt(S / w), log = TRUE),
  binomial = -w * (y * log(mu) + (1 - y) * log(1 - mu)),
  poisson = -w * dpois(y, mu, log = TRUE),
  gamma = -dgamma(y, shape = S * w, rate = S * w / mu, log = TRUE),
  invgauss = -(0.5 * log(w / (S * 2 * pi * y^3)) - w * (y - mu)^2 / (2 * S * mu^2 * y)),
  negbin = -dnbinom(y, size = 1 / S, mu = mu, log = TRUE))

dropped <- function(fam, y, w) switch(fam,
  normal = 0.5 * log(2 * pi) + 0 * y, binomial = 0 * y, poisson = w * lgamma(y + 1), gamma = log(y),
  invgauss = 0.5 * log(2 * pi * y^3), negbin = lgamma(y + 1))

has_scale <- function(fam) fam %in% c("normal", "gamma", "invgauss", "negbin")
