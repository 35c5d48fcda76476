// The derivatives of a censored row's term -ln P, shared by the censored
// distributions. P is the probability the row carries: S(x) for a
// right-censored row, F(x) for a left-censored one, F(w + h) - F(w - h) for
// an interval.
#pragma once

#include <cstdint>

#include "engine/models/censored.h"

// Log density standing for a density of exactly 0 at an end of the interval.
constexpr double CENSORED_NO_DENSITY = -1.0e308;

// The partial derivatives of F at one end x, each divided by P: in x
// (fx = f/P, fxx = f'/P), in the shape Q and mixed.
struct CensoredEnd {
    double fx, fxx, fq, fxq, fqq;
};

// All nine derivatives of -ln P from its ends: lower is F's end that enters
// P with a minus sign (w - h of an interval, x of a right-censored row),
// upper the one with a plus sign (w + h, or x of a left-censored row); either
// may be null. With P_w = F_x(upper) - F_x(lower), P_h = F_x(upper) +
// F_x(lower) and P_Q = F_Q(upper) - F_Q(lower): d(-ln P) = -dP/P and
// d2(-ln P) = d(-ln P) d'(-ln P) - d2P/P.
void eng_censored_from_ends(const CensoredEnd* lower, const CensoredEnd* upper, CensoredDerivatives* out);

// f/P at an end from its log density and the term -ln P: exact where P or
// the density underflow. -1 when it would overflow.
double eng_density_ratio(double log_density, double term);

// One end of an interval of a distribution without a shape: the log density
// there and f'/f.
struct IntervalEnd {
    double log_density;
    double slope;
};

// dw, dww, dh, dwh and dhh of an interval row from its two ends and the term
// -ln P itself. 0, or 1 when a density ratio would overflow.
int32_t eng_interval_derivatives(double term, const IntervalEnd& lower, const IntervalEnd& upper,
                                 CensoredDerivatives* out);

// An interval term is even in its centre w, so a distribution symmetric
// about 0 forms it at m = -|w|; the derivatives odd in w then change sign
// where w > 0.
inline void eng_interval_unreflect(double w, CensoredDerivatives* out) {
    if (w > 0.0) {
        out->dw = -out->dw;
        out->dwh = -out->dwh;
    }
}
