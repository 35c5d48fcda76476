# Fixture and reference values of qxmed's test of effects whose
# delta-method variances pass the largest double: survival::ovarian (26
# patients), the follow-up time futime with its status fustat, the
# treatment a = (rx == 2), the age as a normal mediator and ecog.ps as a
# covariate, every weight 1e-300 (column w).
#
# A constant weight c multiplies a Weibull model's log-likelihood: its
# estimates are those without weights and its covariance is theirs over c,
# as survreg gives it for any c it can fit (checked below at c = 1e-5;
# survreg itself gives no estimates at c = 1e-300). At c = 1e-300 the
# outcome's covariance is near 1e300, and the variances of the effects
# that take it with a gradient near 1e4 pass the largest double (about
# 1.8e308) while the effects and their standard errors do not. The normal
# mediator is lm's fit with the weights, its variance in the formulas that
# of a row of the mean weight, which c leaves as it is.
#
# The setting is qxmed's default: a0 = 0, a1 = 1, m = 0 and ecog.ps at its
# mean over the rows. The effects, ratios and proportions, with their
# standard errors at c = 1e-300 (formed in units of 1e150), come from the
# closed forms and their symbolic derivatives
# (tests/oracles/ratio_effects_normal_mediator.R); the coefficients and
# their standard errors at c = 1e-300 are printed before them.
#
# Run from the repository root:
#   Rscript tests/oracles/qxmed_ovarian_weights.R > tests/fixtures/qxmed/weights_ovarian_reference.txt
# (writes tests/fixtures/qxmed/weights_ovarian.csv).
suppressMessages(library(survival))
dir <- "tests/fixtures/qxmed"
ctl <- survreg.control(rel.tolerance = 1e-13, iter.max = 200)

o <- survival::ovarian
d <- data.frame(futime = o$futime, fustat = o$fustat, a = as.integer(o$rx == 2), age = o$age,
                ecog.ps = o$ecog.ps, w = 1e-300)
write.csv(d, file.path(dir, "weights_ovarian.csv"), row.names = FALSE, quote = FALSE)
d <- read.csv(file.path(dir, "weights_ovarian.csv"), check.names = FALSE)  # what qxmed reads
c_weight <- 1e-300

source("tests/oracles/ratio_effects_normal_mediator.R")

formula <- Surv(futime, fustat) ~ ecog.ps + a * age
fo <- survreg(formula, data = d, dist = "weibull", control = ctl)
stopifnot(fo$iter < 200)
# The rule of a constant weight, where survreg can fit it.
d$small_weight <- 1e-5
fc <- survreg(formula, data = d, weights = small_weight, dist = "weibull", control = ctl)
stopifnot(isTRUE(all.equal(coef(fc), coef(fo), tolerance = 1e-8)),
          isTRUE(all.equal(vcov(fc), vcov(fo) / 1e-5, tolerance = 1e-6)))

terms <- c("(Intercept)", "ecog.ps", "a", "age", "a:age")
outcome <- outcome_block(fo, c("a", "age", "a:age"))
outcome$V <- outcome$V / c_weight
fm <- mediator_fit(age ~ ecog.ps + a, d, d$w, "a", "ecog.ps")

effects_of("ovarian_w", outcome, fm, 1, 0, 0, mean(d$ecog.ps), unit = 1e150)
emit("outcome", coef(fo)[terms])
emit("outcome_se", sqrt(diag(vcov(fo))[terms]) * 1e150)
emit("mediator", fm$est[1:3])
emit("mediator_se", sqrt(diag(fm$V)[1:3]))
