// What every variate method shares: the stream's uniform, the fill frame and
// the answer to rejected parameters. A distribution writes its draw once, as
// an inline routine, and both its draw and its fill call it, so a fill's
// values and its use of uniforms, caches and spare are those of successive
// draws.
#pragma once

#include <cstdint>

#include "qxvela/missing.h"
#include "rng/random_stream.h"

// The next uniform of the stream, read through the stream at every use.
inline double rng_next_uniform(RandomStream* stream) { return stream->uniform(stream->state); }

// Writes fill_count values of draw() in ascending order and returns 0; a null
// array or a count below 1 returns 1 without calling draw.
template <class Draw>
inline int32_t rng_fill_frame(RandomStream* stream, Draw draw) {
    double* const out = stream->fill_array;
    const int64_t count = stream->fill_count;
    if (!out || count < 1) return 1;
    for (int64_t i = 0; i < count; ++i) out[i] = draw();
    return 0;
}

// The fill of rejected parameters: MISSING_INVALID everywhere, nothing drawn.
inline int32_t rng_fill_rejected(RandomStream* stream) {
    return rng_fill_frame(stream, [] { return MISSING_INVALID; });
}

// A fill whose parameters were checked once, before any element.
template <class Draw>
inline int32_t rng_fill_checked(RandomStream* stream, bool accepted, Draw draw) {
    return accepted ? rng_fill_frame(stream, draw) : rng_fill_rejected(stream);
}

// Defines rng_draw_<name> and rng_fill_<name> from one expression: params is
// the parenthesised parameter list (the stream first, named stream), accepts
// the parameter check made once per draw or fill, and the rest the value of
// one draw. Both methods evaluate the same expression, so a fill's values,
// uniforms, caches and spare are those of successive draws.
#define RNG_VARIATE_METHODS(name, params, accepts, ...)                                \
    double rng_draw_##name params { return (accepts) ? (__VA_ARGS__) : MISSING_INVALID; } \
    int32_t rng_fill_##name params {                                                   \
        return rng_fill_checked(stream, (accepts), [&] { return (__VA_ARGS__); });        \
    }
