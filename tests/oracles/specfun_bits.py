#!/usr/bin/env python3
"""Expected bits of the special functions: a second, independent writing of
each algorithm in Python (IEEE doubles, every operation rounded on its own, no
fused multiply-add), in the order of operations the algorithms prescribe. Run
by hand:

    /usr/bin/python3 tests/oracles/specfun_bits.py > tests/fixtures/specfun_bits.txt

The C++ test (tests/specfun/bits_test.cpp) evaluates the library at the same
arguments and compares every result bit for bit.

Arguments are not stored: each range line says how they are made, and both
sides make them the same way. For argument i = 0 .. count-1,
    u = frac((i + 1) * 0.6180339887498949)   (first argument)
    v = frac((i + 1) * 0.7548776662466927)   (second argument)
and a generator turns u (or v) into the argument:
    lin:LO:HI   LO + (HI - LO) * u
    log:LO:HI   the double whose bit pattern is bits(LO) + trunc(u * double(bits(HI) - bits(LO)))
                (0 < LO < HI: spread evenly over the binary exponents)
    nlog:LO:HI  minus the log: value, for negative ranges
    int:LO:HI   floor(LO + (HI - LO) * u), an integral double
Lines holding their own arguments ("list" ranges) are used where an argument
is a whole set (normal mixtures) or a few chosen edge cases.

File format: "@ function range generator... count" opens a range; each
following line holds the outputs of one argument: doubles as 16 hexadecimal
digits of their bits, integer codes in decimal, in the order the function's
entry in OUTPUTS names. In list ranges the line starts with the inputs.

Libm calls (log, sqrt, sin, cos, ldexp) are the C library's, as in the
library itself; Python's math module calls the same functions.

Where the algorithms leave an order of operations open, the choices are:
Cody's ratio times its factor as (y*A)/B; e^(-y^2) times Cody's ratio, and
times the scaled large-argument form, after the ratio is formed; powers in
the interval probability's Taylor terms as repeated products formed before
they multiply their coefficient; 1/x^2 as (1/x)*(1/x) where x*x would
overflow; the mixture quantile's cubic step is the Hermite cubic of the two
bracket ends with their densities, Newton from the lower end, then from the
upper end.
"""
import math
import struct
import sys

# ---------------------------------------------------------------------------
# Bits and the missing value

MISSING_INVALID_BITS = 0xFFFFD10000000000


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def from_bits(b):
    return struct.unpack("<d", struct.pack("<Q", b))[0]


MISSING_INVALID = from_bits(MISSING_INVALID_BITS)
DBL_MAX = sys.float_info.max


class Raised(Exception):
    """The library would raise a condition here; ranges must avoid it."""


def trunc32(x):
    v = math.trunc(x)
    if not -2 ** 31 <= v < 2 ** 31:
        raise Raised("32-bit conversion out of range")
    return v


# ---------------------------------------------------------------------------
# Exponential and power

EXP_HIGH = 709.78271289339
GUARD_HIGH = 709.782712893384
GUARD_LOW = -708.3964185


def sf_exp(x):
    if x > EXP_HIGH:
        raise Raised("exp overflow")
    if x < GUARD_LOW:
        return 0.0
    if abs(x) < 2.710505e-20:
        return 1.0
    n = trunc32(abs(x) * 1.4426950408889634 + 0.5)
    if x < 0:
        n = -n
    r = x + float(n) * -0.6931471805599453
    z = r * r
    p = r * (0.25 + z * (0.006943600015117929 + z * 1.6520330026827912e-05))
    q = 0.5 + z * (0.05555386669690012 + z * 0.0004958628849054413)
    try:
        return math.ldexp(0.5 + p / (q - p), n + 1)
    except OverflowError:
        raise Raised("exp result overflow")


def hi_word(x):
    b = bits(x) >> 32
    return b - (1 << 32) if b >= 1 << 31 else b


def lo_word(x):
    return bits(x) & 0xFFFFFFFF


def with_hi(x, hi):
    return from_bits(((hi & 0xFFFFFFFF) << 32) | lo_word(x))


def with_lo(x, lo):
    return from_bits((bits(x) & 0xFFFFFFFF00000000) | (lo & 0xFFFFFFFF))


# fdlibm e_pow.c, for a positive base and an exponent that is not an integer
# with |b| <= 2^31 - 1. Its published constants:
BP = (1.0, 1.5)
DP_H = (0.0, 5.84962487220764160156e-01)
DP_L = (0.0, 1.35003920212974897128e-08)
TWO53 = 9007199254740992.0
L1, L2, L3 = 5.99999999999994648725e-01, 4.28571428578550184252e-01, 3.33333329818377432918e-01
L4, L5, L6 = 2.72728123808534006489e-01, 2.30660745775561754067e-01, 2.06975017800338417784e-01
P1, P2, P3 = 1.66666666666666019037e-01, -2.77777777770155933842e-03, 6.61375632143793436117e-05
P4, P5 = -1.65339022054652515390e-06, 4.13813679705723846039e-08
LG2 = 6.93147180559945286227e-01
LG2_H = 6.93147182464599609375e-01
LG2_L = -1.90465429995776804525e-09
OVT = 8.0085662595372944372e-17
CP = 9.61796693925975554329e-01
CP_H = 9.61796700954437255859e-01
CP_L = -7.02846165095275826516e-09


def scalbn(x, n):
    return math.ldexp(x, n)


