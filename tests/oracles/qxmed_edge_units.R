# Fixtures and reference values of qxmed's tests of responses near the ends
# of the doubles: the same data in units where the response's values lie
# near 1e80 or 1e-150 are fitted as in their own units, so the references
# are R's fits in the columns' own units. Three R data sets:
#   MASS::Cars93: the price (Price, $1000), the origin (nonusa, 1 for
#     non-USA), the horsepower (Horsepower) and the weight (Weight, pounds);
#   MASS::cats: the heart weight (Hwt, g), the body weight (Bwt, kg) and the
#     sex (male, 1 for "M");
#   MASS::Boston: the median home value (medv, $1000), the Charles River
#     indicator (chas), the rooms (rm) and the lower-status share (lstat).
# Each model is qxmed's: the outcome on the covariates, the exposure, the
# mediator and their product; the mediator on the covariates and the
# exposure. Coefficients are glm's, polished by scoring steps (their
# maximum does not depend on the dispersion); the scale
# is the maximum-likelihood one: a normal variance and an inverse Gaussian
# dispersion are the deviance over n, a gamma shape the root of its likelihood equation.
# Written to 15 significant digits, one model a line (its name, a colon, the
# coefficients in qxmed's order and the scale), to
# tests/fixtures/qxmed/edge_units_fits.txt; the scoring's last score goes to
# the console.
# Run from the repository root: Rscript tests/oracles/qxmed_edge_units.R
library(MASS)
out <- "tests/fixtures/qxmed/"
cars <- data.frame(Price = Cars93$Price, nonusa = as.integer(Cars93$Origin == "non-USA"),
                   Horsepower = Cars93$Horsepower, Weight = Cars93$Weight)
write.csv(cars, paste0(out, "cars93_edges.csv"), row.names = FALSE, quote = FALSE)
cats2 <- data.frame(Hwt = cats$Hwt, Bwt = cats$Bwt, male = as.integer(cats$Sex == "M"))
write.csv(cats2, paste0(out, "cats_edges.csv"), row.names = FALSE, quote = FALSE)
boston <- data.frame(medv = Boston$medv, chas = Boston$chas, rm = Boston$rm, lstat = Boston$lstat)
write.csv(boston, paste0(out, "boston_edges.csv"), row.names = FALSE, quote = FALSE)
cars <- read.csv(paste0(out, "cars93_edges.csv"))
cats2 <- read.csv(paste0(out, "cats_edges.csv"))
boston <- read.csv(paste0(out, "boston_edges.csv"))

control <- glm.control(epsilon = 1e-16, maxit = 1000)
fits <- file(paste0(out, "edge_units_fits.txt"), "w")
show <- function(label, x) {
    cat(label, paste(formatC(x, digits = 15, format = "g"), collapse = " "), "\n", file = fits)
    cat(label, "\n")
}
# The gamma's maximum-likelihood shape a at the fitted means: the root of
# log(a) - digamma(a) = D / (2 n), D the deviance, by Newton's steps.
gamma_shape <- function(half_mean_deviance) {
    a <- 1 / (2 * half_mean_deviance)
    for (k in 1:100) a <- a - (log(a) - digamma(a) - half_mean_deviance) / (1 / a - trigamma(a))
    a
}
# glm stops on the change of its deviance, which leaves coefficients up to
# 1e-8 of their standard errors short of the maximum on a link other than
# the canonical one: scoring steps from there take them to it (the largest
# score is printed, relative to the one at glm's stop).
polish <- function(m, family, y) {
    X <- model.matrix(m)
    b <- coef(m)
    score <- function(b) {
        eta <- as.vector(X %*% b)
        mu <- family$linkinv(eta)
        colSums(X * ((y - mu) / family$variance(mu) * family$mu.eta(eta)))
    }
    first <- max(abs(score(b)))
    for (k in 1:200) {
        eta <- as.vector(X %*% b)
        mu <- family$linkinv(eta)
        w <- family$mu.eta(eta)^2 / family$variance(mu)
        b <- b + solve(t(X) %*% (X * w), score(b))
    }
    list(coefficients = b, mu = family$linkinv(as.vector(X %*% b)), relative_score = max(abs(score(b))) / first)
}
fit <- function(label, formula, family, data, start = NULL) {
    m <- suppressWarnings(glm(formula, family = family, data = data, start = start, control = control))
    y <- model.response(model.frame(m))
    p <- polish(m, family, y)
    n <- nrow(data)
    deviance <- sum(family$dev.resids(y, p$mu, rep(1, n)))
    scale <- if (family$family == "Gamma") gamma_shape(deviance / (2 * n)) else deviance / n
    show(label, c(p$coefficients, scale))
    cat("  largest score after polishing, relative to glm's:", formatC(p$relative_score, digits = 3, format = "g"),
        "\n")
}
fit("cars93 normal log outcome:", Price ~ Weight + nonusa + Horsepower + nonusa:Horsepower, gaussian(link = "log"),
    cars)
fit("cars93 normal identity outcome:", Price ~ Weight + nonusa + Horsepower + nonusa:Horsepower, gaussian(),
    cars)
fit("cars93 normal mediator:", Horsepower ~ Weight + nonusa, gaussian(), cars)
fit("cats inverse Gaussian log mediator:", Bwt ~ male, inverse.gaussian(link = "log"), cats2)
fit("cats inverse Gaussian identity outcome:", Hwt ~ male + Bwt + male:Bwt, inverse.gaussian(link = "identity"),
    cats2, start = coef(lm(Hwt ~ male + Bwt + male:Bwt, data = cats2)))
fit("cats gamma log outcome:", Hwt ~ male + Bwt + male:Bwt, Gamma(link = "log"), cats2)
# From the intercept-only mean: glm's default start leaves the link's range.
fit("boston normal inverse-square outcome:", medv ~ lstat + chas + rm + chas:rm, gaussian(link = "1/mu^2"), boston,
    start = c(1 / mean(boston$medv)^2, 0, 0, 0, 0))
close(fits)
