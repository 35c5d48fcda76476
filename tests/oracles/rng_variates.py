#!/usr/bin/env python3
"""Expected values of the variate methods on scripted uniforms: an independent
transcription of their algorithms in Python, fed the same list of uniforms the
test hands to a stream. Run by hand:

    /usr/bin/python3 tests/oracles/rng_variates.py > tests/fixtures/rng_variate_cases.txt

Python's floats are IEEE doubles and math.log, math.cos and math.sqrt are the C
library's, so every value that uses only + - * /, sqrt, log and cos is exact.
The library's exponential (a Cody-Waite rational form) and log1p are
transcribed below and exact too. Its power function is not: math.pow stands in
for it, and each value that used a power carries a tolerance found by moving
every power by 2 ulps either way (a case whose branches or uniform count change
under that move is dropped).

Output, one record per case:
    case <name>
    uniforms <count> <hex> ...
    call <method> <arguments> = <expected: hex or missing> <uniforms used so far> <absolute tolerance hex>
    end
Arguments are hex doubles, or i:<n> for 32-bit integers, or t:<hex>,<hex>,...
for a probability table. The inputs come from fixed seeds, so the file is
reproducible.
"""
import math
import random
import sys

MISSING = None
DBL_MAX = sys.float_info.max
DBL_MIN = sys.float_info.min
ATTEMPT_CAP = 10_000_000


class ScriptEnd(Exception):
    pass


# How often each branch was taken over all cases; every one must be.
HITS = {}


def hit(branch):
    HITS[branch] = HITS.get(branch, 0) + 1


# --- the library's special functions ------------------------------------------

def sf_exp(x):
    if x > 709.78271289339:
        raise OverflowError("sf_exp overflow")
    if x < -708.3964185:
        return 0.0
    if abs(x) < 2.710505e-20:
        return 1.0
    n = int(abs(x) * 1.4426950408889634 + 0.5)
    if x < 0:
        n = -n
    r = x + n * -0.6931471805599453
    z = r * r
    p = r * (0.25 + z * (0.006943600015117929 + z * 1.6520330026827912e-05))
    q = 0.5 + z * (0.05555386669690012 + z * 0.0004958628849054413)
    half_er = 0.5 + p / (q - p)
    if n >= 1024 and not half_er < 0.5:
        raise OverflowError("sf_exp overflow")
    if -1021 <= n <= 1023:
        return (2.0 * half_er) * math.ldexp(1.0, n)
    return math.ldexp(half_er, n + 1)


def sf_log1p(x):
    if abs(x) > 0.03125:
        return math.log(x + 1.0)
    s = x / (0.5 * x + 1.0)
    s2 = s * s
    return s + s2 * s * (0.08333333333333427 - 0.0023812878804825234 * s2) / (1.0 - 0.178575454351365 * s2)


class Stream:
    """The uniforms of one case, the normal spare, and how far the powers are
    moved for the tolerance runs."""

    def __init__(self, uniforms, pow_shift=0):
        self.us = uniforms
        self.pos = 0
        self.has_spare = False
        self.spare = 0.0
        self.pow_shift = pow_shift
        self.used_pow = False

    def u(self):
        if self.pos >= len(self.us):
            raise ScriptEnd()
        v = self.us[self.pos]
        self.pos += 1
        return v

    def power(self, x, e):
        """The library's clamped power of x >= 0 with e > 0 or non-integral.
        Only the fdlibm core (non-integral exponents up to 2^31) is not
        transcribed: math.pow stands in, moved by pow_shift ulps."""
        if x == 0.0:
            return 0.0
        if x == 1.0:
            return 1.0
        # sf_pow_checked's overflow test, with its inflation.
        if abs(e) < 1.3407807929943e154:
            if 1.0000000000000007 * e * math.log(x) >= 709.782712893384:
                return DBL_MAX
        elif (x > 1.0) == (e > 0.0):
            return DBL_MAX
        if e == math.floor(e) and e <= 2147483647.0:
            return pow_by_squaring(x, int(e))  # exact, as the library does it
        self.used_pow = True
        if e > 2147483647.0:
            t = e * math.log(x)
            v = 0.0 if t < -708.3964185 else sf_exp(t)
        else:
            v = math.pow(x, e)
        for _ in range(abs(self.pow_shift)):
            v = math.nextafter(v, math.inf if self.pow_shift > 0 else 0.0)
        return v

    def power_inverse(self, x, a):
        if a < DBL_MIN:
            return 0.0 if x < 1.0 else (1.0 if x == 1.0 else DBL_MAX)
        return self.power(x, 1.0 / a)


def pow_by_squaring(a, n):
    result = 1.0
    while True:
        if n & 1:
            result = result * a
        n >>= 1
        if n == 0:
            return result
        a = a * a


def finite(x):
    return not (math.isnan(x) or math.isinf(x))


def clamped_quotient(num, den):
    mag = abs(num)
    if den < 1.0 and mag > den * DBL_MAX:
        return -DBL_MAX if num < 0 else DBL_MAX
    if mag == 0.0:
        return num
    return num / den


def clamped_product(x, y):
    if y > 1.0 and x > DBL_MAX / y:
        return DBL_MAX
    return x * y


# --- continuous variates ------------------------------------------------------

def normal(st):
    if st.has_spare:
        hit("normal: spare")
        st.has_spare = False
        return st.spare
    for _ in range(ATTEMPT_CAP):
        u1 = st.u()
        u2 = st.u()
        x1 = (u1 - 1.0) + u1
        x2 = (u2 - 1.0) + u2
        s = x1 * x1 + x2 * x2
        if s >= 1.0 or s == 0.0:
            hit("normal: centre rejected" if s == 0.0 else "normal: outside rejected")
            continue
        f = math.sqrt((math.log(s) * -2.0) / s)
        st.spare = f * x2
        st.has_spare = True
        return x1 * f
    return MISSING


def lognormal(st):
    z = normal(st)
    return MISSING if z is MISSING else sf_exp(z)


def exponential(st):
    u = st.u()
    return -math.log(u) if u > 0.0 else MISSING


