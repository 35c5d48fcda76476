# Reference fits of proportional-hazards outcome models for the end-to-end
# run tests: survival::coxph with Breslow's ties (R's default is Efron's, so
# ties = "breslow" is essential), frequencies as case weights, converged to
# eps 1e-12. The library's objective is -loglik (fit$loglik[2]); the
# standard errors are sqrt(diag(vcov(fit))), the inverse observed
# information (no robust variance).
#
# The rows are written in decreasing order of time, as the library reads
# them. Times are rounded so that many are tied (groups of up to ~20 rows,
# so that the test's store windows of 10 rows split groups), censored rows
# tied with events included. Rows of frequency 0 are written for the
# library, which must leave them out; coxph takes no weight of 0, so it is
# fitted without them. The weight column is 1: the partial likelihood does
# not read it.
#
# The script checks coxph's log-likelihood against the Breslow formula
#   sum_events f_i [eta_i - ln sum_{j: t_j >= t_i} f_j exp(eta_j)].
#
# Run: Rscript tests/oracles/run_cox_fits.R > tests/fixtures/run_cox_cases.txt
suppressMessages(library(survival))
ctl <- coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 200)

simulate <- function(n, seed, digits) {
  set.seed(seed)
  c1 <- rnorm(n); c2 <- runif(n); a <- rbinom(n, 1, 0.5)
  m <- 0.5 + 0.3 * c1 - 0.2 * c2 + 0.7 * a + rnorm(n, sd = 0.8)
  eta <- 0.3 * c1 - 0.5 * c2 + 0.6 * a + 0.4 * m
  t <- rexp(n) * exp(-eta)
  cens <- rexp(n, 0.4)
  time <- round(pmin(t, cens) * 4, digits) + 0.25
  event <- as.integer(t <= cens)
  f <- sample(0:3, n, replace = TRUE, prob = c(0.05, 0.45, 0.3, 0.2))
  d <- data.frame(time, event, m, f, c1, c2, a)
  d[order(-d$time), ]
}

breslow <- function(d, beta) {
  eta <- drop(cbind(d$c1, d$c2, d$a, d$m) %*% beta)
  ev <- which(d$event == 1 & d$f > 0)
  sum(sapply(ev, function(i) d$f[i] * (eta[i] - log(sum((d$f * exp(eta))[d$time >= d$time[i]])))))
}

for (spec in list(list(name = "cox_heavy_ties", seed = 41, digits = 0),
                  list(name = "cox_few_ties", seed = 42, digits = 2))) {
  d <- simulate(300, spec$seed, spec$digits)
  fit <- coxph(Surv(time, event) ~ c1 + c2 + a + m, data = d[d$f > 0, ], ties = "breslow", weights = f,
               control = ctl)
  check <- breslow(d, coef(fit))
  if (abs(check - fit$loglik[2]) > 1e-10 * abs(check)) stop(sprintf("%s: loglik %.15g vs %.15g", spec$name,
                                                                   fit$loglik[2], check))
  cat(sprintf("case %s 21 0 0 %d\n", spec$name, nrow(d)))
  for (i in seq_len(nrow(d)))
    cat(sprintf("%.17g %d NaN %.17g %d 1 %.17g %.17g %d\n", d$time[i], ifelse(d$event[i] == 1, 0, -1),
                d$m[i], d$f[i], d$c1[i], d$c2[i], d$a[i]))
  cat(sprintf("model outcome %d %.17g\n", length(coef(fit)), -fit$loglik[2]))
  cat("est", sprintf("%.17g", unname(coef(fit))), "\n")
  cat("se", sprintf("%.17g", sqrt(diag(vcov(fit)))), "\n")
}
