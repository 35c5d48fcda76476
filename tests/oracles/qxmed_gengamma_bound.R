# Fixture and reference values of qxmed's test of a generalized gamma outcome
# whose shape ends at its lower bound: log times with a right skew (minus the
# log of a gamma variate), so that the likelihood rises towards a negative
# shape. Held at the bound the model is the log-normal one, whose survreg fit
# is printed to 15 significant digits (coefficients, then the scale).
# Run from the repository root: Rscript tests/oracles/qxmed_gengamma_bound.R
suppressMessages(library(survival))
set.seed(5206)
n <- 80
treat <- rbinom(n, 1, 0.5)
marker <- round(0.6 * treat + rnorm(n), 3)
lt <- 1 + 0.3 * treat + 0.2 * marker - 0.7 * log(rgamma(n, 1.5))
cens <- rexp(n, 0.05)
time <- round(pmin(exp(lt), cens), 4)
event <- as.integer(exp(lt) <= cens)
write.csv(data.frame(time, event, treat, marker), "tests/fixtures/qxmed/gengamma_bound.csv", row.names = FALSE,
          quote = FALSE)
d <- read.csv("tests/fixtures/qxmed/gengamma_bound.csv")
fit <- survreg(Surv(time, event) ~ treat * marker, data = d, dist = "lognormal",
               control = survreg.control(rel.tolerance = 1e-12, iter.max = 200))
cat("log-normal estimates:", formatC(c(coef(fit), fit$scale), digits = 15, format = "g"), "\n")