def cauchy(st):
    for _ in range(ATTEMPT_CAP):
        x = st.u() - 0.5
        y = st.u() - 0.5
        if x * x + y * y > 0.25 or y == 0.0:
            hit("cauchy: axis rejected" if y == 0.0 else "cauchy: outside rejected")
            continue
        if x * x + y * y == 0.25:
            hit("cauchy: on the circle")
        return x / y
    return MISSING


def cheng_candidate(st, spread, scale):
    """The logistic candidate of Cheng's GB and BB: v = ln(U1/(1-U1)) * spread,
    x = e^v * scale, z = U2 U1^2; None for a zero uniform."""
    u1 = st.u()
    u2 = st.u()
    if not (u1 > 0.0 and u2 > 0.0):
        return None
    v = math.log(u1 / (1.0 - u1)) * spread
    return v, sf_exp(v) * scale, u2 * (u1 * u1)


def gamma_valid(a):
    return finite(a) and a >= 0.0 and a < 2.0 ** 1023


def gamma_value(st, a):
    int_part = math.floor(a) if a < 2147483647.0 else 2147483647
    frac = a - int_part
    if a > 1.0:
        inv_spread = 1.0 / math.sqrt((a - 1.0) + a)
        offset = a - 1.3862943611198906
        slope = 1.0 / inv_spread + a
        for _ in range(ATTEMPT_CAP):
            c = cheng_candidate(st, inv_spread, a)
            if c is None:
                continue
            v, x, z = c
            if (offset - x) + v * slope >= math.log(z):
                hit("gamma GB: accepted")
                return x
            hit("gamma GB: rejected")
        return MISSING
    y = 0.0
    if 0.0 < frac < DBL_MIN:
        hit("gamma small: subnormal shape")
    if frac >= DBL_MIN:
        inv_frac = 1.0 / frac
        frac_minus_one = frac - 1.0
        head = 0.5 / (0.606530659712633 * frac + 0.5)
        y = MISSING
        for _ in range(ATTEMPT_CAP):
            u1 = st.u()
            u2 = st.u()
            if u1 > head:
                u3 = st.u()
                if not u2 > 0.0:
                    continue
                yy = 0.5 - math.log(u2)
                q = st.power(yy + yy, frac_minus_one)
            else:
                u3 = st.u()
                yy = st.power(u2, inv_frac) * 0.5
                q = sf_exp(-yy)
            piece = "tail" if u1 > head else "head"
            if q >= u3:
                hit("gamma small: %s accepted" % piece)
                y = yy
                break
            hit("gamma small: %s rejected" % piece)
        if y is MISSING:
            return MISSING
    prod = 1.0
    for _ in range(int_part):
        prod *= st.u()
    if not prod > 0.0:
        return MISSING
    return y - math.log(prod)


def gamma(st, a):
    return gamma_value(st, a) if gamma_valid(a) else MISSING


def erlang(st, n):
    return 0.0 if n <= 0 else gamma_value(st, float(n))


def chi_square(st, df):
    if not (finite(df) and df > 0.0):
        return MISSING
    g = gamma_value(st, df * 0.5)
    return MISSING if g is MISSING else g + g


def student_t(st, df):
    if not (finite(df) and df >= 0.1):
        return MISSING
    z = normal(st)
    if z is MISSING:
        return MISSING
    g = gamma_value(st, 0.5 * df)
    if g is MISSING:
        return MISSING
    return clamped_quotient(z, math.sqrt((g + g) / df))


def triangular(st, c):
    if not (finite(c) and 0.0 <= c <= 1.0):
        return MISSING
    u = st.u()
    if u <= c:
        hit("triangular: left")
        return math.sqrt(u * c)
    hit("triangular: right")
    return 1.0 - math.sqrt((1.0 - c) - u * (1.0 - c))


def weibull(st, a, b):
    if not (finite(a) and a > 0.0 and finite(b) and b > 0.0):
        return MISSING
    u = st.u()
    if not u > 0.0:
        return MISSING
    return clamped_product(st.power_inverse(-math.log(u), a), b)


def beta_valid(a, b):
    if not (finite(a) and a >= DBL_MIN and finite(b) and b >= DBL_MIN):
        return False
    mn, mx = min(a, b), max(a, b)
    if mn > 1.0:
        return mx <= (0.5 * DBL_MAX) / mn
    if mn < 1.0 and mx > 1.0:
        return mx <= mn * 2.0 ** 1012
    return True


LN4_SHORT = 1.38629436


def beta_switching(st, a, b):
    r = math.sqrt((((1.0 - b) * b) / a) / (1.0 - a))
    t = 1.0 / (r + 1.0)
    p = (b * t) / ((1.0 - t) * a + b * t)
    if not t < 1.0:
        return MISSING
    for _ in range(ATTEMPT_CAP):
        u1 = st.u()
        u2 = st.u()
        if not u2 > 0.0:
            continue
        e = -math.log(u2)
        if p >= u1:
            x = t * st.power_inverse(u1 / p, a)
            st.odds = (x, 1.0 - x, 0.0)
            if e >= ((t - x) * (1.0 - b)) / (1.0 - t):
                hit("beta switching: left, quick")
                return x
            if e >= (1.0 - b) * math.log((1.0 - x) / (1.0 - t)):
                hit("beta switching: left, logarithm")
                return x
            hit("beta switching: left, rejected")
        else:
            rest = (1.0 - t) * st.power_inverse((1.0 - u1) / (1.0 - p), b)
            x = 1.0 - rest
            st.odds = (x, rest, 0.0)
            if e >= (x / t - 1.0) * (1.0 - a):
                hit("beta switching: right, quick")
                return x
            if e >= (1.0 - a) * math.log(x / t):
                hit("beta switching: right, logarithm")
                return x
            hit("beta switching: right, rejected")
    return MISSING


