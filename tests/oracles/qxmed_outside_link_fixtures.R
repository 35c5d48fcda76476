# Fixtures of qxmed's test of responses outside the range of a probability
# link that are fitted: a normal outcome whose link takes means only inside
# (0, 1), with most responses far outside it.
#  - costs_probit.csv: 60 costs from 5 to 20000 beside 40 values inside
#    (0, 1), a binary exposure (smoke), a normal mediator (sbp) and age.
#  - lung_weight_loss.csv: survival::lung's weight loss (wt.loss, -24 to 68
#    lb, 40 of its 214 values 0 or 1), sex, age and the physician's Karnofsky
#    score, as the package has them (missing values left empty).
# Run from the repository root: Rscript tests/oracles/qxmed_outside_link_fixtures.R
suppressMessages(library(survival))
set.seed(2)
n <- 100
smoke <- rep(0:1, n / 2)
age <- round(runif(n, 30, 70))
sbp <- round(120 + 8 * smoke + 0.3 * (age - 50) + rnorm(n, 0, 6))
cost <- numeric(n)
outside <- sort(sample(n, 60))
cost[outside] <- round(exp(seq(log(5), log(20000), length.out = 60)))[sample(60)]
cost[-outside] <- round(runif(40, 0.05, 0.95), 3)
write.csv(data.frame(cost, smoke, sbp, age), "tests/fixtures/qxmed/costs_probit.csv", row.names = FALSE,
          quote = FALSE)
d <- read.csv("tests/fixtures/qxmed/costs_probit.csv")
cat("costs: ", sum(d$cost >= 5), "from", min(d$cost[d$cost >= 5]), "to", max(d$cost), "and",
    sum(d$cost > 0 & d$cost < 1), "inside (0, 1)\n")

lung_columns <- lung[, c("wt.loss", "sex", "age", "ph.karno")]
write.csv(lung_columns, "tests/fixtures/qxmed/lung_weight_loss.csv", row.names = FALSE, quote = FALSE, na = "")
used <- complete.cases(lung_columns)
w <- lung_columns$wt.loss[used]
cat("lung: ", nrow(lung_columns), "rows,", sum(used), "complete,", sum(w >= -0.25 & w <= 1.25),
    "weight losses from -0.25 to 1.25 (", sum(w == 0), "of 0,", sum(w == 1), "of 1 )\n")
