# Fixture of qxmed's test of a covariate whose values are too small for
# double precision: MASS's Pima.tr (200 women, the diabetes test `type`
# recoded Yes = 1, No = 0) with age in units 1e-170 of a year, whose squares
# underflow to 0. In years, or in units 1e-150 of a year, the same analysis
# (outcome type, binomial; exposure npreg; mediator glu, normal; covariates
# age and bmi) is fitted.
# Run from the repository root: Rscript tests/oracles/qxmed_small_column.R
suppressMessages(library(MASS))
d <- Pima.tr[, c("npreg", "glu", "bmi", "age")]
d$type <- as.integer(Pima.tr$type == "Yes")
d$age <- d$age * 1e-170
write.csv(d, "tests/fixtures/qxmed/age_too_small.csv", row.names = FALSE, quote = FALSE)