def beta_bb(st, a, b):
    mn, mx = min(a, b), max(a, b)
    alpha = mx + mn
    beta = math.sqrt((alpha - 2.0) / ((mx * 2.0) * mn - alpha))
    gam = 1.0 / beta + mn
    for _ in range(ATTEMPT_CAP):
        c = cheng_candidate(st, beta, mn)
        if c is None:
            continue
        v, w, z = c
        r = v * gam - LN4_SHORT
        s = (r - w) + mn
        accept = 2.60943791 + s > 5.0 * z
        if accept:
            hit("beta BB: quick")
        else:
            if 2.60943791 + s == 5.0 * z:
                hit("beta BB: quick test tie")
            lz = math.log(z)
            if s >= lz:
                hit("beta BB: first logarithm")
                accept = True
            else:
                accept = not (r + alpha * math.log(alpha / (w + mx)) < lz)
                hit("beta BB: second logarithm " + ("accepted" if accept else "rejected"))
        if accept:
            if a == mn:
                st.odds = (w, mx, 0.0)
                return w / (mx + w)
            st.odds = (mx, w, 0.0)
            return mx / (w + mx)
    return MISSING


def bc_w(v, mx, guard):
    if v > guard or v > 709.7827128933:
        return DBL_MAX
    return clamped_product(sf_exp(v), mx)


def beta_bc(st, a, b):
    mn, mx = min(a, b), max(a, b)
    alpha = mn + mx
    beta = 1.0 / mn
    delta = (1.0 - mn) + mx
    k1 = (delta * (0.0416666667 * mn + 0.0138888889)) / (beta * mx - 0.777777778)
    k2 = (0.25 / delta + 0.5) * mn + 0.25
    guard = 709.782712893384 - math.log(mx)
    for _ in range(ATTEMPT_CAP):
        u1 = st.u()
        u2 = st.u()
        if not (u1 > 0.0 and u2 > 0.0):
            continue
        final = True
        if u1 < 0.5:
            y = u1 * u2
            z = u1 * y
            if (u2 * 0.25 + z) - y >= k1:
                hit("beta BC: k1 rejected")
                continue
        else:
            z = (u1 * u1) * u2
            if z <= 0.25:
                hit("beta BC: delivered at once")
                final = False
            elif z >= k2:
                hit("beta BC: k2 rejected")
                continue
        v = math.log(u1 / (1.0 - u1)) * beta
        w = bc_w(v, mx, guard)
        if w == DBL_MAX:
            hit("beta BC: beyond the guard")
        if final:
            q = alpha / (mn + w)
            if w == DBL_MAX:
                q += 2.225073858507202e-308
            if not ((v + math.log(q)) * alpha - LN4_SHORT >= math.log(z)):
                hit("beta BC: final test rejected")
                continue
            hit("beta BC: final test accepted")
        if a == mx:
            if w == DBL_MAX:
                st.odds = (mx, mn, v)
                return 1.0
            st.odds = (w, mn, 0.0)
            return w / (mn + w)
        if w == DBL_MAX:
            st.odds = (0.0, 1.0, 0.0)
            return 0.0
        st.odds = (mn, w, 0.0)
        return mn / (mn + w)
    return MISSING


def beta_value(st, a, b):
    if a < 1.0 and b < 1.0:
        return beta_switching(st, a, b)
    mn, mx = min(a, b), max(a, b)
    if mn > 1.0:
        return beta_bb(st, a, b)
    if mn < 1.0 and mx > 1.0:
        return beta_bc(st, a, b)
    u = st.u()
    if a == 1.0 and b == 1.0:
        hit("beta power: uniform")
        st.odds = (u, 1.0 - u, 0.0)
        return u
    if b == 1.0:
        hit("beta power: b = 1")
        x = st.power(u, 1.0 / a)
        # 1 - x of a power that rounded to 1 is -ln(u)/a to working precision.
        rest = clamped_product(-math.log(u), 1.0 / a) if x == 1.0 and u > 0.0 else 1.0 - x
        st.odds = (x, rest, 0.0)
        return x
    hit("beta power: a = 1")
    rest = st.power(u, 1.0 / b)
    st.odds = (1.0 - rest, rest, 0.0)
    return 1.0 - rest


def beta(st, a, b):
    return beta_value(st, a, b) if beta_valid(a, b) else MISSING


def fisher_f(st, df1, df2):
    if not (finite(df1) and df1 > 0.0 and finite(df2) and df2 > 0.0 and beta_valid(0.5 * df1, 0.5 * df2)):
        return MISSING
    x = beta_value(st, 0.5 * df1, 0.5 * df2)
    if x is MISSING:
        return MISSING
    if 1.0 - x >= 2.0 ** -26:
        f = clamped_quotient(clamped_quotient(df2 * x, df1), 1.0 - x)
        if f != DBL_MAX:
            return f
    # (df2 X / df1) / (1 - X) beyond the largest double, or X within 2^-26 of
    # 1: the odds X / (1 - X) as the beta branch formed them.
    hit("F: from the odds of the beta branch")
    num, den, e = st.odds
    f = clamped_quotient(clamped_product(num, df2 / df1), den)
    if e == 0.0:
        return f
    if e > 709.7827128933:
        hit("F: odds beyond the largest double")
        return DBL_MAX
    hit("F: odds with BC's exponent")
    return clamped_product(f, sf_exp(e))


# --- discrete variates --------------------------------------------------------

UNDERFLOW = 2.2250738585072018e-307
CUM_LIMIT = 0.9999999999999999
TERM_FLOOR = 1.110223024625157e-16
TWO_PI = 6.283185307179586


def bernoulli(st, p):
    if not (finite(p) and 0.0 <= p <= 1.0):
        return MISSING
    hit("bernoulli")
    return 1.0 if st.u() <= p else 0.0


