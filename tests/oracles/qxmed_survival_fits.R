# Reference values of the qxmed survival test: Weibull fits of the two
# fixture files by survreg, printed to 15 significant digits in the order the
# test lists them (coefficients, then the scale; standard errors with the
# scale's as scale * SE(log scale)).
# Run from the repository root: Rscript tests/oracles/qxmed_survival_fits.R
suppressMessages(library(survival))
control <- survreg.control(rel.tolerance = 1e-12, iter.max = 200)
show <- function(label, fit) {
  est <- c(coef(fit), fit$scale)
  v <- vcov(fit)
  k <- length(coef(fit))
  se <- c(sqrt(diag(v))[seq_len(k)], fit$scale * sqrt(v[k + 1, k + 1]))
  cat(label, "estimates:", formatC(est, digits = 15, format = "g"), "\n")
  cat(label, "std errors:", formatC(se, digits = 15, format = "g"), "\n")
}
right <- read.csv("tests/fixtures/qxmed/survival.csv")
show("right", survreg(Surv(time, event) ~ age + treat + marker + treat:marker, data = right,
                      dist = "weibull", control = control))
interval <- read.csv("tests/fixtures/qxmed/survival_interval.csv")
show("interval", survreg(Surv(time1, time2, type = "interval2") ~ age + treat + marker + treat:marker,
                         data = interval, dist = "weibull", control = control))
