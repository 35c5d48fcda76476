# The case files of the censored outcomes' run tests, shared by the scripts
# that write them (run_survival_fits.R describes the format): a case's rows
# with their status codes (0 exact, -1 right-censored, -2 left-censored, -3
# interval-censored with the upper bound in its own column), the survival
# object survreg reads them as, and each fitted model's lines.
suppressMessages(library(survival))

surv_of <- function(d) {
  L <- ifelse(d$status == -2, NA, d$y)
  U <- ifelse(d$status == 0, d$y, ifelse(d$status == -1, NA, ifelse(d$status == -2, d$y, d$upper)))
  Surv(L, U, type = "interval2")
}

# The case's line and its rows: d holds y, status, upper, m, f, wt, c1, c2, a.
write_case <- function(name, code, log_time, weighted, d) {
  cat(sprintf("case %s %d %d %d %d\n", name, code, as.integer(log_time), as.integer(weighted), nrow(d)))
  for (i in seq_len(nrow(d)))
    cat(sprintf("%.17g %d %.17g %.17g %d %.17g %.17g %.17g %d\n", d$y[i], d$status[i],
                ifelse(is.na(d$upper[i]), NaN, d$upper[i]), d$m[i], d$f[i], d$wt[i], d$c1[i], d$c2[i], d$a[i]))
}

# A model's lines: its objective, estimates and standard errors.
write_model <- function(role, est, se, objective) {
  cat(sprintf("model %s %d %.17g\n", role, length(est), objective))
  cat("est", sprintf("%.17g", est), "\n")
  cat("se", sprintf("%.17g", se), "\n")
}
