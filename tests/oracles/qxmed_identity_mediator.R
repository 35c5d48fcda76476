# Fixture and reference values of qxmed's test of a count mediator on the
# identity link: the odd rows of MASS::birthwt (birth weight bwt, its low
# indicator, smoking, age, race as two indicators, and ftv, the physician
# visits in the first trimester), with a Poisson identity-link model of ftv.
# On the additive scale the effect formulas take the mediator through its
# counterfactual mean alone, beta0 + beta1 a + beta2'c, which that model
# gives: with a0 = 0 and a1 = 1 the PIE is theta2 beta1 and the TNIE
# (theta2 + theta3) beta1, from the two fits below (glm's default start
# fails for this mediator, so it starts from the least-squares fit, and is
# polished to the maximum by Newton steps).
# Printed to 15 significant digits. A frequency column n (1, 2, 3 in turn)
# serves the test of the share of events that the rare-outcome warning
# gives, with and without the frequencies (printed in percent).
# Run from the repository root: Rscript tests/oracles/qxmed_identity_mediator.R
library(MASS)
b <- birthwt[seq(1, nrow(birthwt), by = 2), ]
d <- data.frame(bwt = b$bwt, low = b$low, smoke = b$smoke, age = b$age, race2 = as.integer(b$race == 2),
                race3 = as.integer(b$race == 3), ftv = b$ftv, n = rep(1:3, length.out = nrow(b)))
write.csv(d, "tests/fixtures/qxmed/birthwt_odd_rows.csv", row.names = FALSE, quote = FALSE)
d <- read.csv("tests/fixtures/qxmed/birthwt_odd_rows.csv")
control <- glm.control(epsilon = 1e-14, maxit = 200)
start <- coef(lm(ftv ~ smoke + age + race2 + race3, data = d))
mediator <- glm(ftv ~ smoke + age + race2 + race3, family = poisson(link = "identity"), data = d, start = start,
                control = control)
# glm stops on the change of its deviance, here with a score near 1e-5 and
# its coefficients 5e-7 short of the maximum: Newton steps on the observed
# information take them there (a score near 1e-13).
X <- model.matrix(mediator)
b <- coef(mediator)
for (k in 1:20) {
    mu <- as.vector(X %*% b)
    score <- colSums(X * (d$ftv / mu - 1))
    b <- b + solve(t(X) %*% (X * (d$ftv / mu^2)), score)
}
cat("largest score:", formatC(max(abs(colSums(X * (d$ftv / as.vector(X %*% b) - 1)))), digits = 3, format = "g"), "\n")
outcome <- glm(bwt ~ smoke * ftv + age + race2 + race3, family = gaussian, data = d, control = control)
beta1 <- b[["smoke"]]
theta2 <- coef(outcome)[["ftv"]]
theta3 <- coef(outcome)[["smoke:ftv"]]
cat("beta1:", formatC(beta1, digits = 15, format = "g"), "\n")
cat("PIE:", formatC(theta2 * beta1, digits = 15, format = "g"), "\n")
cat("TNIE:", formatC((theta2 + theta3) * beta1, digits = 15, format = "g"), "\n")
cat("low, % of the rows:", formatC(100 * mean(d$low), digits = 15, format = "g"), "\n")
cat("low, % of the rows counted with n:", formatC(100 * sum(d$n * d$low) / sum(d$n), digits = 15, format = "g"), "\n")
