# Peer of bench_fit: the same two fits by R's glm on the same rows.
# Usage: Rscript fit_glm.R <rows file> <rows> <covariates>
# The file holds rows of doubles in native byte order: y, m, then the
# outcome design 1, c_1 .. c_k, a, m. Prints the elapsed seconds of the two
# glm calls (logistic outcome, normal mediator) and nothing else.
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[2]); k <- as.integer(args[3])
width <- k + 5
con <- file(args[1], "rb")
values <- readBin(con, "double", n * width)
close(con)
rows <- matrix(values, nrow = n, ncol = width, byrow = TRUE)
y <- rows[, 1]; m <- rows[, 2]
X <- rows[, 3:width]; Xm <- X[, 1:(k + 2)]
t <- system.time({
  glm(y ~ X - 1, family = binomial())
  glm(m ~ Xm - 1, family = gaussian())
})[["elapsed"]]
cat(sprintf("%.6f\n", t))
