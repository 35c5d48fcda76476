# The Hessian of a generalized gamma model's exact log-likelihood near its
# log-normal limit, for the location-scale kernel's test: 60 rows of a log
# time (exact, right-, left- and interval-censored, frequencies 1 and 2) with
# one covariate, at (beta0, beta1, sigma) = (0.5, -0.3, 0.8) and shapes Q
# from 0.001 to 0.08: inside the band where censored rows take the uniform
# expansion (up to 1/16), on both sides of the old normal-limit band's edge
# (1/64), and on both sides of the switch to the continued fractions.
#
# The log-likelihood is written from the gamma distribution itself: with
# a = 1/Q^2, u = Q w and w = (log t - eta)/sigma, an exact row adds
# ln f(w) - ln sigma, -ln f(w) = lnGamma(a) + ln(a)/2 - a ln a - a (u - e^u);
# F(w) = P(a, a e^u), the regularized lower incomplete gamma function; a
# right-censored row adds ln(1 - F(w)), a left-censored one ln F(w), an
# interval ln(F(w2) - F(w1)); each row times its frequency. mpmath evaluates
# it at 60 digits and differentiates it numerically at that precision
# (mpmath.diff), so the Hessian is good to far more digits than the test
# asks (1e-4 of the standard errors).
#
# Output: the rows (log lower bound, log upper bound or nan, status,
# frequency, x), then per shape "shape Q", the packed lower triangle of the
# Hessian of (beta0, beta1, sigma, Q) and the standard errors sqrt(diag(-H^-1)).
#
# Run: python3 tests/oracles/gengamma_hessian.py > tests/fixtures/gengamma_hessian.txt
import random

import mpmath as mp

mp.mp.dps = 60

random.seed(52)
rows = []
for i in range(60):
    x = random.uniform(-1, 1)
    y = 0.5 - 0.3 * x + 0.8 * random.gauss(0, 1)
    kind = random.choices(["exact", "right", "left", "interval"], [0.4, 0.25, 0.15, 0.2])[0]
    f = random.choice([1, 2])
    if kind == "exact":
        rows.append((y, None, 0, f, x))
    elif kind == "right":
        rows.append((y - random.uniform(0.05, 1.0), None, -1, f, x))
    elif kind == "left":
        rows.append((y + random.uniform(0.05, 1.0), None, -2, f, x))
    else:
        rows.append((y - random.uniform(0.05, 0.8), y + random.uniform(0.05, 0.8), -3, f, x))
# Rounded to what the fixture holds, so that both sides see the same rows.
rows = [(float("%.17g" % lo), None if hi is None else float("%.17g" % hi), s, f, float("%.17g" % x))
        for lo, hi, s, f, x in rows]


def loglik(b0, b1, sigma, q):
    a = 1 / q**2
    lga = mp.loggamma(a)
    total = mp.mpf(0)
    for lo, hi, status, f, x in rows:
        eta = b0 + b1 * mp.mpf(x)

        def cdf(v):
            return mp.gammainc(a, 0, a * mp.exp(q * (mp.mpf(v) - eta) / sigma), regularized=True)

        if status == 0:
            u = q * (mp.mpf(lo) - eta) / sigma
            term = -(lga + mp.log(a) / 2 - a * mp.log(a) - a * (u - mp.exp(u))) - mp.log(sigma)
        elif status == -1:
            term = mp.log(1 - cdf(lo))
        elif status == -2:
            term = mp.log(cdf(lo))
        else:
            term = mp.log(cdf(hi) - cdf(lo))
        total += f * term
    return total


for lo, hi, s, f, x in rows:
    print("%.17g %s %d %d %.17g" % (lo, "nan" if hi is None else "%.17g" % hi, s, f, x))
theta = [mp.mpf("0.5"), mp.mpf("-0.3"), mp.mpf("0.8")]
for q in ["0.001", "0.01", "0.015625", "0.0157", "0.02", "0.03", "0.0625", "0.0626", "0.08"]:
    point = theta + [mp.mpf(q)]
    h = mp.matrix(4, 4)
    for i in range(4):
        for j in range(i + 1):
            order = [0, 0, 0, 0]
            order[i] += 1
            order[j] += 1
            h[i, j] = h[j, i] = mp.diff(loglik, point, tuple(order))
    cov = -(h ** -1)
    print("shape", q)
    print(" ".join("%.17g" % h[i, j] for i in range(4) for j in range(i + 1)))
    print(" ".join("%.17g" % mp.sqrt(cov[i, i]) for i in range(4)))