def pow_core(x, y):
    hx, lx = hi_word(x), lo_word(x)
    hy, ly = hi_word(y), lo_word(y)
    ix = hx & 0x7FFFFFFF
    if ly == 0 and hy == 0x3FE00000:
        return math.sqrt(x)
    if lx == 0 and ix in (0x7FF00000, 0x3FF00000):
        return 1.0 / x if hy < 0 else x
    ax = x
    n = 0
    if ix < 0x00100000:
        ax *= TWO53
        n -= 53
        ix = hi_word(ax)
    n += (ix >> 20) - 0x3FF
    j = ix & 0x000FFFFF
    ix = j | 0x3FF00000
    if j <= 0x3988E:
        k = 0
    elif j < 0xBB67A:
        k = 1
    else:
        k = 0
        n += 1
        ix -= 0x00100000
    ax = with_hi(ax, ix)
    u = ax - BP[k]
    v = 1.0 / (ax + BP[k])
    s = u * v
    s_h = with_lo(s, 0)
    t_h = with_hi(0.0, ((ix >> 1) | 0x20000000) + 0x00080000 + (k << 18))
    t_l = ax - (t_h - BP[k])
    s_l = v * ((u - s_h * t_h) - s_h * t_l)
    s2 = s * s
    r = s2 * s2 * (L1 + s2 * (L2 + s2 * (L3 + s2 * (L4 + s2 * (L5 + s2 * L6)))))
    r += s_l * (s_h + s)
    s2 = s_h * s_h
    t_h = with_lo(3.0 + s2 + r, 0)
    t_l = r - ((t_h - 3.0) - s2)
    u = s_h * t_h
    v = s_l * t_h + t_l * s
    p_h = with_lo(u + v, 0)
    p_l = v - (p_h - u)
    z_h = CP_H * p_h
    z_l = CP_L * p_h + p_l * CP + DP_L[k]
    t = float(n)
    t1 = with_lo(((z_h + z_l) + DP_H[k]) + t, 0)
    t2 = z_l - (((t1 - t) - DP_H[k]) - z_h)
    y1 = with_lo(y, 0)
    p_l = (y - y1) * t1 + y * t2
    p_h = y1 * t1
    z = p_l + p_h
    j, i = hi_word(z), lo_word(z)
    if j >= 0x40900000:
        if ((j - 0x40900000) | i) != 0 or p_l + OVT > z - p_h:
            return MISSING_INVALID
    elif (j & 0x7FFFFFFF) >= 0x4090CC00:
        if ((j - (0xC090CC00 - (1 << 32))) | i) != 0 or p_l <= z - p_h:
            return 0.0
    i = j & 0x7FFFFFFF
    k = (i >> 20) - 0x3FF
    n = 0
    if i > 0x3FE00000:
        n = j + (0x00100000 >> (k + 1))
        k = ((n & 0x7FFFFFFF) >> 20) - 0x3FF
        t = with_hi(0.0, n & ~(0x000FFFFF >> k))
        n = ((n & 0x000FFFFF) | 0x00100000) >> (20 - k)
        if j < 0:
            n = -n
        p_h -= t
    t = with_lo(p_l + p_h, 0)
    u = t * LG2_H
    v = (p_l - (t - p_h)) * LG2 + t * LG2_L
    z = u + v
    w = v - (z - u)
    t = z * z
    t1 = z - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))))
    r = (z * t1) / (t1 - 2.0) - (w + z * w)
    z = 1.0 - (r - z)
    j = hi_word(z)
    j += n << 20
    if (j >> 20) <= 0:
        return scalbn(z, n)
    return with_hi(z, j)


def squaring(a, n):
    result = 1.0
    while True:
        if n & 1:
            result = result * a
        n >>= 1
        if n == 0:
            return result
        a = a * a


def sf_pow(a, b):
    if a == 0.0:
        return 1.0 if b == 0.0 else 0.0
    if b < -2147483647 or b > 2147483647:
        if a < 0:
            raise Raised("pow domain")
        t = b * math.log(a)
        if t > GUARD_HIGH:
            raise Raised("pow overflow")
        if t < GUARD_LOW:
            return 0.0
        return sf_exp(t)
    n = trunc32(b)
    if b == n:
        if n < 0:
            return squaring(1.0 / a, -n)
        return squaring(a, n)
    if a < 0:
        raise Raised("pow domain")
    return pow_core(a, b)


def sf_pow_checked(a, b):
    """(code, value)"""
    if b > 0:
        if a == 0.0:
            return 0, 0.0
        if b == 1.0:
            return 0, a
        c = b
    else:
        if a == 0.0:
            return 3, MISSING_INVALID
        if b == 0.0:
            return 0, 1.0
        c = -b
    negative = a < 0
    d = abs(a)
    h = 0
    if c < 2147483647:
        h = trunc32(c)
        integral = h == c
    else:
        integral = False
    if not integral:
        if negative:
            return 2, MISSING_INVALID
        if d == 1.0:
            return 0, 1.0
    elif d == 1.0:
        return 0, (-1.0 if negative and h % 2 == 1 else 1.0)
    if c >= 1.3407807929943e154:
        if (d > 1) == (b > 0):
            return 1, MISSING_INVALID
        return 0, 0.0
    l = 1.0000000000000007 * b * math.log(d)
    if l >= GUARD_HIGH:
        return 1, MISSING_INVALID
    if l <= GUARD_LOW:
        return 0, 0.0
    if integral and abs(l) < 72.0873067782343:
        result = squaring(d, h)
        if b < 0:
            result = 1.0 / result
    else:
        result = sf_pow(d, b)
    return 0, (-result if negative and h % 2 == 1 else result)


# ---------------------------------------------------------------------------
# Error function ranges: W. J. Cody's CALERF coefficients. Each ratio is a
# numerator of degree N with its leading coefficient stored last and a monic
# denominator, evaluated by Horner's rule from the highest coefficient.

A1 = (3.16112374387056560E00, 1.13864154151050156E02, 3.77485237685302021E02, 3.20937758913846947E03,
      1.85777706184603153E-1)
B1 = (2.36012909523441209E01, 2.44024637934444173E02, 1.28261652607737228E03, 2.84423683343917062E03)
A2 = (5.64188496988670089E-1, 8.88314979438837594E00, 6.61191906371416295E01, 2.98635138197400131E02,
      8.81952221241769090E02, 1.71204761263407058E03, 2.05107837782607147E03, 1.23033935479799725E03,
      2.15311535474403846E-8)
B2 = (1.57449261107098347E01, 1.17693950891312499E02, 5.37181101862009858E02, 1.62138957456669019E03,
      3.29079923573345963E03, 4.36261909014324716E03, 3.43936767414372164E03, 1.23033935480374942E03)
A3 = (3.05326634961232344E-1, 3.60344899949804439E-1, 1.25781726111229246E-1, 1.60837851487422766E-2,
      6.58749161529837803E-4, 1.63153871373020978E-2)
B3 = (2.56852019228982242E00, 1.87295284992346047E00, 5.27905102951428412E-1, 6.05183413124413191E-2,
      2.33520497626869185E-3)
INV_SQRT2 = 0.7071067811865476
INV_SQRT_PI = 0.5641895835477563


def cody(x, a, b):
    num = a[-1]
    den = 1.0
    for k in range(len(a) - 1):
        num = num * x + a[k]
        den = den * x + b[k]
    return num, den


