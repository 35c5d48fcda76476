# Exact reference for the optimiser's normal linear model test: design
# columns 1, t, t^2 for t = 1..8, y = X beta + e with e the cubic orthogonal
# contrast, so the OLS estimates equal beta exactly, RSS = sum(e^2) and the
# ML covariance is sigma2 (X'X)^-1 with sigma2 = RSS / n, var(sigma) = sigma2 / (2n).
# Run: python3 tests/oracles/optimizer_normal_ols.py  (exact rational arithmetic)
from fractions import Fraction as F

t = range(1, 9)
X = [[F(1), F(i), F(i * i)] for i in t]
e = [-7, 5, 7, 3, -3, -7, -5, 7]
n, k = len(X), 3
xtx = [[sum(X[r][a] * X[r][b] for r in range(n)) for b in range(k)] for a in range(k)]
assert all(sum(X[r][a] * e[r] for r in range(n)) == 0 for a in range(k))
# Gauss-Jordan inverse in exact arithmetic.
m = [row[:] + [F(int(i == j)) for j in range(k)] for i, row in enumerate(xtx)]
for c in range(k):
    piv = m[c][c]
    m[c] = [v / piv for v in m[c]]
    for r in range(k):
        if r != c:
            f = m[r][c]
            m[r] = [a - f * b for a, b in zip(m[r], m[c])]
inv = [row[k:] for row in m]
sigma2 = F(sum(v * v for v in e), n)
print("sigma2 =", sigma2, float(sigma2))
for a in range(k):
    print([repr(float(sigma2 * inv[a][b])) for b in range(a + 1)])
print("var(sigma) =", float(sigma2 / (2 * n)))
