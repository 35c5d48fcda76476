# Reference values of the sweep tests (tests/engine/fit/sweep_lm_test.cpp):
# weighted least squares by lm(), which uses a QR decomposition, an
# independent route from the sweep of the normal equations.
# Run: Rscript tests/oracles/fit_sweep_lm.R
set.seed(20261214)
n <- 20
x <- round(runif(n, -2, 3), 2)
m <- round(0.5 + 0.8 * x + rnorm(n), 2)
z <- round(rnorm(n), 2)
y <- round(1 + 0.3 * x - 0.7 * m + 0.4 * z + rnorm(n), 2)
w <- round(runif(n, 0.2, 3), 2)
p <- function(name, v) cat(sprintf("const double %s[] = {%s};\n", name, paste(sprintf("%.17g", v), collapse = ", ")))
p("kX", x); p("kM", m); p("kZ", z); p("kY", y); p("kW", w)
fo <- lm(y ~ x + m + z, weights = w)
fm <- lm(m ~ x, weights = w)
f1 <- lm(m ~ 1, weights = w)
p("kOutcomeCoef", coef(fo)); p("kOutcomeRss", sum(w * residuals(fo)^2))
p("kMediatorCoef", coef(fm)); p("kMediatorRss", sum(w * residuals(fm)^2))
p("kInterceptOnly", coef(f1))
# The first row 1e10 times heavier (and one 1e16 times heavier): what the
# other rows tell of x, m and z lies near 1e-10 (1e-16) of their weighted
# sums of squares, which the sums hold (do not hold) in double precision.
wh <- w
wh[1] <- w[1] * 1e10
fh <- lm(y ~ x + m + z, weights = wh)
fhm <- lm(m ~ x, weights = wh)
p("kHeavyOutcomeCoef", coef(fh)); p("kHeavyMediatorCoef", coef(fhm))
