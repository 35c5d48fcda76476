# Peer of bench_fit: the same two fits by R on the same rows.
# Usage: Rscript fit_glm.R <rows file> <rows> <covariates> [logistic|weibull]
# The file holds rows of doubles in native byte order: y, m, then the
# outcome design 1, c_1 .. c_k, a, m, then the censoring status (0 event,
# -1 right-censored). Prints the elapsed seconds of the two fits (a logistic
# outcome by glm or a Weibull outcome by survival::survreg, a normal mediator
# by glm) and nothing else.
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[2]); k <- as.integer(args[3])
width <- k + 6
kind <- if (length(args) >= 4) args[4] else "logistic"
if (kind == "weibull") suppressMessages(library(survival))
con <- file(args[1], "rb")
values <- readBin(con, "double", n * width)
close(con)
rows <- matrix(values, nrow = n, ncol = width, byrow = TRUE)
y <- rows[, 1]; m <- rows[, 2]
X <- rows[, 3:(width - 1)]; Xm <- X[, 1:(k + 2)]
event <- rows[, width] == 0
t <- system.time({
  if (kind == "weibull") survreg(Surv(y, event) ~ X - 1, dist = "weibull") else glm(y ~ X - 1, family = binomial())
  glm(m ~ Xm - 1, family = gaussian())
})[["elapsed"]]
cat(sprintf("%.6f\n", t))