def erf_small(y):
    z = y * y if abs(y) > 4.2e-16 else 0.0
    num, den = cody(z, A1, B1)
    return y * num / den


def erfc_scaled_large(y):
    u = 1.0 / (y * y)
    num, den = cody(u, A3, B3)
    return (INV_SQRT_PI - u * num / den) / y


def erfc_above_small(y):
    if y > 1003.7843389117924:
        return 0.0
    if y > 4.0:
        e = -y * y
        if e < GUARD_LOW:
            return 0.0
        return sf_exp(e) * erfc_scaled_large(y)
    num, den = cody(y, A2, B2)
    return sf_exp(-y * y) * (num / den)


def erfc_nonneg(y):
    if y <= 0.46875:
        return 1.0 - erf_small(y)
    return erfc_above_small(y)


def sf_normal_cdf(x):
    y = INV_SQRT2 * x
    if x > 0:
        e = erf_small(y) if y <= 0.46875 else 1.0 - erfc_above_small(y)
        return (1.0 + e) * 0.5
    return erfc_nonneg(-y) * 0.5


def sf_erf(x):
    if abs(x) <= 0.46875:
        return erf_small(x)
    r = 1.0 - erfc_above_small(abs(x))
    return -r if x < 0 else r


def sf_erfc(x):
    if abs(x) <= 0.46875:
        return 1.0 - erf_small(x)
    b = erfc_above_small(abs(x))
    return 2.0 - b if x < 0 else b


def inverse_square(x):
    if abs(x) < 2.0 ** 512:
        return 1.0 / (x * x)
    r = 1.0 / x
    return r * r


def sf_mills_ratio(x):
    """(code, ratio)"""
    if x < 5.0:
        r = sf_exp(0.5 * x * x + 0.9189385332046728)
        if x >= -10.0:
            r = r * sf_normal_cdf(-x)
        return 0, r
    b = inverse_square(x)
    a_prev, a_cur = 0.0, 1.0 / x
    b_prev, b_cur = 1.0, 1.0
    m_prev = 1.0 / x
    m = m_prev
    for k in range(1, 102):
        kb = float(k) * b
        a_prev, a_cur = a_cur, a_cur + kb * a_prev
        b_prev, b_cur = b_cur, b_cur + kb * b_prev
        m = a_cur / b_cur
        if abs(m - m_prev) <= 5.551115123125785e-16 * m:
            return (0 if k <= 100 else 1), m
        m_prev = m
    return 1, m


def sf_log1p(x):
    if abs(x) > 0.03125:
        return math.log(x + 1.0)
    s = x / (0.5 * x + 1.0)
    s2 = s * s
    return s + s * s * s * (0.08333333333333427 - 0.0023812878804825234 * s2) / (1.0 - 0.178575454351365 * s2)


def sf_expm1(x):
    if abs(x) > 0.01:
        return sf_exp(x) - 1.0
    return x * (1.0 + (x * 0.5) * (1.0 + (x / 3.0) * (1.0 + (x * 0.25) * (1.0 + (x / 5.0) * (1.0 + x / 6.0)))))


def sf_normal_log_tails(x):
    """(code, log_cdf, log_sf, log_pdf); on failure only log_pdf is meaningful."""
    log_pdf = -0.5 * x * x - 0.9189385332046728
    a = abs(x)
    if a >= 5.0:
        code, r = sf_mills_ratio(a)
        if code != 0:
            return 1, None, None, log_pdf
        smaller = math.log(r) + log_pdf
    else:
        smaller = math.log(erfc_nonneg(INV_SQRT2 * a) * 0.5)
    larger = sf_log1p(-sf_exp(smaller))
    if x <= 0:
        return 0, smaller, larger, log_pdf
    return 0, larger, smaller, log_pdf


N1 = (1.4756646266356057, 3.827787912267809, 3.926527220876258, 2.0524292014826053, 0.5906175347671243,
      0.09433047102597236, 0.007748014532123519, 0.00023850990628812184)
D1 = (1.0, 2.757985744718407, 3.0193046324086072, 1.6853868285749263, 0.5155497927835685, 0.08675117268832777,
      0.007472090148248392, 0.00023846672191006805)
N2 = (1.3896718225467155e-05, 0.0009933095513250212, 0.021322238814693088, 0.1971184884114817,
      0.9208235553699621, 2.302486886454419, 2.9349133839409465, 1.4756630668977935, 2.2366406817573622e-07)
D2 = (1.389640654034189e-05, 0.000977052221781334, 0.020255719894916695, 0.1775558927085442,
      0.7785719242838022, 1.8195065884540687, 2.152916059924272, 1.0)
QUANTILE_FAILED = -37.51776241585513


def horner_up(x, c):
    """c[0] + x*(c[1] + x*(...)), constant term first, from the highest down."""
    r = c[-1]
    for k in range(len(c) - 2, -1, -1):
        r = c[k] + x * r
    return r


def sf_normal_quantile(p):
    if p == 0.0:
        return -37.64030867301702
    if p == 1.0:
        return 7.941345326170997
    if p < 1e-16:
        target = math.log(p)
        tol = abs(target) * 1e-12
        x = -math.sqrt(-2.0 * target)
        for k in range(1, 31):
            code, lc, _, lp = sf_normal_log_tails(x)
            if code != 0:
                return QUANTILE_FAILED
            d = lc - target
            x = x - d * sf_exp(lc - lp)
            if abs(d) < tol and k < 30:
                return x
        return QUANTILE_FAILED
    upper = p > 0.5
    q = 1.0 - p if upper else p
    t = math.sqrt(-2.0 * math.log(q)) - 1.1774100225154747
    if q > 0.01:
        x = t * horner_up(t, N1) / horner_up(t, D1)
    else:
        u = 1.0 / t
        x = t * horner_up(u, N2) / horner_up(u, D2)
    return x if upper else -x


def sf_inverse_gaussian_cdf(x, lam):
    if x == 0.0:
        return 0.0
    s = math.sqrt(x)
    rl = math.sqrt(lam)
    first = sf_normal_cdf(rl * (s - 1.0 / s))
    w = (s + 1.0 / s) * INV_SQRT2 * rl
    if w > 4.0:
        e = 2.0 * lam - w * w
        second = 0.0 if e < GUARD_LOW else 0.5 * sf_exp(e) * erfc_scaled_large(w)
    else:
        second = 0.5 * sf_exp(2.0 * lam) * erfc_nonneg(w)
    return first + second


