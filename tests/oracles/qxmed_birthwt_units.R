# Fixture and reference values of qxmed's tests of a response in other
# units: MASS::birthwt (189 births: the low birth-weight indicator low, the
# birth weight bwt in grams, the mother's weight lwt in pounds at her last
# menstrual period, smoking, age and race as two indicators). The mediator
# lwt (a normal model) and the outcome bwt (a normal model) are fitted in
# their own units here; in other units their coefficients, standard errors
# and variances carry the units' factor and the effects follow. Printed to
# 15 significant digits: the maximum-likelihood variance of each normal fit
# and R's logistic and normal fits, for the runs in the columns' own units.
# Run from the repository root: Rscript tests/oracles/qxmed_birthwt_units.R
library(MASS)
d <- data.frame(low = birthwt$low, bwt = birthwt$bwt, lwt = birthwt$lwt, smoke = birthwt$smoke,
                age = birthwt$age, race2 = as.integer(birthwt$race == 2), race3 = as.integer(birthwt$race == 3))
write.csv(d, "tests/fixtures/qxmed/birthwt_units.csv", row.names = FALSE, quote = FALSE)
d <- read.csv("tests/fixtures/qxmed/birthwt_units.csv")
control <- glm.control(epsilon = 1e-14, maxit = 200)
show <- function(label, x) cat(label, paste(formatC(x, digits = 15, format = "g"), collapse = " "), "\n")
mediator <- lm(lwt ~ age + race2 + race3 + smoke, data = d)
show("lwt coefficients:", coef(mediator))
show("lwt ML variance:", mean(residuals(mediator)^2))
outcome <- glm(low ~ age + race2 + race3 + smoke * lwt, family = binomial, data = d, control = control)
show("low coefficients:", coef(outcome))
normal <- lm(bwt ~ age + race2 + race3 + smoke * lwt, data = d)
show("bwt coefficients:", coef(normal))
show("bwt ML variance:", mean(residuals(normal)^2))
