# Peer of bench_bootstrap: the bootstrap's refits as an R loop.
# Usage: Rscript bootstrap_glm.R <rows file> <rows> <covariates> <replicates> [logistic|weibull|cox]
# For each replicate the rows are drawn with replacement and both models
# refitted: the outcome by glm (logistic), survival::survreg (Weibull) or
# survival::coxph with Breslow's ties (Cox), the normal mediator by glm.
# Prints the elapsed seconds of the loop and nothing else.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "read_rows.R"))
n <- as.integer(args[2]); B <- as.integer(args[4])
kind <- if (length(args) >= 5) args[5] else "logistic"
if (kind != "logistic") suppressMessages(library(survival))
d <- read_rows(args[1], n, as.integer(args[3]))
y <- d$y; m <- d$m; X <- d$X; Xm <- d$Xm; event <- d$event
set.seed(7)
t <- system.time(for (b in seq_len(B)) {
  i <- sample.int(n, n, replace = TRUE)
  if (kind == "weibull") {
    survreg(Surv(y[i], event[i]) ~ X[i, ] - 1, dist = "weibull")
  } else if (kind == "cox") {
    coxph(Surv(y[i], event[i]) ~ X[i, -1], ties = "breslow")
  } else {
    glm(y[i] ~ X[i, ] - 1, family = binomial())
  }
  glm(m[i] ~ Xm[i, ] - 1, family = gaussian())
})[["elapsed"]]
cat(sprintf("%.6f\n", t))
