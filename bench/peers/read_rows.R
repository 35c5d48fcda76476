# The rows file of the whole-run benchmarks (bench/mediation_data.h): rows of
# doubles in native byte order, y, m, then the outcome design 1, c_1 .. c_k,
# a, m, then the censoring status (0 event, -1 right-censored). Gives the
# responses, the two designs and the event indicator.
read_rows <- function(file, n, k) {
  width <- k + 6
  con <- file(file, "rb")
  values <- readBin(con, "double", n * width)
  close(con)
  rows <- matrix(values, nrow = n, ncol = width, byrow = TRUE)
  X <- rows[, 3:(width - 1)]
  list(y = rows[, 1], m = rows[, 2], X = X, Xm = X[, 1:(k + 2)], event = rows[, width] == 0)
}
