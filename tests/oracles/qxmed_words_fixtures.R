# Fixtures of qxmed's tests of what it says around ordinary fits, and R's
# words on the same fits.
#  - uscrime.csv: MASS::UScrime's y, So, Ed and Po1, for a gamma outcome on
#    the identity link whose effects keep their standard errors in any units
#    of y.
#  - mtcars.csv: mtcars's mpg, vs, am, wt, hp and gear. vs on hp, am, wt and
#    am:wt (a logistic outcome) and am on gear and vs (a logistic mediator)
#    are quasi-separated: R's glm warns that fitted probabilities are
#    numerically 0 or 1.
#  - ozone.csv: airquality's Ozone / 100 - 0.2 (oz, missing where Ozone is),
#    hot = Temp > 80 and Wind, a normal outcome for the logit link: 40 of its
#    116 values at or beyond 0 and 1, one of them outside -0.25 .. 1.25.
#  - near_one.csv: 40 responses inside (0, 1) and 60 from 1.05 to 1.24, a
#    normal outcome for the probit link, whose start takes every row.
#  - biopsy_heavy.csv: MASS::biopsy's class (malignant 1), a = V1 >= 5, V2
#    and V3, every row of weight 1e40: a logistic outcome and a Poisson
#    mediator whose information is 1e40 times the rows', so that every
#    standard error lies near 1e-20 of its coefficient's size, far below the
#    1e-16 at which a variance is the rounding of zero.
# Run from the repository root: Rscript tests/oracles/qxmed_words_fixtures.R
suppressMessages(library(MASS))
dir <- "tests/fixtures/qxmed/"
write.csv(UScrime[, c("y", "So", "Ed", "Po1")], paste0(dir, "uscrime.csv"), row.names = FALSE, quote = FALSE)

write.csv(mtcars[, c("mpg", "vs", "am", "wt", "hp", "gear")], paste0(dir, "mtcars.csv"), row.names = FALSE,
          quote = FALSE)
d <- read.csv(paste0(dir, "mtcars.csv"))
eps <- 10 * .Machine$double.eps
extreme <- function(f) sum(fitted(f) < eps | fitted(f) > 1 - eps)
for (formula in c("vs ~ hp + am + wt + am:wt", "am ~ gear + vs")) {
  warned <- ""
  f <- withCallingHandlers(glm(as.formula(formula), binomial, data = d),
                           warning = function(w) { warned <<- conditionMessage(w); invokeRestart("muffleWarning") })
  cat(formula, ": ", warned, "; ", extreme(f), " of ", nrow(d), " fitted probabilities within ", eps,
      " of 0 or 1; coefficients ", paste(sprintf("%.10g", coef(f)), collapse = " "), "\n", sep = "")
}

oz <- airquality$Ozone / 100 - 0.2
write.csv(data.frame(oz = oz, hot = as.integer(airquality$Temp > 80), wind = airquality$Wind),
          paste0(dir, "ozone.csv"), row.names = FALSE, quote = FALSE, na = "")
o <- read.csv(paste0(dir, "ozone.csv"))$oz
o <- o[!is.na(o)]
cat("ozone:", length(o), "values,", sum(o <= 0 | o >= 1), "at or beyond 0 and 1,", sum(o < -0.25 | o > 1.25),
    "outside -0.25 .. 1.25\n")

set.seed(5)
n <- 100
a <- rep(0:1, n / 2)
x <- round(runif(n, 20, 60))
m <- round(10 + 2 * a + 0.1 * x + rnorm(n), 3)
y <- numeric(n)
high <- sort(sample(n, 60))
y[high] <- round(seq(1.05, 1.24, length.out = 60), 4)[sample(60)]
y[-high] <- round(runif(40, 0.05, 0.95), 4)
write.csv(data.frame(y, a, m, x), paste0(dir, "near_one.csv"), row.names = FALSE, quote = FALSE)
y <- read.csv(paste0(dir, "near_one.csv"))$y
cat("near one:", sum(y > 0 & y < 1), "inside (0, 1),", sum(y >= 1.05 & y <= 1.24), "from 1.05 to 1.24\n")

bx <- data.frame(class = as.integer(biopsy$class == "malignant"), a = as.integer(biopsy$V1 >= 5), V2 = biopsy$V2,
                 V3 = biopsy$V3, w = 1e40)
bx <- bx[complete.cases(bx), ]
write.csv(bx, paste0(dir, "biopsy_heavy.csv"), row.names = FALSE, quote = FALSE)
bx <- read.csv(paste0(dir, "biopsy_heavy.csv"))
# glm's sums overflow at weights of 1e40; a constant weight c leaves the
# coefficients as they are and divides their covariance by c.
relative_se <- function(f) max(sqrt(diag(vcov(f)) / bx$w[1]) / abs(coef(f)))
fits <- list(outcome = glm(class ~ a * V2 + V3, binomial, data = bx),
             mediator = glm(V2 ~ a + V3, poisson, data = bx))
cat("biopsy_heavy:", nrow(bx), "rows; the largest standard error over its coefficient's size:",
    sprintf("%s %.3g", names(fits), sapply(fits, relative_se)), "\n")