def sf_normal_interval_prob(a, b, width):
    if abs(a - b) < 0.0001:
        c = width
        c2 = c * c
        c3 = c2 * c
        c4 = c3 * c
        b2 = b * b
        b3 = b2 * b
        b4 = b3 * b
        density = 0.3989422804014327 * sf_exp(-0.5 * b2)
        return density * c * (1.0 - (b / 2.0) * c + ((b2 - 1.0) / 6.0) * c2 + ((3.0 * b - b3) / 24.0) * c3 +
                              ((b4 - 6.0 * b2 + 3.0) / 120.0) * c4)
    if a > 0 and b > 0:
        return sf_normal_cdf(-b) - sf_normal_cdf(-a)
    return sf_normal_cdf(a) - sf_normal_cdf(b)


# ---------------------------------------------------------------------------
# Normal mixtures

LOG_START = -9007199254740992.0
MIN_SD = 1.053671212772351e-08


def lse(u, v):
    if u == v:
        return 0.6931471805599453 + u
    return max(u, v) + sf_log1p(sf_exp(-abs(u - v)))


class Mixture:
    def __init__(self, weights, means, sds, options=0, point=0.0, lower=0.0, upper=0.0):
        self.w, self.m, self.s = list(weights), list(means), list(sds)
        self.options, self.point, self.lower, self.upper = options, point, lower, upper
        self.flags = 0
        self.state = 0
        self.log_cdf = self.log_sf = self.log_density = 0.0


def mixture_log_probs(mx):
    mx.log_cdf = mx.log_sf = mx.log_density = LOG_START
    for w, mean, sd in zip(mx.w, mx.m, mx.s):
        if not w > 0:
            continue
        sigma = max(sd, MIN_SD)
        z = (mx.point - mean) / sigma
        code, lc, ls, lp = sf_normal_log_tails(z)
        if code != 0:
            mx.log_cdf = mx.log_sf = mx.log_density = MISSING_INVALID
            return 1
        lw = math.log(w)
        mx.log_cdf = min(0.0, lse(mx.log_cdf, lw + lc))
        mx.log_sf = min(0.0, lse(mx.log_sf, lw + ls))
        mx.log_density = lse(mx.log_density, lw + lp - math.log(sigma))
    return 0


def mixture_prepare(mx):
    n = len(mx.w)
    if mx.flags & 1 == 0:
        largest = -1.0
        for i in range(n):
            if mx.w[i] < 0:
                return n + i
            if mx.w[i] > largest:
                largest = mx.w[i]
        if n > 0:
            if not largest > 0:
                return 10 * n
            divisor = largest if DBL_MAX / n <= largest else 1.0
            total = 0.0
            for i in range(n):
                mx.w[i] = mx.w[i] / divisor
                total = total + mx.w[i]
                if mx.s[i] < 0:
                    return 2 * n + i
            if not total > 0:
                return 10 * n
            for i in range(n):
                mx.w[i] = mx.w[i] / total
            if mx.options & 6:
                gap = n // 2
                while gap > 0:
                    for i in range(gap, n):
                        j = i - gap
                        while j >= 0 and mx.m[j] >= mx.m[j + gap]:
                            for arr in (mx.m, mx.s, mx.w):
                                arr[j], arr[j + gap] = arr[j + gap], arr[j]
                            j -= gap
                    gap //= 2
            mx.flags |= 1
    if mx.options & 6:
        return mixture_quantile(mx)
    return mixture_log_probs(mx)


def evaluate_at(mx, x):
    mx.point = x
    return mixture_log_probs(mx)


def cubic_root(a, b, p, start):
    """Hermite cubic through (x, cdf, density) knots a and b; Newton from start."""
    h = b[0] - a[0]
    x = start
    for _ in range(30):
        t = (x - a[0]) / h
        t2 = t * t
        t3 = t2 * t
        h00 = 2 * t3 - 3 * t2 + 1
        h10 = t3 - 2 * t2 + t
        h01 = -2 * t3 + 3 * t2
        h11 = t3 - t2
        value = h00 * a[1] + h10 * h * a[2] + h01 * b[1] + h11 * h * b[2]
        d00 = 6 * t2 - 6 * t
        d10 = 3 * t2 - 4 * t + 1
        d01 = -6 * t2 + 6 * t
        d11 = 3 * t2 - 2 * t
        slope = (d00 * a[1] + d01 * b[1]) / h + d10 * a[2] + d11 * b[2]
        if not slope > 0:
            return None
        move = (value - p) / slope
        x = x - move
        if not (a[0] <= x <= b[0]):
            return None
        if abs(move) < 1e-7 * max(abs(x), 0.001):
            break
    return x


def mixture_fallback(mx, lo, hi, t_cdf):
    if not (math.isfinite(lo) and math.isfinite(hi)):
        return 1
    if evaluate_at(mx, lo) != 0:
        return 1
    f_lo = mx.log_cdf - t_cdf
    if evaluate_at(mx, hi) != 0:
        return 1
    f_hi = mx.log_cdf - t_cdf
    value = f_hi
    step = 0
    while step < 40 and not abs(value) < 1e-5:
        if hi - lo < 1e-5:
            return 1
        if abs(f_hi - f_lo) <= MIN_SD:
            x = 0.5 * (lo + hi)
        else:
            x = lo - f_lo * (hi - lo) / (f_hi - f_lo)
        if evaluate_at(mx, x) != 0:
            return 1
        value = mx.log_cdf - t_cdf
        if value < 0:
            lo, f_lo = x, value
        else:
            hi, f_hi = x, value
        step += 1
    return 0 if abs(value) < 1e-5 else 1


