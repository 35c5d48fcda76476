#!/usr/bin/python3
"""Reference values for the four effect kernels.

Written from the regression-based mediation literature, not from the kernels:
every effect is a contrast of counterfactual means E[Y(a1, M(a2))] and
E[Y(a1, m)] (VanderWeele 2014, "A unification of mediation and interaction",
Epidemiology 25:749-761; Valeri and VanderWeele 2013, Psychological Methods
18:137-150):

  outcome   linear:     E[Y | a, m, c] = t0 + t1 a + t2 m + t3 a m + t4'c
            log-linear: E[Y | a, m, c] = exp(t0 + t1 a + t2 m + t3 a m + t4'c)
  mediator  linear:   M | a, c ~ N(b0 + b1 a + bc'c, s2)
            logistic: P(M = 1 | a, c) = expit(b0 + b1 a + bc'c)

The four-way decomposition on the difference scale (linear outcome) and on
the excess-relative-risk scale (log-linear outcome, or a logistic outcome
under the rare-outcome approximation):
  CDE    = E[Y(a, m)] - E[Y(a*, m)]
  PIE    = E[Y(a*, M(a))] - E[Y(a*, M(a*))]
  INTref = PNDE - CDE,  PNDE = E[Y(a, M(a*))] - E[Y(a*, M(a*))]
  INTmed = TNIE - PIE,  TNIE = E[Y(a, M(a))] - E[Y(a, M(a*))]
each divided by E[Y(a*, M(a*))] on the ratio scale. Standard errors by the
delta method with the two models independent; every derivative by complex
step (exact to rounding, since every formula is analytic).

Run: /usr/bin/python3 tests/oracles/effects_oracle.py > tests/fixtures/effects_kernels.txt

With --run CASES, the effects of whole runs instead: CASES holds R's fits of
simulated data sets (tests/oracles/run_effect_fits.R); for every case and a
few evaluation settings the effects, ratios and proportions of the total
with their delta-method standard errors, from the fitted estimates and their
maximum-likelihood covariances. A normal mediator's variance in the formulas
is that of a row of the rows' mean weight wbar = sum(f w) / sum(f): the
fitted scale S (the variance at weight 1, sum(f w r^2) / sum(f)) over wbar,
sum(f w r^2) / sum(f w), its variance Var(S) / wbar^2 (wbar a constant):
  /usr/bin/python3 tests/oracles/effects_oracle.py --run tests/fixtures/run_effect_cases.txt \
      > tests/fixtures/run_effect_values.txt
"""
import sys

import numpy as np

H = 1e-30
RNG = np.random.default_rng(20261214)

RATIO_BINARY, RATIO_CONTINUOUS, ADDITIVE_CONTINUOUS, ADDITIVE_BINARY = 0, 1, 2, 3


def expit(z):
    return 1.0 / (1.0 + np.exp(-z))


def effect_sets(code, theta, beta, k, levels, cov):
    """The 11 effects and 4 ratios for parameter vectors theta (t1, t2[, t3])
    and beta (b0, bc..., b1[, s2])."""
    a, a_ref, m = levels
    t1, t2 = theta[0], theta[1]
    t3 = theta[2] if len(theta) > 2 else 0.0
    b0, bc, b1 = beta[0], beta[1:1 + k], beta[1 + k]
    s2 = beta[2 + k] if code == RATIO_CONTINUOUS else 0.0

    def eta(x):
        return b0 + b1 * x + sum(bc[j] * cov[j] for j in range(k))

    binary = code in (RATIO_BINARY, ADDITIVE_BINARY)
    if code in (ADDITIVE_CONTINUOUS, ADDITIVE_BINARY):
        def mean_m(x):
            return expit(eta(x)) if binary else eta(x)

        def y(ay, am):      # E[Y(ay, M(am))] without the terms that cancel
            return t1 * ay + (t2 + t3 * ay) * mean_m(am)

        def y_fixed(ay):    # E[Y(ay, m)]
            return t1 * ay + (t2 + t3 * ay) * m

        base = y(a_ref, a_ref)
        cde = y_fixed(a) - y_fixed(a_ref)
        pnde = y(a, a_ref) - base
        tnie = y(a, a) - y(a, a_ref)
        pie = y(a_ref, a) - base
        tnde = y(a, a) - y(a_ref, a)
        total = y(a, a) - base
        total_ratio = 0.0
        ratios = [0.0] * 4
    else:
        def y(ay, am):
            slope = t2 + t3 * ay
            if binary:
                p = expit(eta(am))
                mgf = (1.0 - p) + p * np.exp(slope)
            else:
                mgf = np.exp(slope * eta(am) + slope * slope * s2 / 2.0)
            return np.exp(t1 * ay) * mgf

        def y_fixed(ay):
            return np.exp(t1 * ay + (t2 + t3 * ay) * m)

        base = y(a_ref, a_ref)
        cde = (y_fixed(a) - y_fixed(a_ref)) / base
        pnde = y(a, a_ref) / base - 1.0
        tnie = (y(a, a) - y(a, a_ref)) / base
        pie = y(a_ref, a) / base - 1.0
        tnde = (y(a, a) - y(a_ref, a)) / base
        total_ratio = y(a, a) / base
        total = total_ratio - 1.0
        ratios = [y_fixed(a) / y_fixed(a_ref), y(a, a_ref) / base, y(a, a) / y(a, a_ref), total_ratio]
    intref = pnde - cde
    intmed = tnie - pie
    effects = [cde, pie, intmed, intref, tnie, pnde, intref + intmed, tnde, total - cde, total_ratio, total]
    return effects, ratios