def binomial(st, n, p):
    if n < 0 or not (finite(p) and 0.0 <= p <= 1.0):
        return MISSING
    nd = float(n)
    if nd > 300.0 and p * nd > 5.0 and nd * (1.0 - p) > 5.0:
        mean = p * nd
        sd = math.sqrt((1.0 - p) * mean)
        for _ in range(ATTEMPT_CAP):
            u1 = st.u()
            u2 = st.u()
            if not u1 > 0.0:
                continue
            c = math.cos(u2 * TWO_PI)
            x = (0.5 + mean) + (math.sqrt(math.log(u1) * -2.0) * c) * sd
            k = math.trunc(x) if abs(x) < 2.0 ** 31 else -2 ** 31
            if 0 <= k <= n:
                hit("binomial normal: accepted")
                return float(k)
            hit("binomial normal: out of range")
        return MISSING
    if p <= 0.5:
        q = p
        f0 = sf_exp(math.log(1.0 - p) * nd)
    else:
        q = 1.0 - p
        f0 = sf_exp(math.log(p) * nd)
    ratio = q / (1.0 - q)
    scaled_ratio = float(n + 1) * ratio
    if f0 < UNDERFLOW:
        # Not reachable with 0 <= p <= 1: the inversion branch keeps
        # (1 - q)^n above e^-5 for n > 300 and above 2^-300 below.
        return MISSING
    u = st.u()
    x, cum = cumulative_search(u, f0, lambda x: scaled_ratio / x - ratio, UNDERFLOW)
    hit("binomial inversion: %s" % ("found" if cum >= u else "stopped"))
    if x > n:
        # The rounded probabilities summed to less than u; the search ran past
        # n (where the recurrence's term becomes 0). The count is at most n.
        hit("binomial inversion: past n")
        x = n
    hit("binomial inversion: " + ("upper tail" if p > 0.5 else "lower tail"))
    return float(n - x) if p > 0.5 else float(x)


def cumulative_search(u, start, factor, floor):
    """The first count x whose cumulative probability reaches u, each term the
    one before times factor(x), stopping early at the cumulative limit or a
    term below floor; returns x and the sum."""
    x = 0
    term = start
    cum = start
    while not cum >= u and not cum > CUM_LIMIT and not term < floor:
        x += 1
        term = term * factor(x)
        cum = cum + term
    return x, cum


def poisson_search_from_zero(st, rho, e):
    k, _ = cumulative_search(st.u(), e, lambda k: rho / k, TERM_FLOOR)
    return float(k)


def poisson_valid(lam):
    return finite(lam) and lam >= 0.0 and lam < 2.0 ** 1013


def poisson_value(st, lam):
    if lam >= 85.0:
        u1 = st.u()
        u2 = st.u()
        if not u1 > 0.0:
            return MISSING
        c = math.cos(u2 * TWO_PI)
        x = (0.5 + lam) + math.sqrt((-2.0 * lam) * math.log(u1)) * c
        k = math.floor(x)
        hit("poisson normal: " + ("clipped at 0" if k < 0 else "value"))
        return float(max(0, k))
    m = float(math.floor(lam))
    exp_frac = sf_exp(m - lam)
    exp_neg_mean = sf_exp(-lam)
    if not (lam >= 8.0 or m == lam):
        hit("poisson: from zero")
        return poisson_search_from_zero(st, lam, exp_neg_mean)
    pmf = sf_exp(-m)
    cdf = pmf
    for j in range(1, int(m) + 1):
        pmf = pmf * (m / j)
        cdf = cdf + pmf
    u = st.u()
    f = pmf
    F = cdf
    j = m
    if F >= u:
        while True:
            if j == 0.0:
                hit("poisson mode: down to 0")
                break
            F = F - f
            if u > F:
                hit("poisson mode: down")
                break
            f = f * (j / m)
            j = j - 1.0
    else:
        hit("poisson mode: up")
        while True:
            j = j + 1.0
            f = f * (m / j)
            F = F + f
            if F >= u or F >= CUM_LIMIT or f <= TERM_FLOOR:
                break
    if m == lam:
        return j
    hit("poisson mode: fraction added")
    return j + poisson_search_from_zero(st, lam - m, exp_frac)


def poisson(st, lam):
    return poisson_value(st, lam) if poisson_valid(lam) else MISSING


def geometric(st, p):
    if not (finite(p) and 0.0 < p <= 1.0):
        return MISSING
    if p == 1.0:
        hit("geometric: p = 1")
        return 1.0
    if p < 0.001:
        hit("geometric: logarithm")
        u = st.u()
        if not u > 0.0:
            return MISSING
        return float(math.ceil(clamped_quotient(-math.log(u), -sf_log1p(-p))))
    hit("geometric: counting")
    for k in range(ATTEMPT_CAP):
        if st.u() <= p:
            return float(k + 1)
    return MISSING


def hypergeometric(st, total, succ, n):
    if total <= 0 or succ > total or n > total:
        return MISSING
    x = 0.0
    r = float(succ)
    m = float(total)
    i = 1
    while i <= n and x <= succ:
        if r / m >= st.u():
            hit("hypergeometric: success")
            x += 1.0
            r -= 1.0
        else:
            hit("hypergeometric: failure")
        m -= 1.0
        i += 1
    return x


def negative_binomial(st, p, k):
    if not (finite(p) and 0.0 < p <= 1.0 and gamma_valid(k) and k > 0.0):
        return MISSING
    if p == 1.0:
        hit("negative binomial: p = 1")
        return 0.0
    hit("negative binomial: mixture")
    g = gamma_value(st, k)
    if g is MISSING:
        return MISSING
    mean = clamped_quotient((1.0 - p) * g, p)
    if not mean < 2.0 ** 1013:
        return MISSING
    return poisson_value(st, mean)


def table(st, k, probs):
    # Nothing checked but a missing table with entries to read; the search
    # reads entries as it reaches them, in IEEE arithmetic (Python's float
    # addition overflows to an infinity), and a NaN in the sum has no
    # category.
    if k > 0 and not probs:
        return MISSING
    u = st.u()
    i = 1
    total = 0.0
    while i <= k:
        total = total + probs[i - 1]
        if math.isnan(total):
            hit("table: NaN reached")
            return MISSING
        if total >= u:
            break
        i += 1
    hit("table: " + ("k <= 0" if k <= 0 else "beyond the table" if i == k + 1 else "found"))
    return float(i)


def uniform(st):
    return st.u()


METHODS = {
    "normal": normal, "lognormal": lognormal, "exponential": exponential, "cauchy": cauchy,
    "gamma": gamma, "erlang": erlang, "chi_square": chi_square, "student_t": student_t,
    "beta": beta, "fisher_f": fisher_f, "triangular": triangular, "weibull": weibull,
    "uniform": uniform,
    "bernoulli": bernoulli, "binomial": binomial, "poisson": poisson, "geometric": geometric,
    "hypergeometric": hypergeometric, "negative_binomial": negative_binomial, "table": table,
}


