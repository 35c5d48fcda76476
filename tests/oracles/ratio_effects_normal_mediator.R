# The ratio-scale effects of the published four-way decomposition (excess
# relative risks; VanderWeele 2014, Epidemiology 25:749-761) for a normal
# mediator and one covariate, with their delta-method standard errors,
# computed from R's fits alone: the closed forms and their symbolic
# derivatives (deriv()), composites and proportions by the chain rule, the
# two models independent. The normal mediator's variance in the formulas is
# that of a row of the rows' mean weight, sum(w r^2) / sum(w), whose
# variance is 2 s2^2 / n and whose covariance with the coefficients is 0
# (identity link, at the maximum); its coefficients' covariance is the
# maximum-likelihood one, scale (X' W X)^-1.
#
# Sourced by the scripts that write qxmed's reference values.

# The four components and the four ratios, in t1, t2, t3 (outcome: exposure,
# mediator, interaction), b0, bc, b1 (mediator: intercept, covariate,
# exposure) and s2, at a, as (a*), m and the covariate value cv.
comp <- list(
  cde = quote(exp(t1 * (a - as) + t2 * m + t3 * a * m - (t2 + t3 * as) * (b0 + b1 * as + bc * cv) -
                  0.5 * (t2 + t3 * as)^2 * s2) -
              exp(t2 * m + t3 * as * m - (t2 + t3 * as) * (b0 + b1 * as + bc * cv) - 0.5 * (t2 + t3 * as)^2 * s2)),
  pie = quote(exp((t2 * b1 + t3 * b1 * as) * (a - as)) - 1),
  intmed = quote(exp((t1 + t3 * (b0 + b1 * as + bc * cv + t2 * s2)) * (a - as) + 0.5 * t3^2 * s2 * (a^2 - as^2)) *
                 (exp((t2 * b1 + t3 * b1 * a) * (a - as)) - 1) - exp((t2 * b1 + t3 * b1 * as) * (a - as)) + 1),
  pnde = quote(exp((t1 + t3 * (b0 + b1 * as + bc * cv + t2 * s2)) * (a - as) + 0.5 * t3^2 * s2 * (a^2 - as^2)) - 1),
  rr_cde = quote(exp((t1 + t3 * m) * (a - as))),
  rr_pnde = quote(exp((t1 + t3 * (b0 + b1 * as + bc * cv + t2 * s2)) * (a - as) + 0.5 * t3^2 * s2 * (a^2 - as^2))),
  rr_tnie = quote(exp((t2 * b1 + t3 * b1 * a) * (a - as))),
  rr_total = quote(exp((t1 + t3 * (b0 + b1 * as + bc * cv + t2 * s2)) * (a - as) + 0.5 * t3^2 * s2 * (a^2 - as^2) +
                       (t2 * b1 + t3 * b1 * a) * (a - as))))
params <- c("t1", "t2", "t3", "b0", "bc", "b1", "s2")

# Value and gradient of an expression.
value_grad <- function(e, env) {
  r <- eval(deriv(e, params), env)
  list(v = as.numeric(r), g = as.numeric(attr(r, "gradient")))
}

emit <- function(label, x) cat(label, paste(formatC(x, digits = 17, format = "g"), collapse = " "), "\n")

# fo: the outcome's (t1, t2, t3) and their covariance; fm: the mediator's
# (b0, bc, b1, s2) and their covariance. The standard errors are formed in
# `unit` (the covariances over its square, the roots times it), so that
# those whose variances pass the largest double come out all the same.
effects_of <- function(name, fo, fm, a, as, m, cv, unit = 1) {
  env <- c(as.list(setNames(c(fo$est, fm$est), params)), list(a = a, as = as, m = m, cv = cv))
  S <- matrix(0, 7, 7)
  S[1:3, 1:3] <- fo$V / unit^2
  S[4:7, 4:7] <- fm$V / unit^2
  x <- lapply(comp, value_grad, env = env)
  intref <- list(v = x$pnde$v - x$cde$v, g = x$pnde$g - x$cde$g)
  add <- function(...) { l <- list(...); list(v = sum(sapply(l, `[[`, "v")), g = Reduce(`+`, lapply(l, `[[`, "g"))) }
  total <- add(x$cde, x$pie, x$intmed, intref)
  tnie <- add(x$pie, x$intmed)
  pnde <- add(x$cde, intref)
  pai <- add(intref, x$intmed)
  tnde <- add(x$cde, intref, x$intmed)
  pe <- add(x$pie, intref, x$intmed)
  effects <- list(x$cde, x$pie, x$intmed, intref, tnie, pnde, pai, tnde, pe, x$rr_total, total)
  ratios <- list(x$rr_cde, x$rr_pnde, x$rr_tnie, x$rr_total)
  share <- function(e) list(v = e$v / total$v, g = (e$g * total$v - e$v * total$g) / total$v^2)
  proportions <- lapply(effects[1:9], share)
  se <- function(set) sapply(set, function(e) sqrt(drop(t(e$g) %*% S %*% e$g)) * unit)
  cat("case", name, "\n")
  emit("effects", sapply(effects, `[[`, "v"))
  emit("effects_se", se(effects))
  emit("ratios", sapply(ratios, `[[`, "v"))
  emit("ratios_se", se(ratios))
  emit("proportions", sapply(proportions, `[[`, "v"))
  emit("proportions_se", se(proportions))
}

# The normal mediator: lm with the weights, the scale at the mean weight.
mediator_fit <- function(formula, data, w, exposure, covariate) {
  # weights = is looked up in the data first: the weights go in a column of
  # their own.
  data$prior_weight <- w
  fit <- lm(formula, data = data, weights = prior_weight)
  X <- model.matrix(fit)
  r <- residuals(fit)
  n <- nrow(X)
  scale <- sum(w * r^2) / n                 # the variance of a row of weight 1
  s2 <- sum(w * r^2) / sum(w)               # of a row of the mean weight
  V <- scale * solve(crossprod(X, X * w))
  keep <- c("(Intercept)", covariate, exposure)
  Vm <- matrix(0, 4, 4)
  Vm[1:3, 1:3] <- V[keep, keep]
  Vm[4, 4] <- 2 * s2^2 / n
  list(est = c(coef(fit)[keep], s2), V = Vm)
}

outcome_block <- function(fit, names) list(est = coef(fit)[names], V = vcov(fit)[names, names])