def mixture_quantile(mx):
    if mx.options == 2:
        t_cdf = math.log(mx.lower)
        t_sf = sf_log1p(-mx.lower)
        z = sf_normal_quantile(mx.lower)
    elif mx.options == 4:
        t_cdf = sf_log1p(-mx.upper)
        t_sf = math.log(mx.upper)
        z = -sf_normal_quantile(mx.upper)
    else:
        return 1
    n = len(mx.w)
    if n <= 0:
        return 1
    first = 0
    while first < n:
        if evaluate_at(mx, mx.m[first]) != 0:
            return 1
        if mx.log_cdf > t_cdf:
            break
        first += 1
    lo, hi = -math.inf, math.inf
    if first == 0:
        mx.state = 1
        hi = mx.m[0]
        x = mx.m[0] + mx.s[0] * z
    elif first == n:
        mx.state = 3
        lo = mx.m[n - 1]
        x = mx.m[n - 1] + mx.s[n - 1] * z
    else:
        mx.state = 2
        lo, hi = mx.m[first - 1], mx.m[first]
        probe = lo + 5.0 * mx.s[first - 1]
        if probe < hi:
            if evaluate_at(mx, probe) != 0:
                return 1
            if mx.log_cdf < t_cdf:
                lo = probe
        probe = hi - 5.0 * mx.s[first]
        if probe > lo:
            if evaluate_at(mx, probe) != 0:
                return 1
            if mx.log_cdf > t_cdf:
                hi = probe
        x = 0.5 * (lo + hi)
    moved = DBL_MAX
    for _ in range(40):
        if evaluate_at(mx, x) != 0:
            return 1
        miss = mx.log_sf - t_sf if mx.state == 3 else mx.log_cdf - t_cdf
        if abs(miss) < 1e-5 and moved < 1e-5:
            mx.point = x
            return 0
        if mx.state == 1:
            if mx.log_cdf < t_cdf:
                lo = max(lo, x)
            nxt = x + sf_exp(mx.log_cdf - mx.log_density) * (t_cdf - mx.log_cdf)
            if nxt > hi:
                nxt = hi
        elif mx.state == 3:
            if mx.log_cdf > t_cdf:
                hi = min(hi, x)
            nxt = x - sf_exp(mx.log_sf - mx.log_density) * (t_sf - mx.log_sf)
            if nxt < lo:
                nxt = lo
        else:
            if mx.log_cdf < t_cdf:
                lo = x
            else:
                hi = x
            if evaluate_at(mx, lo) != 0:
                return 1
            ka = (lo, sf_exp(mx.log_cdf), sf_exp(mx.log_density))
            if evaluate_at(mx, hi) != 0:
                return 1
            kb = (hi, sf_exp(mx.log_cdf), sf_exp(mx.log_density))
            p = sf_exp(t_cdf)
            nxt = cubic_root(ka, kb, p, ka[0])
            if nxt is None:
                nxt = cubic_root(ka, kb, p, kb[0])
            if nxt is None:
                return mixture_fallback(mx, lo, hi, t_cdf)
        moved = abs(nxt - x)
        x = nxt
    return mixture_fallback(mx, lo, hi, t_cdf)


# ---------------------------------------------------------------------------
# Gamma family

STIRLING = (0.08333333333333333, -0.002777777777777778, 0.0007936507936507937, -0.0005952380952380953,
            0.0008417508417508417, -0.0019175269175269176)
LG_NEAR_ONE_NUM = (-0.5772156649015329, -0.8017986934675778, 0.2079812846119617, 0.7494577256954738,
                   0.36252537533106266, 0.05692342633165193, 0.002126546376940967)
LG_NEAR_ONE_DEN = (2.8139668163177345, 2.9550965510668346, 1.4276752135116328, 0.31469269123782706,
                   0.026724016735058816, 0.0005124543681927987)
LG_NEAR_TWO_NUM = (0.42278433509846713, 0.9712118746069075, 0.8058203645027399, 0.3098673634213962,
                   0.05678875296955259, 0.004410493669232917, 9.627912858833401e-05)
LG_NEAR_TWO_DEN = (1.5344580849517535, 0.8949255863507323, 0.24611091348667924, 0.03194668377437606,
                   0.0016767266689027731, 2.1326962979603636e-05)
DG_NUM = (0.9676722454476212, 1.204498326430075, 0.5378360457327382, 0.10584618401804752, 0.008905175232167111,
          0.0002457423193842438, 4.6358835743887255e-07)
DG_DEN = (1.7022927992025696, 1.067560678680108, 0.31252643484142645, 0.04399281485507783, 0.002693446899164847,
          5.07487259536148e-05)
DG_SERIES = (0.08333333333333333, -0.008333333333333333, 0.003968253968253968, -0.004166666666666666,
             0.007575757575757576, -0.0210927960927961, 0.08333333333333333, -0.443259803921569)
TG_SERIES = (0.16666666666666666, -0.03333333333333333, 0.023809523809523808, -0.03333333333333333,
             0.07575757575757576, -0.2531135531135531)
TG_NUM = (0.16628453574995825, 0.0993741848240434, 0.0223858766303939, 0.002253271559834363, 8.552400851648394e-05,
          -1.3926211662443963e-15)
TG_DEN = (0.7635231680342955, 0.23383445541222814, 0.035912632976248214, 0.002766415611841837,
          8.552400846207363e-05)
PI = 3.141592653589793
TOL = 1.110223024625157e-16


def sf_log_gamma(x):
    if x <= 2.225073858507202e-308:
        return -99.0
    if abs(x - 1.0) < TOL or abs(x - 2.0) < TOL:
        return 0.0
    if x >= 15.0:
        t = inverse_square(x)
        lx = math.log(x)
        tail = (1.0 / x) * horner_up(t, STIRLING)
        product = (x - 0.5) * lx
        if math.isinf(product):
            # (x - 0.5) ln x overflows although ln Gamma(x) may not: the same
            # sum with -x folded into the logarithm's factor.
            return (x - 0.5) * (lx - 1.0) + (0.9189385332046728 - 0.5) + tail
        return 0.9189385332046728 - x + product + tail
    a, b = 1.0, x
    while b < 1.0:
        a = a / b
        b = b + 1.0
    while b > 2.0:
        b = b - 1.0
        a = a * b
    if abs(x - 0.5 - trunc32(x)) < TOL:
        return math.log(a) - 0.12078223763524522
    if b < 1.5:
        c = b - 1.0
        return math.log(a) + c * horner_up(c, LG_NEAR_ONE_NUM) / (1.0 + c * horner_up(c, LG_NEAR_ONE_DEN))
    z = b - 2.0
    return math.log(a) + z * horner_up(z, LG_NEAR_TWO_NUM) / (1.0 + z * horner_up(z, LG_NEAR_TWO_DEN))


def digamma_sum(x):
    t = inverse_square(x)
    return t * horner_up(t, DG_SERIES)


def near_pole(x):
    return abs(math.floor(0.5 - x) + x) < 1e-12 * max(1.0, -x)