# --- cases --------------------------------------------------------------------

def fmt_arg(x):
    if isinstance(x, int):
        return "i:%d" % x
    if isinstance(x, (list, tuple)):
        return "t:" + ",".join(float(v).hex() for v in x)
    return float(x).hex()


def run_calls(uniforms, calls, pow_shift):
    st = Stream(uniforms, pow_shift)
    out = []
    for method, args in calls:
        st.used_pow = False
        v = METHODS[method](st, *args)
        out.append((v, st.pos, st.used_pow))
    return out


def evaluate(name, uniforms, calls, strict=True):
    """The record of one case; None when the script ran out or the powers'
    last bits decide a branch (only allowed for random cases)."""
    try:
        base = run_calls(uniforms, calls, 0)
        moved = [run_calls(uniforms, calls, s) for s in (2, -2)]
    except ScriptEnd:
        if strict:
            raise
        return None
    lines = ["case %s" % name, "uniforms %d %s" % (len(uniforms), " ".join(u.hex() for u in uniforms))]
    for k, ((method, args), (v, used, powed)) in enumerate(zip(calls, base)):
        tol = 0.0
        for m in moved:
            mv, mused, _ = m[k]
            if mused != used or (mv is MISSING) != (v is MISSING):
                if strict:
                    raise RuntimeError("case %s depends on the last bits of a power" % name)
                return None
            if v is not MISSING:
                tol = max(tol, abs(mv - v))
        if powed and v is not MISSING:
            # Two ulps of the result beyond what the moved powers showed.
            tol = 2.0 * tol + 2.0 * math.ulp(v) + 1e-300
        expected = "missing" if v is MISSING else float(v).hex()
        lines.append("call %s %s = %s %d %s" % (method, " ".join(fmt_arg(a) for a in args) or "-", expected,
                                                used, float(tol).hex()))
    lines.append("end")
    return "\n".join(lines)


CASES = []


def case(name, uniforms, calls):
    CASES.append(evaluate(name, [float(u) for u in uniforms], calls))


def random_cases(name, calls_of, n, gen, length=400, u32=False):
    """n cases of random uniforms (53-bit, or 32-bit words), each making the
    calls calls_of(k) on one stream."""
    made = 0
    tries = 0
    while made < n:
        tries += 1
        if u32:
            us = [(gen.getrandbits(32) or 1) * 2.0 ** -32 for _ in range(length)]
        else:
            us = [(gen.getrandbits(53) or 1) * 2.0 ** -53 for _ in range(length)]
        rec = evaluate("%s#%d" % (name, made), us, calls_of(made), strict=False)
        if rec is not None:
            CASES.append(rec)
            made += 1
        if tries > 50 * n:
            raise RuntimeError("no usable random case for " + name)


def find_circle_point():
    """Uniforms u1, u2 whose point lies on the Cauchy circle exactly."""
    gen = random.Random(7)
    for _ in range(2_000_000):
        x = gen.getrandbits(20) * 2.0 ** -21  # few bits: x + 0.5 exact
        y = math.sqrt(0.25 - x * x)
        y = round(y * 2.0 ** 30) * 2.0 ** -30
        if y == 0.0:
            continue
        if x * x + y * y == 0.25:
            return x + 0.5, y + 0.5
    raise RuntimeError("no point on the circle")


def find_bb_tie():
    """Beta parameters and uniforms for which BB's quick test meets
    2.60943791 + s = 5z exactly, so the candidate goes on to the logarithmic
    test. (That test then accepts: the quick test is tangent to it, so which
    way the tie goes changes no value, only the work done.)"""
    gen = random.Random(11)
    for a, b in ((1.5, 2.5), (2.0, 3.0), (3.0, 1.2), (5.0, 5.0), (1.1, 40.0), (30.0, 2.0)):
        mn, mx = min(a, b), max(a, b)
        alpha = mx + mn
        beta_ = math.sqrt((alpha - 2.0) / ((mx * 2.0) * mn - alpha))
        gam = 1.0 / beta_ + mn
        for _ in range(200000):
            u1 = gen.getrandbits(53) * 2.0 ** -53
            if u1 <= 0.0:
                continue
            v = math.log(u1 / (1.0 - u1)) * beta_
            w = sf_exp(v) * mn
            r = v * gam - LN4_SHORT
            s = (r - w) + mn
            target = 2.60943791 + s
            u2 = target / 5.0 / (u1 * u1)
            if not 0.0 < u2 < 1.0:
                continue
            for k in range(-3, 4):
                c = u2
                for _ in range(abs(k)):
                    c = math.nextafter(c, 2.0 if k > 0 else 0.0)
                z = c * (u1 * u1)
                if 5.0 * z == target:
                    return a, b, u1, c
    raise RuntimeError("no tie found")