def jacobian(f, x):
    """Complex-step Jacobian of f (a vector function) at x."""
    cols = []
    for i in range(len(x)):
        xc = np.array(x, dtype=complex)
        xc[i] += 1j * H
        cols.append(np.imag(np.array(f(xc), dtype=complex)) / H)
    return np.array(cols).T


def random_spd(n, scale):
    a = RNG.normal(size=(n, n))
    return scale * (a @ a.T / n + 0.1 * np.eye(n))


def packed(mat):
    return [mat[i, j] for i in range(mat.shape[0]) for j in range(i + 1)]


def emit(label, values):
    print(label, len(values), " ".join(repr(float(v)) for v in values))


def make_case(code, k, interaction, has_intercept, levels):
    theta = list(RNG.normal(0.0, 0.5, size=3))
    if not interaction:
        theta[2] = 0.0
    beta = list(RNG.normal(0.0, 0.5, size=k + 2))       # b0, bc..., b1
    s2 = float(RNG.uniform(0.2, 1.5))
    cov = list(RNG.normal(0.0, 1.0, size=k))
    if code not in (RATIO_BINARY, RATIO_CONTINUOUS):
        has_intercept = 1                                # the additive kernels assume an intercept
    # Whole model covariances with one row more than the kernels read, so a
    # read outside the block shows.
    g = has_intercept + k if code in (RATIO_BINARY, RATIO_CONTINUOUS) else k + 1
    n_out = g + 4
    out_cov = random_spd(n_out, 0.02)
    n_med = k + 4
    med_cov = random_spd(n_med, 0.02)

    v = 3 if interaction else 2
    theta_params = theta[:v]
    w = k + 3 if code == RATIO_CONTINUOUS else k + 2
    beta_params = beta + ([s2] if code == RATIO_CONTINUOUS else [])
    theta_block = out_cov[g:g + v, g:g + v]
    beta_block = med_cov[:w, :w]

    def f_theta(t):
        e, r = effect_sets(code, t, beta_params, k, levels, cov)
        return e + r

    def f_beta(b):
        e, r = effect_sets(code, theta_params, b, k, levels, cov)
        return e + r

    effects, ratios = effect_sets(code, theta_params, beta_params, k, levels, cov)
    j1 = jacobian(f_theta, theta_params)
    j2 = jacobian(f_beta, beta_params)
    full = j1 @ theta_block @ j1.T + j2 @ beta_block @ j2.T
    eff_cov = full[:11, :11]
    rat_cov = full[11:, 11:]
    if code in (ADDITIVE_CONTINUOUS, ADDITIVE_BINARY):
        # Position 9 is not an additive-scale effect; the kernels leave it and
        # the ratios alone.
        rat_cov = np.zeros((4, 4))

    print("case", code, has_intercept, k, 1)
    emit("levels", levels)
    emit("mediator", [beta[0], beta[k + 1], s2])
    emit("outcome", theta)
    emit("covariates", cov)
    emit("betac", beta[1:k + 1])
    emit("outcome_cov", packed(out_cov))
    emit("mediator_cov", packed(med_cov))
    emit("effects", [float(np.real(x)) for x in effects])
    emit("ratios", [float(np.real(x)) for x in ratios])
    emit("effects_cov", packed(eff_cov))
    emit("ratios_cov", packed(rat_cov))
    print("end")


def main():
    print("# effect kernels: generated by tests/oracles/effects_oracle.py")
    fixed_levels = [(1.0, 0.0, 0.0), (1.0, 0.0, 1.0)]
    for code in (RATIO_BINARY, RATIO_CONTINUOUS, ADDITIVE_CONTINUOUS, ADDITIVE_BINARY):
        for k in (0, 1, 3, 10):
            for interaction in (True, False):
                for has_intercept in ((1, 0) if code in (RATIO_BINARY, RATIO_CONTINUOUS) else (1,)):
                    for rep in range(3):
                        if rep < len(fixed_levels) and k == 1:
                            levels = fixed_levels[rep]
                        else:
                            a_ref = float(RNG.uniform(-2.0, 2.0))
                            a = float(RNG.uniform(-2.0, 2.0))
                            m = float(RNG.uniform(-1.0, 2.0))
                            levels = (a, a_ref, m)
                        make_case(code, k, interaction, has_intercept, levels)


