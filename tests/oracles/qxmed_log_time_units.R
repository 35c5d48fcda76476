# Fixtures and reference fits of qxmed's tests of a time in other units:
# survival::veteran (137 patients: the survival time in days, the status,
# the treatment as 0 standard / 1 test, the Karnofsky score and the age) and
# survival::lung (the 227 patients with a Karnofsky score by physician: the
# time in days, the status 1 for a death, female as 0/1, that score and the
# age), each with the time as an exponential or Weibull outcome, the
# treatment (female) as the exposure, the score as a normal mediator and the
# age as the covariate, with their interaction. Printed to 17 significant
# digits, per data set and family, survreg's fit (rel.tolerance 1e-12): the
# outcome model's coefficients in qxmed's order (intercept, age, exposure,
# score, interaction), then sigma, and their standard errors (sigma's as
# sigma * SE(log sigma)).
# Run from the repository root:
#   Rscript tests/oracles/qxmed_log_time_units.R > tests/fixtures/qxmed/log_time_fits.txt
suppressMessages(library(survival))
v <- survival::veteran
vet <- data.frame(time = v$time, status = v$status, trt = v$trt - 1, karno = v$karno, age = v$age)
write.csv(vet, "tests/fixtures/qxmed/veteran_times.csv", row.names = FALSE, quote = FALSE)
l <- survival::lung[, c("time", "status", "sex", "ph.karno", "age")]
l <- l[complete.cases(l), ]
lung <- data.frame(time = l$time, status = l$status - 1, female = as.integer(l$sex == 2), karno = l$ph.karno,
                   age = l$age)
write.csv(lung, "tests/fixtures/qxmed/lung_times.csv", row.names = FALSE, quote = FALSE)

ctl <- survreg.control(rel.tolerance = 1e-12, iter.max = 200)
show <- function(data, family, est, se) {
  cat(data, family, "est", sprintf("%.17g", est), "\n")
  cat(data, family, "se", sprintf("%.17g", se), "\n")
}
for (set in list(list(name = "veteran", d = vet, exposure = "trt"), list(name = "lung", d = lung, exposure = "female"))) {
  d <- set$d
  d$x <- d[[set$exposure]]
  for (dist in c("exponential", "weibull")) {
    fit <- survreg(Surv(time, status) ~ age + x + karno + x:karno, data = d, dist = dist, control = ctl)
    V <- vcov(fit); q <- length(coef(fit))
    est <- unname(coef(fit)); se <- sqrt(diag(V))[1:q]
    if (dist == "weibull") { est <- c(est, fit$scale); se <- c(se, fit$scale * sqrt(V[q + 1, q + 1])) }
    show(set$name, dist, est, unname(se))
  }
}
