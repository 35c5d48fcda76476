#!/usr/bin/python3
"""Normal-theory bootstrap limits of a ratio, re-implemented from the rule
the library documents, with the standard library alone:

  SE = sqrt(SS/(n-1)) of the replicate ratios (the mean summed in order);
  limits on the log scale, exp(ln r -+ z SE/r), z = Phi^-1(1 - alpha/2),
  r the setting's own estimate of the ratio (the delta method's standard
  error of ln r is SE/r).

The first case is a skewed ratio whose limits r -+ z SE would reach below 0.

Writes tests/fixtures/bootstrap_ratio_limits.txt: per case a line
  case NAME n alpha est
then the n values, then SE, lower and upper.
Run: /usr/bin/python3 tests/oracles/bootstrap_ratio_limits.py
"""
import math
import os
import random
from statistics import NormalDist


def sum_in_order(values):
    s = 0.0
    for v in values:
        s += v
    return s


def ratio_limits(x, est, alpha):
    n = len(x)
    mean = sum_in_order(x) / n
    se = math.sqrt(sum_in_order([(v - mean) ** 2 for v in x]) / (n - 1))
    z = NormalDist().inv_cdf(1.0 - 0.5 * alpha)
    half = z * (se / est)
    return se, math.exp(math.log(est) - half), math.exp(math.log(est) + half)


def main():
    rng = random.Random(20260105)
    cases = [
        ("skewed_cde", 1000, 13.38, 0.9, 0.05),
        ("below_one", 999, 0.3, 0.5, 0.10),
        ("tight", 20, 1.05, 0.02, 0.05),
    ]
    out = os.path.join(os.path.dirname(__file__), "..", "fixtures", "bootstrap_ratio_limits.txt")
    with open(out, "w") as f:
        for name, n, est, sigma, alpha in cases:
            x = [est * rng.lognormvariate(0.0, sigma) for _ in range(n)]
            f.write(f"case {name} {n} {alpha!r} {est!r}\n")
            f.write(" ".join(repr(v) for v in x) + "\n")
            f.write(" ".join(repr(v) for v in ratio_limits(x, est, alpha)) + "\n")


if __name__ == "__main__":
    main()