# Evaluation settings of the run cases: reference level a*, exposure level a,
# mediator level m (for a binary mediator 0 or 1), covariates c1, c2.
RUN_SETTINGS = [(0.0, 1.0, 0.0, 0.0, 0.0),
                (-0.5, 1.5, 0.3, 0.25, -0.4),
                (0.4, 2.2, 1.2, 0.9, 1.3),
                (1.5, -0.75, -0.6, 0.5, 0.5)]
BINARY_MEDIATOR_LEVELS = (0.0, 1.0, 0.0, 1.0)
NORMAL, POISSON, BINOMIAL = 0, 1, 2
PROPORTIONAL_HAZARDS = 21


def read_run_cases(path):
    """The cases of run_effect_fits.R: name, families, and per model the
    estimates and the packed covariance."""
    words = open(path).read().split()
    pos = 0
    cases = []
    while pos < len(words):
        assert words[pos] == "case"
        name = words[pos + 1]
        outcome_family, mediator_family = int(words[pos + 2]), int(words[pos + 4])
        rows = int(words[pos + 7])
        # Rows: y, m, f, w, c1, c2, a.
        data = np.array([float(x) for x in words[pos + 8:pos + 8 + 7 * rows]]).reshape(rows, 7)
        mean_weight = np.sum(data[:, 2] * data[:, 3]) / np.sum(data[:, 2])
        pos += 8 + 7 * rows
        models = []
        for _ in range(2):
            assert words[pos] == "model"
            p = int(words[pos + 2])
            pos += 4
            est = [float(x) for x in words[pos + 1:pos + 1 + p]]
            pos += 2 + 2 * p                       # est, se
            assert words[pos] == "cov"
            values = [float(x) for x in words[pos + 1:pos + 1 + p * (p + 1) // 2]]
            pos += 1 + p * (p + 1) // 2
            cov = np.zeros((p, p))
            i, j = np.tril_indices(p)
            cov[i, j] = values
            cov[j, i] = values
            models.append((est, cov))
        cases.append((name, outcome_family, mediator_family, models, mean_weight))
    return cases


def run_case(name, outcome_family, mediator_family, models, mean_weight):
    (t, t_cov), (b, b_cov) = models
    k = 2
    ratio = outcome_family != NORMAL
    binary = mediator_family == BINOMIAL
    code = (RATIO_BINARY if binary else RATIO_CONTINUOUS) if ratio else \
        (ADDITIVE_BINARY if binary else ADDITIVE_CONTINUOUS)
    # Outcome parameters 1, c1, c2, a, m, a*m[, scale] (a Cox outcome has no
    # intercept: c1, c2, a, m, a*m; its effects are hazard ratios); mediator
    # 1, c1, c2, a[, scale].
    first = 2 if outcome_family == PROPORTIONAL_HAZARDS else 3
    theta = t[first:first + 3]
    theta_block = t_cov[first:first + 3, first:first + 3]
    w = k + 3 if code == RATIO_CONTINUOUS else k + 2
    beta = list(b[:w])
    beta_block = b_cov[:w, :w].copy()
    if code == RATIO_CONTINUOUS:
        beta[w - 1] /= mean_weight
        beta_block[w - 1, :] /= mean_weight
        beta_block[:, w - 1] /= mean_weight
    print("case", name, code, len(RUN_SETTINGS))
    for s, setting in enumerate(RUN_SETTINGS):
        a_ref, a, m, c1, c2 = setting
        if binary:
            m = BINARY_MEDIATOR_LEVELS[s]
        levels = (a, a_ref, m)

        def values(th, be):
            e, r = effect_sets(code, th, be, k, levels, [c1, c2])
            return e + r + [e[i] / e[10] for i in range(9)]

        v = values(theta, beta)
        j1 = jacobian(lambda x: values(x, beta), theta)
        j2 = jacobian(lambda x: values(theta, x), beta)
        se = np.sqrt(np.diag(j1 @ theta_block @ j1.T + j2 @ beta_block @ j2.T))
        v = [float(np.real(x)) for x in v]
        emit("setting", [a_ref, a, m, c1, c2])
        emit("effects", v[:11])
        emit("effects_se", se[:11])
        emit("ratios", v[11:15])
        emit("ratios_se", se[11:15])
        emit("proportions", v[15:24])
        emit("proportions_se", se[15:24])
    print("end")


def main_run(path):
    print("# run effects: generated by tests/oracles/effects_oracle.py --run", path)
    for case in read_run_cases(path):
        run_case(*case)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--run":
        main_run(sys.argv[2])
    else:
        main()
