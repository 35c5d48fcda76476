# Fixtures and reference values of qxmed's tests of weights and frequencies
# that spread wide: every row of weight 1 (or log-normal near 1) but one,
# which weighs 1e9 to 1e12 times as much. R's lm and glm with the same
# weights estimate every column; so must qxmed, with R's coefficients. A
# column made as a multiple of another stays aliased.
#
# Cases (outcome model; mediator model):
#   MASS::nlschools: lang (normal) on SES + GS + COMB * IQ; IQ - 12 (normal)
#     on SES + GS + COMB (COMB: level 1 as 1). Row 82 at 1e10, 1e11, 1e12 times
#     the others, with unit weights (w10, w11, w12) and log-normal ones (l10,
#     l11, l12); GS2 = 2 GS, a covariate that is a multiple of another.
#   MASS::biopsy: class (logistic, malignant as 1) on V3 + a * m; m (normal) on
#     V3 + a, with a = V1 >= 5 and m = V2, the rows with no NA among these.
#     Row 6 weighs 1e9 and 1e10 (w9, w10), or has a frequency of 1e9 (f9).
#   MASS::quine: Days (Poisson) on sex + eth * age; age (normal, 0 to 3) on
#     sex + eth. Row 10 weighs 1e10 (w10).
#
# A frequency counts its row as that many rows; glm and lm take it as a
# weight, which gives the same coefficients.
#
# Run from the repository root: Rscript tests/oracles/qxmed_heavy_rows.R
# (writes tests/fixtures/qxmed/heavy_*.csv and heavy_reference.txt).
suppressMessages(library(MASS))
dir <- "tests/fixtures/qxmed"
ctl <- glm.control(epsilon = 1e-10, maxit = 200)

set.seed(80)
n <- data.frame(lang = nlschools$lang, COMB = as.integer(nlschools$COMB == "1"), IQ = nlschools$IQ - 12,
                SES = nlschools$SES, GS = nlschools$GS)
n$GS2 <- 2 * n$GS
lognormal <- signif(exp(rnorm(nrow(n), 0, 0.5)), 6)
for (k in 10:12) {
  n[[paste0("w", k)]] <- ifelse(seq_len(nrow(n)) == 82, 10^k, 1)
  n[[paste0("l", k)]] <- ifelse(seq_len(nrow(n)) == 82, 10^k * lognormal, lognormal)
}
bi <- data.frame(class = as.integer(biopsy$class == "malignant"), a = as.integer(biopsy$V1 >= 5), m = biopsy$V2,
                 V3 = biopsy$V3)
bi <- bi[complete.cases(bi), ]
bi$w9 <- ifelse(seq_len(nrow(bi)) == 6, 1e9, 1)
bi$w10 <- ifelse(seq_len(nrow(bi)) == 6, 1e10, 1)
bi$f9 <- ifelse(seq_len(nrow(bi)) == 6, 1e9, 1)
q <- data.frame(Days = quine$Days, eth = as.integer(quine$Eth == "N"), age = as.integer(quine$Age) - 1,
                sex = as.integer(quine$Sex == "M"))
q$w10 <- ifelse(seq_len(nrow(q)) == 10, 1e10, 1)
# Each data set as qxmed reads it: written, then read back.
as_read <- function(d, name) {
  path <- file.path(dir, paste0("heavy_", name, ".csv"))
  write.csv(d, path, row.names = FALSE, quote = FALSE)
  read.csv(path)
}
n <- as_read(n, "nlschools")
bi <- as_read(bi, "biopsy")
q <- as_read(q, "quine")

# glm stops on the deviance's relative change, and forms y - mu as it is:
# a row of weight 1e9 whose fitted probability lies 1e-9 below 1 keeps only
# some 1e-7 of its residual, and so does the fit of its coefficients. Newton
# steps on the canonical links' score X' w (y - mu), with a binary
# response's residual 1 - mu taken as plogis(-eta), take it to the maximum.
newton <- function(fit, w) {
  X <- model.matrix(fit)
  y <- fit$y
  b <- coef(fit)
  binary <- fit$family$family == "binomial"
  for (k in 1:6) {
    eta <- drop(X %*% b)
    mu <- fit$family$linkinv(eta)
    W <- w * fit$family$mu.eta(eta)^2 / fit$family$variance(mu)
    r <- if (binary) ifelse(y == 1, plogis(-eta), -plogis(eta)) else y - mu
    b <- b + drop(solve(crossprod(X, X * W), crossprod(X, w * r)))
  }
  fit$coefficients <- b
  eta <- drop(X %*% b)
  W <- w * fit$family$mu.eta(eta)^2 / fit$family$variance(fit$family$linkinv(eta))
  fit$vcov_at <- solve(crossprod(X, X * W))
  fit
}

emit <- function(label, x) cat(label, paste(formatC(x, digits = 17, format = "g"), collapse = " "), "\n")

# Coefficients in qxmed's column order (intercept, covariates, exposure,
# mediator, interaction), and the standard errors qxmed gives them: the
# observed information's, with a normal model's maximum-likelihood variance
# (sum(w r^2) / n, n the rows; a frequency counts its row that many times).
report <- function(case, fit, rows) {
  se <- sqrt(diag(if (is.null(fit$vcov_at)) vcov(fit) else fit$vcov_at))
  if (inherits(fit, "lm") && !inherits(fit, "glm")) se <- se * sqrt(fit$df.residual / rows)
  cat("case", case, "\n")
  emit("coefficients", coef(fit))
  emit("std_errors", se)
}

for (col in c("w10", "w11", "w12", "l10", "l11", "l12")) {
  n$prior_weight <- n[[col]]
  report(paste0("nlschools_", col, "_outcome"), lm(lang ~ SES + GS + COMB * IQ, data = n, weights = prior_weight),
         nrow(n))
  report(paste0("nlschools_", col, "_mediator"), lm(IQ ~ SES + GS + COMB, data = n, weights = prior_weight), nrow(n))
}
for (col in c("w9", "w10", "f9")) {
  bi$prior_weight <- bi[[col]]
  fo <- glm(class ~ V3 + a * m, family = binomial, data = bi, weights = prior_weight, control = ctl)
  stopifnot(fo$converged)
  fo <- newton(fo, bi$prior_weight)
  rows <- if (col == "f9") sum(bi$f9) else nrow(bi)
  report(paste0("biopsy_", col, "_outcome"), fo, rows)
  report(paste0("biopsy_", col, "_mediator"), lm(m ~ V3 + a, data = bi, weights = prior_weight), rows)
}
q$prior_weight <- q$w10
fo <- glm(Days ~ sex + eth * age, family = poisson, data = q, weights = prior_weight, control = ctl)
stopifnot(fo$converged)
report("quine_w10_outcome", newton(fo, q$prior_weight), nrow(q))
report("quine_w10_mediator", lm(age ~ sex + eth, data = q, weights = prior_weight), nrow(q))