def digamma_steps(x):
    """psi(x) by steps 1-3, or None at a pole or below -2147483647."""
    s = 0.0
    if x < 0.5:
        if -x > 2147483647 or near_pole(x):
            return None
        s = -PI * math.cos(PI * x) / math.sin(PI * x)
        x = 1.0 - x
    if x < 20.0:
        while x > 2.0:
            x = x - 1.0
            s = s + 1.0 / x
        while x < 1.0:
            s = s - 1.0 / x
            x = x + 1.0
        z = x - 1.4616321449683622
        return z * horner_up(z, DG_NUM) / (1.0 + z * horner_up(z, DG_DEN)) + s
    return s + math.log(x) - 0.5 / x - digamma_sum(x)


def sf_digamma(x):
    v = digamma_steps(x)
    return (1, MISSING_INVALID) if v is None else (0, v)


def sf_digamma_difference(a, b):
    if abs(a - b) <= 1e-12 * max(abs(a), abs(b)):
        return 0, 0.0
    swapped = a > b
    lo, hi = (b, a) if swapped else (a, b)
    if hi > 20.0 and hi - lo < 1000.0 and hi < 9007199254740992.0:
        if lo < 0.5 and near_pole(lo):
            return 1, 0.0
        s = 0.0
        while hi - lo > 1.0:
            s = s - 1.0 / lo
            lo = lo + 1.0
        delta = lo - hi
        d = s + sf_log1p(delta / hi) + delta / (2.0 * lo * hi) - digamma_sum(lo) + digamma_sum(hi)
    else:
        plo, phi = digamma_steps(lo), digamma_steps(hi)
        if plo is None or phi is None:
            return 1, 0.0
        d = plo - phi
    return 0, (-d if swapped else d)


def sf_trigamma(x):
    """(pole, value)"""
    reflect = x < 0.5
    r = 0.0
    b = x
    if reflect:
        sigma = math.sin(PI * x)
        if abs(sigma) < 1e-12:
            return 1, -1e35
        q = PI / sigma
        r = q * q
        b = 1.0 - x
    if b > 1e35:
        return 0, 1.0 / b
    if b > 25.0:
        c = 1.0 / b
        t = c * c
        v = c * (1.0 + c * (0.5 + c * horner_up(t, TG_SERIES)))
    else:
        s = 0.0
        while b < 6.0:
            s = s + 1.0 / (b * b)
            b = b + 1.0
        while b >= 6.0:
            b = b - 1.0
            s = s - 1.0 / (b * b)
        z = b - 6.5
        v = horner_up(z, TG_NUM) / (1.0 + z * horner_up(z, TG_DEN)) + s
    return 0, (r - v if reflect else v)


def sf_multivariate_log_gamma(x, p):
    y = x - (p - 1) * 0.5
    if not y > 0 or p <= 0:
        return 1, MISSING_INVALID
    g = [sf_log_gamma(y), 0.0]
    if g[0] == -99.0:
        return 1, MISSING_INVALID
    total = 0.28618247146235004 * p * (p - 1) + g[0]
    if p >= 2:
        g[1] = sf_log_gamma(y + 0.5)
        if g[1] == -99.0:
            return 1, MISSING_INVALID
        total = total + g[1]
        for k in range(2, p):
            v = y + (k - 2) * 0.5
            g[k & 1] = math.log(v) + g[k & 1]
            total = total + g[k & 1]
    return 0, total


# ---------------------------------------------------------------------------
# Arguments

def frac_seq(i, g):
    t = (i + 1) * g
    return t - math.floor(t)


def make_arg(spec, u):
    kind, lo, hi = spec.split(":")
    lo, hi = float(lo), float(hi)
    if kind == "lin":
        return lo + (hi - lo) * u
    if kind == "int":
        return float(math.floor(lo + (hi - lo) * u))
    if kind in ("log", "nlog"):
        lb, hb = bits(lo), bits(hi)
        x = from_bits(lb + math.trunc(u * float(hb - lb)))
        return -x if kind == "nlog" else x
    raise ValueError(spec)


def hexd(x):
    return "%016x" % bits(x)


OUT = sys.stdout


def emit_range(function, name, specs, count, evaluate):
    OUT.write("@ %s %s %s %d\n" % (function, name, " ".join(specs), count))
    for i in range(count):
        args = [make_arg(specs[0], frac_seq(i, 0.6180339887498949))]
        if len(specs) > 1:
            args.append(make_arg(specs[1], frac_seq(i, 0.7548776662466927)))
        OUT.write(" ".join(fmt(v) for v in evaluate(*args)) + "\n")


def emit_list(function, name, rows, evaluate):
    OUT.write("@ %s %s list %d\n" % (function, name, len(rows)))
    for row in rows:
        OUT.write(" ".join(fmt(v) for v in list(row) + list(evaluate(*row))) + "\n")


def fmt(v):
    if isinstance(v, int):
        return str(v)
    if math.isinf(v) or (math.isnan(v) and bits(v) != MISSING_INVALID_BITS):
        raise Raised("a result the trapping mode would not give: %r" % v)
    return hexd(v)


def one(f):
    return lambda *a: (f(*a),)


def tails(x):
    code, c, s, p = sf_normal_log_tails(x)
    if code != 0:
        raise Raised("Mills ratio failed")
    return code, c, s, p


N = 2000


