# Peer of bench_fit: the same two fits by R on the same rows.
# Usage: Rscript fit_glm.R <rows file> <rows> <covariates> [logistic|weibull|cox]
# Prints the elapsed seconds of the two fits (a logistic outcome by glm, a
# Weibull outcome by survival::survreg or a Cox outcome by survival::coxph
# with Breslow's ties, a normal mediator by glm), then the seconds of the same
# two fits made again in the same process, and nothing else.
args <- commandArgs(trailingOnly = TRUE)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "read_rows.R"))
d <- read_rows(args[1], as.integer(args[2]), as.integer(args[3]))
kind <- if (length(args) >= 4) args[4] else "logistic"
if (kind != "logistic") suppressMessages(library(survival))
fits <- function() system.time({
  if (kind == "weibull") {
    survreg(Surv(d$y, d$event) ~ d$X - 1, dist = "weibull")
  } else if (kind == "cox") {
    coxph(Surv(d$y, d$event) ~ d$X[, -1], ties = "breslow")
  } else {
    glm(d$y ~ d$X - 1, family = binomial())
  }
  glm(d$m ~ d$Xm - 1, family = gaussian())
})[["elapsed"]]
first <- fits()
again <- fits()
cat(sprintf("%.6f %.6f\n", first, again))
