# Shared by the oracle scripts (source it from the repository root).
# Richardson-extrapolated central-difference Hessian (two levels).
hessian <- function(f, x) {
  p <- length(x); H <- matrix(0, p, p)
  h0 <- 0.02 * pmax(abs(x), 0.1)
  D <- function(i, j, s) {
    hi <- h0[i] * s; hj <- h0[j] * s
    e <- function(di, dj) { z <- x; z[i] <- z[i] + di; z[j] <- z[j] + dj; f(z) }
    if (i == j) (e(hi, 0) - 2 * f(x) + e(-hi, 0)) / hi^2
    else (e(hi, hj) - e(hi, -hj) - e(-hi, hj) + e(-hi, -hj)) / (4 * hi * hj)
  }
  for (i in 1:p) for (j in 1:i) {
    d1 <- D(i, j, 1); d2 <- D(i, j, 0.5); d4 <- D(i, j, 0.25)
    r1 <- (4 * d2 - d1) / 3; r2 <- (4 * d4 - d2) / 3
    H[i, j] <- H[j, i] <- (16 * r2 - r1) / 15
  }
  H
}