def continuous_cases():
    gen = random.Random(20250611)
    # The normal spare: two normals from one pair, the spare crossing to the
    # lognormal and t methods; the centre and points outside are rejected.
    case("normal spare", [0.9, 0.95, 0.3, 0.6, 0.7, 0.2, 0.1, 0.45, 0.8, 0.35, 0.65, 0.5],
         [("normal", ()), ("normal", ()), ("normal", ()), ("lognormal", ()), ("student_t", (5.0,))])
    case("polar centre rejected", [0.5, 0.5, 0.25, 0.875], [("normal", ()), ("normal", ())])
    case("polar outside rejected", [0.999, 0.001, 0.0, 0.0, 0.3, 0.4], [("normal", ())])
    x, y = find_circle_point()
    case("cauchy on the circle", [x, y], [("cauchy", ())])
    case("cauchy axis and outside rejected", [0.25, 0.5, 0.99, 0.98, 0.6, 0.3], [("cauchy", ())])
    case("exponential", [0.5, 2.0 ** -53, 1.0 - 2.0 ** -53, 2.0 ** -64],
         [("exponential", ())] * 4)
    # Gamma: shape 1 is -ln U, 0 and subnormal shapes draw nothing; Erlang
    # shares the cache; chi-square of 2s hits the cache of gamma s.
    case("gamma one and zero", [0.3, 0.7, 0.2], [("gamma", (1.0,)), ("gamma", (0.0,)), ("gamma", (5e-324,)),
                                                 ("erlang", (1,)), ("erlang", (0,)), ("erlang", (-4,)),
                                                 ("gamma", (-0.5,)), ("gamma", (math.nan,)), ("exponential", ())])
    case("gamma rejected shapes draw nothing", [0.3],
         [("gamma", (math.inf,)), ("gamma", (2.0 ** 1023,)), ("chi_square", (0.0,)), ("chi_square", (-1.0,)),
          ("student_t", (0.09,)), ("student_t", (math.nan,)), ("uniform", ())])
    # Head and tail pieces of a shape below 1: u1 <= head probability picks the head.
    case("gamma small head and tail", [0.2, 0.3, 0.1, 0.99, 0.4, 0.2, 0.95, 0.5, 0.99, 0.3, 0.6, 0.5],
         [("gamma", (0.5,)), ("gamma", (0.5,)), ("gamma", (0.3,))])
    case("gamma tail rejected", [0.99, 0.01, 0.999, 0.99, 0.3, 0.1], [("gamma", (0.7,))])
    case("gamma head rejected", [0.1, 0.9, 0.99, 0.1, 0.2, 0.1], [("gamma", (0.7,))])
    case("t first draw", [0.3, 0.6] + [0.4, 0.7, 0.2, 0.5, 0.9, 0.1, 0.3, 0.2] * 4, [("student_t", (0.1,))])
    # Beta: the power branch and the rejected pairs.
    case("beta powers", [0.3, 0.3, 0.3, 0.64], [("beta", (1.0, 1.0)), ("beta", (2.0, 1.0)), ("beta", (1.0, 2.0)),
                                               ("beta", (0.0, 2.0)), ("beta", (2.0, 0.0)), ("beta", (-1.0, 0.5)),
                                               ("beta", (1e-310, 1.0)), ("beta", (math.nan, 2.0)),
                                               ("beta", (2.0, math.inf)), ("beta", (1e200, 1e200)),
                                               ("beta", (1e-10, 1e300)), ("beta", (1.0, 2.0))])
    # BC beyond its guard: exactly 0 for (0.01, 2), exactly 1 for (2, 0.01),
    # and F of a beta of 1 gives the largest double.
    case("beta BC guard", [0.9995, 0.2, 0.9995, 0.2, 0.9995, 0.25, 0.99925, 0.1],
         [("beta", (0.01, 2.0)), ("beta", (2.0, 0.01)), ("fisher_f", (4.0, 0.02)), ("fisher_f", (0.02, 4.0))])
    # F where X rounds to 1 or BC's w passes its guard: the value from the
    # odds the beta branch formed. F(60, 0.01) in BC is e^v: finite beyond the
    # guard up to v = 709.78, the largest double past it, and finite where X
    # rounded to 1 below the guard; then switching, a = 1 and b = 1 with X
    # rounded to 1.
    case("F from the odds", [0.9718, 0.2, 0.9725, 0.2, 0.8, 0.2, 0.0424, 0.5, 0.5, 0.5, 0.3],
         [("fisher_f", (60.0, 0.01)), ("fisher_f", (60.0, 0.01)), ("fisher_f", (60.0, 0.01)),
          ("fisher_f", (1.0, 0.001)), ("fisher_f", (2.0, 0.01)), ("fisher_f", (1e18, 2.0)), ("uniform", ())])
    a, b, u1, u2 = find_bb_tie()
    case("beta BB tie", [u1, u2, 0.5, 0.5], [("beta", (a, b))])
    case("fisher rejected", [0.3], [("fisher_f", (0.0, 1.0)), ("fisher_f", (1.0, -1.0)),
                                     ("fisher_f", (math.nan, 1.0)), ("fisher_f", (1.0, math.inf)),
                                     ("uniform", ())])
    case("triangular", [0.3, 0.3, 0.3, 0.7],
         [("triangular", (0.0,)), ("triangular", (1.0,)), ("triangular", (0.5,)), ("triangular", (0.5,)),
          ("triangular", (1.5,)), ("triangular", (-0.1,)), ("triangular", (math.nan,))])
    case("weibull", [0.3, 0.3, 0.01, 0.7, 0.99],
         [("weibull", (1.0, 1.0)), ("exponential", ()), ("weibull", (1e-3, 2.0)), ("weibull", (2.5, 3.0)),
          ("weibull", (5e-324, 1.0)), ("weibull", (0.0, 1.0)), ("weibull", (1.0, -2.0))])
    # Random uniforms through every method and branch, several calls per
    # stream so that caches are hit and the spare crosses methods.
    shapes = [0.05, 0.3, 0.5, 0.999, 1.0, 1.0000001, 1.5, 2.0, 3.7, 10.0, 100.0, 1000.0, 1e6, 1e12]
    for s in shapes:
        random_cases("gamma %r" % s, lambda k, s=s: [("gamma", (s,))] * 6, 3, gen)
    for n in (1, 2, 3, 7, 50):
        random_cases("erlang %d" % n, lambda k, n=n: [("erlang", (n,)), ("gamma", (float(n),)),
                                                      ("erlang", (n,))], 2, gen)
    for df in (0.1, 0.5, 1.0, 2.0, 3.0, 9.0, 40.0):
        random_cases("chi-square %r" % df, lambda k, df=df: [("chi_square", (df,)), ("gamma", (df / 2,)),
                                                             ("chi_square", (df,))] * 2, 2, gen)
        random_cases("t %r" % df, lambda k, df=df: [("student_t", (df,)), ("normal", ()), ("student_t", (df,)),
                                                    ("student_t", (df,))], 2, gen)
    random_cases("normal family", lambda k: [("normal", ()), ("lognormal", ()), ("lognormal", ()),
                                             ("normal", ()), ("normal", ())] * 3, 4, gen)
    random_cases("normal 32-bit", lambda k: [("normal", ())] * 9, 2, gen, u32=True)
    random_cases("cauchy and exponential", lambda k: [("cauchy", ()), ("exponential", ())] * 6, 3, gen)
    pairs = [(0.5, 0.5), (0.2, 0.9), (0.9, 0.05), (0.01, 0.02), (0.3, 0.999),  # switching
             (2.0, 3.0), (1.5, 1.5), (1.01, 50.0), (40.0, 1.2), (500.0, 700.0),  # BB
             (0.3, 4.0), (4.0, 0.3), (0.01, 2.0), (0.9, 1.1), (0.5, 1e6), (1e-4, 30.0),  # BC
             (1.0, 1.0), (3.0, 1.0), (1.0, 0.4)]  # power
    for a, b in pairs:
        random_cases("beta %r %r" % (a, b), lambda k, a=a, b=b: [("beta", (a, b))] * 5, 3, gen)
    for d1, d2 in ((1.0, 1.0), (4.0, 6.0), (10.0, 0.01), (3.0, 0.1), (0.5, 30.0), (20.0, 20.0), (2.0, 2.0)):
        random_cases("F %r %r" % (d1, d2), lambda k, d1=d1, d2=d2: [("fisher_f", (d1, d2)), ("beta", (d1 / 2, d2 / 2)),
                                                                    ("fisher_f", (d1, d2))] * 2, 3, gen)
    random_cases("mixed caches", lambda k: [("beta", (2.0, 3.0)), ("fisher_f", (4.0, 6.0)), ("gamma", (2.5,)),
                                            ("chi_square", (5.0,)), ("student_t", (5.0,)), ("erlang", (3,)),
                                            ("gamma", (0.4,)), ("beta", (0.5, 0.5)), ("beta", (0.3, 4.0))] * 2,
                 4, gen, length=1200)
    for c in (0.0, 0.25, 0.5, 1.0):
        random_cases("triangular %r" % c, lambda k, c=c: [("triangular", (c,))] * 5, 1, gen)
    for a, b in ((0.5, 1.0), (1.0, 1.0), (2.0, 0.5), (7.0, 3.0), (0.01, 1.0)):
        random_cases("weibull %r %r" % (a, b), lambda k, a=a, b=b: [("weibull", (a, b))] * 5, 2, gen)


