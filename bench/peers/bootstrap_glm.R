# Peer of bench_bootstrap: the bootstrap's refits as an R loop of glm calls.
# Usage: Rscript bootstrap_glm.R <rows file> <rows> <covariates> <replicates>
# For each replicate the rows are drawn with replacement and both models
# refitted (logistic outcome, normal mediator). Prints the elapsed seconds of
# the loop and nothing else.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "read_rows.R"))
n <- as.integer(args[2]); B <- as.integer(args[4])
d <- read_rows(args[1], n, as.integer(args[3]))
y <- d$y; m <- d$m; X <- d$X; Xm <- d$Xm
set.seed(7)
t <- system.time(for (b in seq_len(B)) {
  i <- sample.int(n, n, replace = TRUE)
  glm(y[i] ~ X[i, ] - 1, family = binomial())
  glm(m[i] ~ Xm[i, ] - 1, family = gaussian())
})[["elapsed"]]
cat(sprintf("%.6f\n", t))
