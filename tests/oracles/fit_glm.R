# Reference fits of tests/engine/fit/fit_local_test.cpp: 200 rows written to
# tests/fixtures/fit_glm_rows.csv and R's glm() on them.
# Run: Rscript tests/oracles/fit_glm.R > tests/fixtures/fit_glm_reference.txt
set.seed(15015)
n <- 200
x1 <- round(rnorm(n), 3)
x2 <- round(runif(n, -1, 1), 3)
w <- round(runif(n, 0.5, 2), 3)
yn <- round(1 + 0.5 * x1 - 0.8 * x2 + rnorm(n) / sqrt(w), 3)
yp <- rpois(n, exp(0.3 + 0.4 * x1 - 0.5 * x2))
yb <- rbinom(n, 1, plogis(-0.2 + 0.9 * x1 + 0.6 * x2))
write.csv(data.frame(yn, yp, yb, x1, x2, w), "tests/fixtures/fit_glm_rows.csv", row.names = FALSE)
d <- read.csv("tests/fixtures/fit_glm_rows.csv")
# Converged far below the default 1e-8 so that the reference itself is exact
# to the tolerances of the tests.
ctl <- glm.control(epsilon = 1e-15, maxit = 100)
out <- function(name, v) cat(name, sprintf("%.17g", v), "\n")
fn <- glm(yn ~ x1 + x2, family = gaussian, weights = w, data = d, control = ctl)
k <- length(coef(fn))
s2 <- sum(d$w * residuals(fn, "response")^2) / n   # ML variance
out("normal_coef", coef(fn))
out("normal_ml_variance", s2)
out("normal_loglik", logLik(fn))
# ML standard errors: the inverse information at the ML variance, and the
# variance's own 2 s2^2 / n.
out("normal_se", c(sqrt(diag(vcov(fn)) * (n - k) / n), sqrt(2 * s2^2 / n)))
fp <- glm(yp ~ x1 + x2, family = poisson, data = d, control = ctl)
out("poisson_coef", coef(fp))
out("poisson_vcov", vcov(fp)[lower.tri(vcov(fp), diag = TRUE)])
fb <- glm(yb ~ x1 + x2, family = binomial, data = d, control = ctl)
out("binomial_coef", coef(fb))
out("binomial_vcov", vcov(fb)[lower.tri(vcov(fb), diag = TRUE)])
