# Reference fit of a generalized gamma outcome whose maximum lies near the
# log-normal limit: the log-normal data set of run_gengamma_fit.R (the same
# rows, seed 34), whose maximum lies at Q = 0.00888 (a = 12700). There the
# exact rows take Stirling's series and pgamma keeps its digits. The fit:
# nlminb on (beta, sigma, Q) at rel.tol 1e-14 from survreg's log-normal fit
# with Q = 0.01, the shape kept at 1e-4 or above; the covariance: the inverse
# of a Richardson-extrapolated central-difference Hessian. Written in the
# format of run_gengamma_fit.R.
#
# Run: Rscript tests/oracles/run_gengamma_lognormal_fit.R > tests/fixtures/run_gengamma_lognormal_case.txt
source("tests/oracles/gengamma_likelihood.R")

d <- simulate(300, 0, 0.7, TRUE, 34)
X <- cbind(1, d$c1, d$c2, d$a, d$m)
p <- ncol(X)
ln <- survreg(surv_of(d) ~ c1 + c2 + a + m, data = d, dist = "lognormal", weights = f * wt)
fit <- nlminb(c(unname(coef(ln)), ln$scale, 0.01), objective, d = d, X = X, lower = c(rep(-Inf, p), 1e-8, 1e-4),
              control = list(rel.tol = 1e-14, x.tol = 1e-14, eval.max = 4000, iter.max = 2000))
if (fit$convergence != 0) stop(fit$message)
H <- hessian(function(x) objective(x, d, X), fit$par)
se <- sqrt(diag(solve(H)))
cat(sprintf("case gengamma_lognormal_data 18 1 1 %d\n", nrow(d)))
for (i in seq_len(nrow(d)))
  cat(sprintf("%.17g %d %.17g %.17g %d %.17g %.17g %.17g %d\n", d$y[i], d$status[i],
              ifelse(is.na(d$upper[i]), NaN, d$upper[i]), d$m[i], d$f[i], d$wt[i], d$c1[i], d$c2[i], d$a[i]))
cat(sprintf("model outcome %d %.17g\n", length(fit$par), fit$objective))
cat("est", sprintf("%.17g", fit$par), "\n")
cat("se", sprintf("%.17g", se), "\n")