def main():
    OUT.write("# Expected bits of the special functions; generated by tests/oracles/specfun_bits.py.\n")
    R = emit_range
    R("exp", "[-1,1]", ["lin:-1:1"], N, one(sf_exp))
    R("exp", "[-20,20]", ["lin:-20:20"], N, one(sf_exp))
    R("exp", "[-708.39,709.78]", ["lin:-708.3964185:709.782712893384"], N, one(sf_exp))
    R("exp", "tiny", ["log:1e-22:1e-17"], N, one(sf_exp))
    R("exp", "negative-tiny", ["nlog:1e-22:1e-17"], N, one(sf_exp))
    emit_list("exp", "edges", [(x,) for x in (0.0, 2.710505e-20, -2.710505e-20, 2.7105054e-20, -708.3964185,
                                              -708.3964186, -708.4, 709.7827128933839, 709.78, 1.0, -1.0,
                                              0.5 * 0.6931471805599453, 709.0, -708.0)], one(sf_exp))
    R("pow", "a-(0,10],b-[-30,30]", ["lin:0.001:10", "lin:-30:30"], N, one(sf_pow))
    R("pow", "a-[1e-300,1e300],b-[-1,1]", ["log:1e-300:1e300", "lin:-1:1"], N, one(sf_pow))
    R("pow", "integral-b-[-100,100]", ["log:0.1:10", "int:-100:101"], N, one(sf_pow))
    R("pow", "negative-a,integral-b", ["nlog:0.1:10", "int:-60:61"], N, one(sf_pow))
    R("pow", "huge-b", ["lin:0.9999999999:1.0000000001", "lin:2147483648:1e10"], N, one(sf_pow))
    R("pow", "huge-negative-b", ["lin:0.9999999999:1.0000000001", "lin:-1e10:-2147483648"], N, one(sf_pow))
    R("pow", "overflow-underflow", ["log:10:1e10", "lin:-400:400"], N, one(sf_pow))
    emit_list("pow", "edges", [(0.0, 0.0), (0.0, -1.0), (-0.0, 3.0), (-2.0, 3.0), (2.0, -2147483647.0),
                               (0.5, 2147483648.0), (1.0, 3e9), (10.0, 400.5), (10.0, -400.5), (2.0, 0.5),
                               (7.0, 0.5), (1.0, 0.3), (5e-324, 0.5), (5e-324, 1.5), (2.0, 1023.5),
                               (2.0, -1074.5)], one(sf_pow))
    R("pow_checked", "a-(0,10],b-[-30,30]", ["lin:0.001:10", "lin:-30:30"], N, sf_pow_checked)
    R("pow_checked", "signed-a,integral-b", ["lin:-4:4", "int:-80:81"], N, sf_pow_checked)
    R("pow_checked", "overflow-range", ["log:1.5:1e6", "lin:-2000:2000"], N, sf_pow_checked)
    emit_list("pow_checked", "edges", [(0.0, 0.0), (0.0, 2.0), (-3.0, 1.0), (-2.0, 3.0), (-1.0, 2147483647.0),
                                       (2.0, 1e155), (0.5, 1e155), (2.0, -1e155), (2.0, 1024.0), (-2.0, 0.5),
                                       (1.0, 0.3), (-1.0, 3.0), (0.0, -2.0)], sf_pow_checked)

    R("normal_cdf", "[-1,1]", ["lin:-1:1"], N, one(sf_normal_cdf))
    R("normal_cdf", "[-8,8]", ["lin:-8:8"], N, one(sf_normal_cdf))
    R("normal_cdf", "[-38.6,-8]", ["lin:-38.6:-8"], N, one(sf_normal_cdf))
    R("normal_cdf", "tiny", ["log:1e-20:1e-14"], N, one(sf_normal_cdf))
    R("erf", "[-6,6]", ["lin:-6:6"], N, one(sf_erf))
    R("erf", "[-0.5,0.5]", ["lin:-0.5:0.5"], N, one(sf_erf))
    R("erfc", "[-6,30]", ["lin:-6:30"], N, one(sf_erfc))
    R("erfc", "[-0.5,0.5]", ["lin:-0.5:0.5"], N, one(sf_erfc))
    R("erfc", "large", ["log:4:1100"], N, one(sf_erfc))
    emit_list("erfc", "edges", [(x,) for x in (0.46875, -0.46875, 4.0, 4.000000000000001, 26.6, 26.7, 1003.7843389117924,
                                               1003.7843389117925, 4.2e-16, 4.3e-16, 0.0)], one(sf_erfc))
    R("normal_quantile", "central", ["lin:0.0100001:0.9899999"], N, one(sf_normal_quantile))
    R("normal_quantile", "tails", ["log:1e-16:0.01"], N, one(sf_normal_quantile))
    R("normal_quantile", "upper", ["lin:0.99:0.9999999999"], N, one(sf_normal_quantile))
    R("normal_quantile", "far", ["log:1e-300:1e-16"], N, one(sf_normal_quantile))
    emit_list("normal_quantile", "edges", [(x,) for x in (0.0, 1.0, 0.5, 0.01, 0.0100001, 1e-16, 1e-300,
                                                          2.2250738585072014e-308)], one(sf_normal_quantile))
    R("log_tails", "[-5,5]", ["lin:-5:5"], N, tails)
    R("log_tails", "[-40,40]", ["lin:-40:40"], N, tails)
    R("log_tails", "far", ["log:5:1e150"], N, tails)
    R("log_tails", "negative-far", ["nlog:5:1e150"], N, tails)
    R("log_tails", "beyond-2^512", ["lin:1.35e154:1.89e154"], N, tails)
    R("mills_ratio", "[-37,5]", ["lin:-37:5"], N, sf_mills_ratio)
    R("mills_ratio", "[5,1e300]", ["log:5:1e300"], N, sf_mills_ratio)
    emit_list("mills_ratio", "edges", [(x,) for x in (5.0, 4.999999999999999, -10.0, -10.000000000000002,
                                                      1.3407807929942596e154, 1.3407807929942598e154, 1e300,
                                                      1.7976931348623157e308)], sf_mills_ratio)
    R("inverse_gaussian_cdf", "x-[0.01,30],shape-[0.05,60]", ["log:0.01:30", "log:0.05:60"], N,
      one(sf_inverse_gaussian_cdf))
    R("normal_interval_prob", "far-apart", ["lin:-6:6", "lin:-6:6"], N,
      lambda a, b: (sf_normal_interval_prob(a, b, a - b),))
    close = []
    for i in range(500):
        b = make_arg("lin:-6:6", frac_seq(i, 0.6180339887498949))
        close.append((b + make_arg("lin:-0.0001:0.0001", frac_seq(i, 0.7548776662466927)), b))
    emit_list("normal_interval_prob", "close", close, lambda a, b: (sf_normal_interval_prob(a, b, a - b),))

    R("log_gamma", "(0,1)", ["lin:1e-9:1"], N, one(sf_log_gamma))
    R("log_gamma", "[1,2]", ["lin:1:2"], N, one(sf_log_gamma))
    R("log_gamma", "(2,15)", ["lin:2:15"], N, one(sf_log_gamma))
    R("log_gamma", "[15,1e6]", ["log:15:1e6"], N, one(sf_log_gamma))
    R("log_gamma", "[1e6,2.55e305]", ["log:1e6:2.55e305"], N, one(sf_log_gamma))
    R("log_gamma", "product-overflow", ["lin:2.5563e305:2.5599e305"], N, one(sf_log_gamma))
    R("log_gamma", "tiny", ["log:2.3e-308:1e-9"], N, one(sf_log_gamma))
    emit_list("log_gamma", "half-integers", [(k + 0.5,) for k in range(15)], one(sf_log_gamma))
    emit_list("log_gamma", "edges", [(x,) for x in (0.0, -3.5, 2.2250738585072014e-308, 2.225073858507202e-308,
                                                    1.0, 2.0, 0.5, 15.0, 14.9, 1.0000000000000002, 1.3407807929942596e154,
                                                    1.3407807929942598e154, 2.5562e305, 2.5599e305)], one(sf_log_gamma))
    R("digamma", "(-50,0.5)", ["lin:-50:0.5"], N, sf_digamma)
    R("digamma", "(0,20)", ["lin:1e-9:20"], N, sf_digamma)
    R("digamma", "[20,1e300]", ["log:20:1e300"], N, sf_digamma)
    R("digamma", "negative-far", ["nlog:50:3e9"], N, sf_digamma)
    emit_list("digamma", "edges", [(x,) for x in (0.0, -2.0, 1e-13, 1.4616321449683622, -24.5, -2147483647.0,
                                                  -2147483648.0, -2147483646.5, 1.3407807929942596e154,
                                                  1.3407807929942598e154, 1.7976931348623157e308)], sf_digamma)
    R("digamma_difference", "hi>20,|a-b|<1000", ["lin:20:200", "lin:-800:1000"], N, sf_digamma_difference)
    R("digamma_difference", "other", ["lin:-30:30", "lin:-30:30"], N, sf_digamma_difference)
    R("digamma_difference", "wide", ["log:0.01:1e300", "log:0.01:1e300"], N, sf_digamma_difference)
    R("digamma_difference", "poles-with-hi>20", ["int:-900:1", "lin:20.5:90"], 400, sf_digamma_difference)
    emit_list("digamma_difference", "edges", [(100.0, 100.0), (100.0, 100.5), (100.5, 100.0), (0.0, 3.0),
                                              (0.0, 25.0), (-2.0, 25.0), (25.0, -3.0), (-2.5, 25.0), (-3.0, -3.0),
                                              (1e-13, 30.0), (21.0, 1e16)], sf_digamma_difference)
    R("trigamma", "(-30,0.5)", ["lin:-30:0.5"], N, sf_trigamma)
    R("trigamma", "[0.5,25]", ["lin:0.5:25"], N, sf_trigamma)
    R("trigamma", "(25,1e40)", ["log:25:1e40"], N, sf_trigamma)
    emit_list("trigamma", "edges", [(x,) for x in (-2.0, -30.5, 25.0, 25.01, 1e35, 1.0000000000000001e35, 0.5)],
              sf_trigamma)
    R("expm1", "[-0.01,0.01]", ["lin:-0.01:0.01"], N, one(sf_expm1))
    R("expm1", "[-5,5]", ["lin:-5:5"], N, one(sf_expm1))
    R("log1p", "[-1/32,1/32]", ["lin:-0.03125:0.03125"], N, one(sf_log1p))
    R("log1p", "(-1,10]", ["lin:-0.999:10"], N, one(sf_log1p))
    R("multivariate_log_gamma", "x-[1,40],p-[1,12]", ["lin:1:40", "int:1:13"], N,
      lambda x, p: sf_multivariate_log_gamma(x, int(p)))

    mixtures = mixture_cases()
    emit_list("mixture_log_probs", "cases", mixtures["log_probs"], mixture_log_probs_row)
    emit_list("mixture_quantile", "cases", mixtures["quantile"], mixture_quantile_row)