BRANCHES = [
    "normal: spare", "normal: centre rejected", "normal: outside rejected",
    "cauchy: axis rejected", "cauchy: outside rejected", "cauchy: on the circle",
    "gamma GB: accepted", "gamma GB: rejected", "gamma small: subnormal shape",
    "gamma small: head accepted", "gamma small: head rejected",
    "gamma small: tail accepted", "gamma small: tail rejected",
    "beta switching: left, quick", "beta switching: left, logarithm", "beta switching: left, rejected",
    "beta switching: right, quick", "beta switching: right, logarithm", "beta switching: right, rejected",
    "beta BB: quick", "beta BB: quick test tie", "beta BB: first logarithm",
    "beta BB: second logarithm accepted", "beta BB: second logarithm rejected",
    "beta BC: k1 rejected", "beta BC: delivered at once", "beta BC: k2 rejected", "beta BC: beyond the guard",
    "beta BC: final test rejected", "beta BC: final test accepted",
    "beta power: uniform", "beta power: b = 1", "beta power: a = 1", "F: from the odds of the beta branch",
    "F: odds beyond the largest double", "F: odds with BC's exponent",
    "triangular: left", "triangular: right",
    "bernoulli", "binomial normal: accepted", "binomial normal: out of range",
    "binomial inversion: found", "binomial inversion: stopped", "binomial inversion: past n",
    "binomial inversion: lower tail", "binomial inversion: upper tail",
    "poisson normal: value", "poisson normal: clipped at 0", "poisson: from zero",
    "poisson mode: down", "poisson mode: down to 0", "poisson mode: up", "poisson mode: fraction added",
    "geometric: p = 1", "geometric: logarithm", "geometric: counting",
    "hypergeometric: success", "hypergeometric: failure",
    "negative binomial: p = 1", "negative binomial: mixture",
    "table: found", "table: beyond the table", "table: k <= 0", "table: NaN reached",
]


