# Peer of bench_bootstrap: the bootstrap's refits as an R loop of glm calls.
# Usage: Rscript bootstrap_glm.R <rows file> <rows> <covariates> <replicates>
# The file holds rows of doubles in native byte order: y, m, an exclusion
# flag, then the outcome design 1, c_1 .. c_k, a, m. For each replicate the
# rows are drawn with replacement and both models refitted (logistic outcome,
# normal mediator). Prints the elapsed seconds of the loop and nothing else.
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[2]); k <- as.integer(args[3]); B <- as.integer(args[4])
width <- k + 6
con <- file(args[1], "rb")
values <- readBin(con, "double", n * width)
close(con)
rows <- matrix(values, nrow = n, ncol = width, byrow = TRUE)
y <- rows[, 1]; m <- rows[, 2]
X <- rows[, 4:width]; Xm <- X[, 1:(k + 2)]
set.seed(7)
t <- system.time(for (b in seq_len(B)) {
  i <- sample.int(n, n, replace = TRUE)
  glm(y[i] ~ X[i, ] - 1, family = binomial())
  glm(m[i] ~ Xm[i, ] - 1, family = gaussian())
})[["elapsed"]]
cat(sprintf("%.6f\n", t))
