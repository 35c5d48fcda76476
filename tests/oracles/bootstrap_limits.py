#!/usr/bin/python3
"""Bootstrap statistics of one position, re-implemented from the rules the
library documents (not R's boot, which uses other order statistics):

  mean = sum/n; SE = sqrt(SS/(n-1)) when that variance exceeds 1e-32;
  normal limits est -+ z SE, z = Phi^-1(1 - alpha/2), no bias shift;
  percentile: t = (alpha/2) n, j = trunc(t); t > j: (y_j, y_(n-1-j)); t == j:
  ((y_j + y_(j-1))/2, (y_(n-j) + y_(n-1-j))/2);
  bias-corrected: c = #{y_i <= est}, none for c = 0 or n; z0 = Phi^-1(c/n);
  levels Phi(z_a + 2 z0), Phi(2 z0 - z_a) (alpha/2 and 1 - alpha/2 when
  z0 = 0), each through t = level n: y_j, or (y_j + y_(j-1))/2 when t is whole.

Writes tests/fixtures/bootstrap_limits.txt: per case a line
  case NAME n alpha est
then the n values, then the eight statistics (nan for none).
Run: /usr/bin/python3 tests/oracles/bootstrap_limits.py
"""
import math
import os

import numpy as np
from scipy.stats import norm


def at_level(y, level):
    n = len(y)
    t = level * n
    j = int(t)
    if t > j:
        return y[j]
    return (y[j] + y[j - 1]) * 0.5


def statistics(x, est, alpha):
    n = len(x)
    mean = sum_in_order(x) / n
    ss = sum_in_order([(v - mean) ** 2 for v in x])
    v = ss / (n - 1)
    se = math.sqrt(v) if v > 1e-32 else float("nan")
    z = norm.ppf(1.0 - 0.5 * alpha)
    nl, nu = est - se * z, se * z + est
    y = sorted(x)
    t = (0.5 * alpha) * n
    j = int(t)
    if t > j:
        pl, pu = y[j], y[n - 1 - j]
    else:
        pl, pu = (y[j] + y[j - 1]) * 0.5, (y[n - j] + y[n - 1 - j]) * 0.5
    c = sum(1 for v in y if v <= est)
    if c == 0 or c == n:
        bl = bu = float("nan")
    else:
        z0 = norm.ppf(c / n)
        za = norm.ppf(0.5 * alpha)
        if z0 == 0.0:
            lo, hi = 0.5 * alpha, 1.0 - 0.5 * alpha
        else:
            lo, hi = norm.cdf(za + 2.0 * z0), norm.cdf(2.0 * z0 - za)
        bl, bu = at_level(y, lo), at_level(y, hi)
    return [mean, se, nl, nu, pl, pu, bl, bu]


def sum_in_order(values):
    s = 0.0
    for v in values:
        s += v
    return s


def main():
    rng = np.random.default_rng(20261214)
    cases = []
    for n in (1000, 999, 20):
        x = list(rng.normal(1.0, 0.3, n))
        cases.append((f"normal{n}", x, 1.05, 0.05))
    # Exactly half at or below the estimate: z0 = 0, BC = percentile.
    x = list(rng.normal(0.0, 1.0, 1000))
    ys = sorted(x)
    cases.append(("half1000", x, (ys[499] + ys[500]) / 2, 0.05))
    # One value at or below the estimate.
    x = list(rng.gamma(2.0, 1.0, 200))
    cases.append(("one200", x, sorted(x)[0], 0.10))
    # A skewed sample with the estimate off-centre, alpha = 0.1.
    x = list(rng.lognormal(0.0, 0.8, 517))
    cases.append(("skewed517", x, 0.9, 0.10))
    out = os.path.join(os.path.dirname(__file__), "..", "fixtures", "bootstrap_limits.txt")
    with open(out, "w") as f:
        for name, x, est, alpha in cases:
            f.write(f"case {name} {len(x)} {alpha!r} {est!r}\n")
            f.write(" ".join(repr(float(v)) for v in x) + "\n")
            f.write(" ".join(repr(float(v)) for v in statistics(x, est, alpha)) + "\n")


if __name__ == "__main__":
    main()
