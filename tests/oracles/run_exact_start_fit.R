# Reference fit of a censored Weibull outcome whose exact rows determine
# every column but fix the exposure's and the interaction's starting values
# far from their estimates (12.5 and -14): 60 rows whose exposed rows are all
# censored (in intervals, on the right or on the left) but two, made exact at
# their intervals' lower bounds, with the exposure-mediator interaction in
# the model. Fitted with survival::survreg (rel.tolerance
# 1e-12); written in the format of run_survival_fits.R (see there), the
# model's coefficients being those of 1, c1, c2, a, m and a:m.
#
# Run: Rscript tests/oracles/run_exact_start_fit.R > tests/fixtures/run_exact_start_case.txt
source("tests/oracles/survival_case_file.R")
set.seed(523)
n <- 60
c1 <- round(rnorm(n), 4); a <- rbinom(n, 1, 0.5)
m <- round(0.5 + 0.3 * c1 + 0.7 * a + rnorm(n, sd = 0.8), 4)
eta <- 0.4 + 0.3 * c1 + 0.6 * a - 0.4 * m
ystar <- eta + 0.7 * log(rexp(n))
kind <- ifelse(a == 1, sample(c("interval", "right", "left"), n, TRUE, c(.6, .25, .15)),
               sample(c("exact", "interval", "right", "left"), n, TRUE, c(.4, .3, .2, .1)))
lo <- ystar - runif(n, 0.1, 1.2); hi <- ystar + runif(n, 0.1, 1.2)
c2 <- round(runif(n), 4)
# The first two exposed intervals become exact times at their lower bounds.
two <- which(a == 1 & kind == "interval")[1:2]
status <- c(exact = 0, right = -1, left = -2, interval = -3)[kind]
y <- signif(exp(ifelse(kind == "exact", ystar, ifelse(kind == "left", hi, lo))), 8)
upper <- ifelse(kind == "interval", signif(exp(hi), 8), NA)
status[two] <- 0; upper[two] <- NA
d <- data.frame(y, status, upper, m, f = 1, wt = 1, c1, c2, a)
fit <- survreg(surv_of(d) ~ c1 + c2 + a + m + a:m, data = d, dist = "weibull",
               control = survreg.control(rel.tolerance = 1e-12, iter.max = 200))
beta <- unname(coef(fit)); q <- length(beta)
V <- vcov(fit)
est <- c(beta, fit$scale)
ses <- c(sqrt(diag(V))[1:q], fit$scale * sqrt(V[q + 1, q + 1]))
F <- -fit$loglik[2] - sum(log(d$y)[d$status == 0])
write_case("weibull_two_exact_exposed", 20, TRUE, FALSE, d)
write_model("outcome", est, ses, F)
