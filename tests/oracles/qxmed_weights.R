# Fixtures and reference values of qxmed's tests of weights of any size:
# R's data sets with prior weights far from 1, fitted by glm, lm and survreg
# with the same weights, and the ratio-scale effects of the published
# four-way decomposition (excess relative risks; VanderWeele 2014,
# Epidemiology 25:749-761) with their delta-method standard errors, computed
# here from R's fits alone.
#
# A row's variance is the scale over its weight. The formulas take the
# mediator's residual variance of a row of the rows' mean weight: the
# weighted mean squared residual sum(w r^2) / sum(w), the maximum-likelihood
# scale sum(w r^2) / n over the mean weight sum(w) / n. Its variance is
# Var(scale) / wbar^2 = 2 s2^2 / n (wbar a constant), its covariance with the
# coefficients 0 (identity link, at the maximum); the coefficients'
# covariance is the maximum-likelihood one, scale (X' W X)^-1. The outcome's
# covariance is vcov(): the inverse information of a canonical glm (observed
# and expected agree), survreg's inverse observed information, whose block
# of the coefficients does not depend on how the scale is parametrised.
# Every derivative is symbolic (deriv()), composites and proportions follow
# by the chain rule; the two models are independent.
#
# Cases (one setting each, a0 = 0, a1 = 1):
#   MASS::birthwt: low (logistic) on smoke * lwt + age, lwt (normal) on
#     smoke + age, m = 120, age = 25; weights log-normal near 1, the same
#     times 1000 and over 1000 (columns w, wk, wm);
#   survival::veteran: time (Weibull) on trt * karno + age, karno (normal)
#     on trt + age, m = 60, age = 58; every weight 10 (w10) and log-normal
#     weights near 10 (wv);
#   MASS::quine: Days (Poisson) on eth * age + sex, age (normal, 0 to 3) on
#     eth + sex, m = 1, sex = 0.5; weights 1e6 (w6) or 1e8 (w8) on every
#     third row and 1 elsewhere.
#
# Run from the repository root: Rscript tests/oracles/qxmed_weights.R
# (writes tests/fixtures/qxmed/weights_*.csv and weights_reference.txt).
suppressMessages({library(MASS); library(survival)})
dir <- "tests/fixtures/qxmed"
ctl <- glm.control(epsilon = 1e-15, maxit = 200)

set.seed(72)
b <- data.frame(low = birthwt$low, smoke = birthwt$smoke, lwt = birthwt$lwt, age = birthwt$age)
b$w <- signif(exp(rnorm(nrow(b), 0, 0.5)), 6)
b$wk <- b$w * 1000
b$wm <- b$w / 1000
v <- data.frame(time = veteran$time, status = veteran$status, trt = veteran$trt - 1, karno = veteran$karno,
                age = veteran$age)
v$w10 <- 10
v$wv <- signif(10 * exp(rnorm(nrow(v), 0, 0.7)), 6)
q <- data.frame(Days = quine$Days, eth = as.integer(quine$Eth == "N"), age = as.integer(quine$Age) - 1,
                sex = as.integer(quine$Sex == "M"))
third <- seq_len(nrow(q)) %% 3 == 0
q$w6 <- ifelse(third, 1e6, 1)
q$w8 <- ifelse(third, 1e8, 1)
write.csv(b, file.path(dir, "weights_birthwt.csv"), row.names = FALSE, quote = FALSE)
write.csv(v, file.path(dir, "weights_veteran.csv"), row.names = FALSE, quote = FALSE)
write.csv(q, file.path(dir, "weights_quine.csv"), row.names = FALSE, quote = FALSE)
# What qxmed reads.
b <- read.csv(file.path(dir, "weights_birthwt.csv"))
v <- read.csv(file.path(dir, "weights_veteran.csv"))
q <- read.csv(file.path(dir, "weights_quine.csv"))

source("tests/oracles/ratio_effects_normal_mediator.R")

# glm's own start for a binomial model with weights near 1000, the means
# (w y + 0.5) / (w + 1), lies too near 0 and 1, and its iterations diverge:
# every fit starts from the one without weights.
start <- coef(glm(low ~ age + smoke * lwt, family = binomial, data = b, control = ctl))
for (col in c("w", "wk", "wm")) {
  w <- b[[col]]
  b$prior_weight <- w
  fo <- suppressWarnings(glm(low ~ age + smoke * lwt, family = binomial, data = b, weights = prior_weight,
                             start = start, control = ctl))
  stopifnot(fo$converged)
  fm <- mediator_fit(lwt ~ age + smoke, b, w, "smoke", "age")
  effects_of(paste0("birthwt_", col), outcome_block(fo, c("smoke", "lwt", "smoke:lwt")), fm, 1, 0, 120, 25)
}
for (col in c("w10", "wv")) {
  w <- v[[col]]
  v$prior_weight <- w
  fo <- survreg(Surv(time, status) ~ age + trt * karno, data = v, weights = prior_weight, dist = "weibull",
                control = survreg.control(rel.tolerance = 1e-13, iter.max = 200))
  stopifnot(fo$iter < 200)
  fm <- mediator_fit(karno ~ age + trt, v, w, "trt", "age")
  effects_of(paste0("veteran_", col), outcome_block(fo, c("trt", "karno", "trt:karno")), fm, 1, 0, 60, 58)
}
for (col in c("w6", "w8")) {
  w <- q[[col]]
  q$prior_weight <- w
  fo <- glm(Days ~ sex + eth * age, family = poisson, data = q, weights = prior_weight, control = ctl)
  stopifnot(fo$converged)
  fm <- mediator_fit(age ~ sex + eth, q, w, "eth", "sex")
  effects_of(paste0("quine_", col), outcome_block(fo, c("eth", "age", "eth:age")), fm, 1, 0, 1, 0.5)
}
