// Uniform variates: the stream's default uniform, unchanged. The bootstrap
// fills its resampling arrays here, one indirect call per value.
//
// What the default uniforms can return at the ends of [0, 1): every generator
// with 64-bit words (the XOR family, FRY2X64, FRY4X64, SUBKEY64, PCG64I, MH3,
// MT64, RDRAND) lies strictly inside (0, 1); so do MT1998, MT32 and MTSWITCH,
// whose words are never 0. FRY2X32, SUBKEY32, PCG32I and LEHMER redraw a zero
// word up to 99 times and then give 0.0, so they can return 0 (only from a
// degenerate state). None returns 1, so u * n always truncates below n.
#include "rng/variate_frame.h"

double rng_draw_uniform(RandomStream* stream) { return rng_next_uniform(stream); }

int32_t rng_fill_uniform(RandomStream* stream) {
    const RngUniformFn uniform = stream->uniform;
    void* const state = stream->state;
    return rng_fill_frame(stream, [uniform, state] { return uniform(state); });
}