# Mixture cases: one line holds count, then weight, mean and sd per component,
# then the point (log probabilities) or the option and probability (quantile).
def mixture_cases():
    import random
    rng = random.Random(20261215)
    log_probs, quantile = [], []
    for _ in range(300):
        n = rng.randint(1, 5)
        comps = [(rng.uniform(0.01, 3.0), rng.uniform(-10, 10), rng.choice([rng.uniform(0.05, 4.0), 1e-9]))
                 for _ in range(n)]
        flat = [v for c in comps for v in c]
        log_probs.append(tuple([n] + flat + [rng.uniform(-15, 15)]))
    for _ in range(300):
        n = rng.randint(1, 4)
        comps = [(rng.uniform(0.05, 3.0), rng.uniform(-6, 6), rng.uniform(0.2, 3.0)) for _ in range(n)]
        flat = [v for c in comps for v in c]
        option = rng.choice([2, 4])
        prob = rng.choice([rng.uniform(0.001, 0.999), 10 ** rng.uniform(-12, -3)])
        quantile.append(tuple([n] + flat + [option, prob]))
    # Quantiles within about 1e-6 of 0, left of the first mean (lower tail) or
    # right of the last (upper tail): there the last Newton step shows in the
    # last bits of the point.
    from statistics import NormalDist
    for k in range(200):
        option = 2 if k % 2 == 0 else 4
        prob = 10 ** rng.uniform(-8, -2)
        sd = rng.uniform(0.3, 2.0)
        z = NormalDist().inv_cdf(prob)
        mean = -sd * z if option == 2 else sd * z
        mean += rng.uniform(-1e-6, 1e-6)
        comps = [(1.0, mean, sd)]
        if k % 4 >= 2:
            comps.append((1e-6, mean + (8.0 if option == 2 else -8.0), 0.5))
            comps.sort(key=lambda c: c[1])
        flat = [v for c in comps for v in c]
        quantile.append(tuple([len(comps)] + flat + [option, prob]))
    return {"log_probs": log_probs, "quantile": quantile}


def unpack_mixture(row):
    n = row[0]
    comps = row[1:1 + 3 * n]
    return n, comps[0::3], comps[1::3], comps[2::3], row[1 + 3 * n:]


def mixture_log_probs_row(*row):
    n, w, m, s, rest = unpack_mixture(row)
    mx = Mixture(w, m, s, options=0, point=rest[0])
    code = mixture_prepare(mx)
    return [code, mx.log_cdf, mx.log_sf, mx.log_density] + mx.w


def mixture_quantile_row(*row):
    n, w, m, s, rest = unpack_mixture(row)
    option, prob = rest
    mx = Mixture(w, m, s, options=option, lower=prob, upper=prob)
    code = mixture_prepare(mx)
    return [code, mx.state, mx.point]


if __name__ == "__main__":
    main()