def discrete_cases():
    gen = random.Random(20250612)
    case("bernoulli", [0.3, 0.3, 0.7, 0.7, 0.5],
         [("bernoulli", (0.0,)), ("bernoulli", (1.0,)), ("bernoulli", (0.7,)), ("bernoulli", (0.69,)),
          ("bernoulli", (-0.1,)), ("bernoulli", (1.1,)), ("bernoulli", (math.nan,)), ("bernoulli", (0.5,))])
    # Branch choice: 300 by inversion, 301 by the approximation, (1000, 0.005)
    # by inversion since n p = 5 is not above 5; p = 0 and 1 from one uniform.
    case("binomial branches", [0.4, 0.4, 0.6, 0.4, 0.4, 0.9, 0.9],
         [("binomial", (300, 0.5)), ("binomial", (301, 0.5)), ("binomial", (1000, 0.005)),
          ("binomial", (50, 0.0)), ("binomial", (50, 1.0))])
    case("binomial rejected", [0.5], [("binomial", (10, math.nan)), ("binomial", (10, -0.1)), ("binomial", (10, 1.5)),
                                      ("binomial", (-1, 0.5)), ("binomial", (10, math.inf)), ("uniform", ())])
    # The approximation redraws candidates outside 0 ... n: a tiny U1 with
    # cos = -1 lies below 0.
    case("binomial normal out of range", [2.0 ** -64, 0.5, 0.3, 0.2, 2.0 ** -64, 1.0 - 2.0 ** -53, 0.6, 0.9],
         [("binomial", (400, 0.05)), ("binomial", (400, 0.95))])
    # A uniform above the rounded sum of all probabilities: the search stops
    # past n, and the count stays n (or 0 from the upper tail).
    case("binomial search past n", [1.0 - 2.0 ** -53] * 3,
         [("binomial", (2, 0.37)), ("binomial", (5, 0.9)), ("binomial", (5, 0.3))])
    # n = 2^31 - 1: n + 1 formed without overflow.
    case("binomial largest n", [0.1, 0.5, 0.9, 0.999, 0.99999],
         [("binomial", (2147483647, 1e-9))] * 3 + [("binomial", (2147483647, 1.0 - 1e-9))] * 2)
    case("poisson branches", [0.3, 0.7, 0.4, 0.6, 0.2, 0.5, 0.9, 0.1, 0.5, 0.95, 0.5],
         [("poisson", (85.0,)), ("poisson", (84.99,)), ("poisson", (8.0,)), ("poisson", (3.0,)),
          ("poisson", (7.5,)), ("poisson", (0.0,)), ("poisson", (3.0,))])
    case("poisson normal clipped", [2.0 ** -64, 0.5], [("poisson", (85.0,))])
    case("poisson rejected", [0.5], [("poisson", (math.nan,)), ("poisson", (-1.0,)), ("poisson", (math.inf,)),
                                     ("poisson", (2.0 ** 1013,)), ("uniform", ())])
    case("geometric switch", [0.9, 0.5, 0.0005, 0.002, 0.3],
         [("geometric", (1.0,)), ("geometric", (0.001,)), ("geometric", (0.000999,)), ("geometric", (5e-324,)),
          ("geometric", (0.0,)), ("geometric", (math.nan,)), ("geometric", (1.5,))])
    case("hypergeometric", [0.3, 0.9, 0.5, 0.1, 0.6, 0.3, 0.9, 0.5, 0.1, 0.6],
         [("hypergeometric", (10, 10, 5)), ("hypergeometric", (10, 0, 5)), ("hypergeometric", (10, 11, 5)),
          ("hypergeometric", (0, 0, 0)), ("hypergeometric", (10, 3, 0)), ("hypergeometric", (10, 3, 11)),
          ("hypergeometric", (10, -2, 3))])
    case("negative binomial", [0.5] * 3 + [0.25, 0.75, 0.6, 0.3, 0.8] * 6,
         [("negative_binomial", (1.0, 2.0)), ("negative_binomial", (0.0, 2.0)), ("negative_binomial", (0.5, 0.0)),
          ("negative_binomial", (math.nan, 1.0)), ("negative_binomial", (0.5, math.inf)),
          ("negative_binomial", (0.4, 3.0)), ("negative_binomial", (0.4, 3.0))])
    case("table", [0.95, 0.2, 0.21, 0.5, 0.9, 0.3, 0.95, 0.7, 0.6, 0.4, 0.8],
         [("table", (3, [0.2, 0.3, 0.4])), ("table", (3, [0.2, 0.3, 0.4])), ("table", (3, [0.2, 0.3, 0.4])),
          ("table", (3, [0.2, 0.3, 0.4])), ("table", (3, [0.2, 0.3, 0.4])), ("table", (0, [])),
          ("table", (-2, [])), ("table", (2, [0.5, math.nan])), ("table", (2, [1e308, 1e308])),
          ("table", (1, [math.inf])), ("table", (2, [-0.5, 2.0]))])
    # Entries are read only as the search reaches them: a NaN or an infinity
    # beyond the category does not matter; a largest double adds without
    # overflow; a negative sum past the largest double is -infinity; a NaN
    # reached, or +infinity after -infinity, has no category; a missing table
    # with entries is refused without drawing.
    case("table entries as reached", [0.7, 0.3, 0.7, 0.4, 0.5, 0.5, 0.5, 0.9, 0.5, 0.2],
         [("table", (2, [0.5, DBL_MAX])), ("table", (2, [0.5, math.nan])), ("table", (2, [0.5, math.nan])),
          ("table", (3, [0.2, 0.3, math.nan])), ("table", (3, [-DBL_MAX, -DBL_MAX, 0.5])),
          ("table", (3, [-DBL_MAX, -DBL_MAX, math.inf])), ("table", (2, [-math.inf, 0.5])),
          ("table", (2, [DBL_MAX, -DBL_MAX])), ("table", (2, [])), ("table", (1, [math.nan])),
          ("table", (2, [-DBL_MAX, -2.0 ** 970]))])
    for n, p in ((10, 0.3), (300, 0.5), (299, 0.9), (301, 0.5), (1000, 0.005), (1000, 0.3), (5000, 0.999),
                 (1000000, 0.7), (40, 0.5), (2000, 0.001)):
        random_cases("binomial %d %r" % (n, p), lambda k, n=n, p=p: [("binomial", (n, p))] * 6, 3, gen)
    for lam in (0.0, 0.3, 3.0, 7.5, 7.999, 8.0, 12.25, 40.0, 84.99, 85.0, 300.0, 1e7):
        random_cases("poisson %r" % lam, lambda k, lam=lam: [("poisson", (lam,))] * 6, 3, gen)
    random_cases("poisson alternating", lambda k: [("poisson", (3.5,)), ("poisson", (20.5,)), ("poisson", (100.0,))] * 4,
                 3, gen)
    for p in (0.9, 0.3, 0.001, 0.000999, 1e-6):
        random_cases("geometric %r" % p, lambda k, p=p: [("geometric", (p,))] * 4, 2, gen, length=40000)
    for t in ((20, 7, 5), (50, 20, 10), (1000, 300, 40), (5, 5, 5), (30, 0, 10)):
        random_cases("hypergeometric %r" % (t,), lambda k, t=t: [("hypergeometric", t)] * 4, 2, gen)
    for p, k in ((0.4, 3.0), (0.9, 0.5), (0.2, 2.5), (0.05, 5.0), (0.5, 1.0)):
        random_cases("negative binomial %r %r" % (p, k), lambda kk, p=p, k=k: [("negative_binomial", (p, k))] * 5, 3,
                     gen, length=1000)
    random_cases("table", lambda k: [("table", (4, [0.1, 0.2, 0.3, 0.25]))] * 8, 2, gen)


def main():
    continuous_cases()
    discrete_cases()
    sys.stdout.write("# generated by tests/oracles/rng_variates.py\n")
    for rec in CASES:
        sys.stdout.write(rec + "\n")
    # Branch counts over the three runs of each case (the two moved-power
    # runs included).
    for b in BRANCHES:
        sys.stdout.write("# branch %s: %d\n" % (b, HITS.get(b, 0)))
    missing = [b for b in BRANCHES if not HITS.get(b)]
    extra = [b for b in HITS if b not in BRANCHES]
    if missing or extra:
        raise SystemExit("branches not taken: %s; unlisted: %s" % (missing, extra))


if __name__ == "__main__":
    main()
