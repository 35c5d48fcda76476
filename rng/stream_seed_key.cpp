// Seed, key and stream note of a binding. Problems set the stream's status
// and go to the message gate; the binding goes on in every case.
#include <bit>

#include "platform/scalar_helpers.h"
#include "qxvela/missing.h"
#include "rng/stream_steps.h"

namespace {

// +0 and -0 are "not asked"; every other value, NaNs included, is asked.
bool is_nonzero(double x) { return (std::bit_cast<uint64_t>(x) << 1) != 0; }

// A missing option reads as 0, in the field too.
double settled_option(double* field) {
    if (qx_is_missing(*field)) *field = 0.0;
    return *field;
}

// A seed or key asked of a generator that takes none: the option, or the
// field's value when no option was given, goes into the warning.
void report_unused(RandomStream* stream, double option, uint64_t value, uint32_t status, uint32_t message) {
    const bool asked = is_nonzero(option);
    if (!asked && value == 0) return;
    rng_stream_flag(stream, status);
    rng_message(RNG_SEV_WARNING, message, asked ? eng_quiet_nan(option) : static_cast<double>(value), stream->name);
}

}  // namespace

void rng_settle_stream_seed(RandomStream* stream) {
    const RandomGenerator* g = stream->generator;
    const double option = settled_option(&stream->seed_option);
    if (g->capabilities & (RNG_CAP_SEED32 | RNG_CAP_SEED64)) {
        const bool asked = is_nonzero(option);
        if (asked) stream->seed = rng_double_to_word(rng_check_seed(option, g->max_seed));
        if (stream->seed == 0) {
            // The 32-bit seed is widened without sign, so that it can be
            // given back as a seed option and the workers' seeds above it
            // do not wrap.
            stream->seed = rng_stream_wide_words(stream) ? rng_auto_seed64()
                                                          : static_cast<uint32_t>(rng_auto_seed32());
        } else if (asked && !eng_equals(option, static_cast<double>(stream->seed))) {
            rng_message(RNG_SEV_WARNING, RNG_MSG_SEED_CHANGED, option, g->max_seed, stream->name, stream->seed,
                        stream->seed);
        }
        return;
    }
    report_unused(stream, option, stream->seed, RNG_RC_NOT_SEEDABLE, RNG_MSG_SEED_NOT_USED);
}

void rng_check_stream_key(RandomStream* stream) {
    const RandomGenerator* g = stream->generator;
    const double option = settled_option(&stream->key_option);
    if (g->capabilities & (RNG_CAP_KEY32 | RNG_CAP_KEY64)) {
        // NaNs and infinities fail the integral test, judged by bits: a
        // signalling NaN from the host traps at any comparison, and a quiet
        // one sharing the condition with the test may be made first
        // (platform/scalar_helpers.h); the ordered comparisons stay behind it.
        const bool integral = eng_is_integer(option);
        if (!integral || option < 0.0 || option > static_cast<double>(g->max_key)) {
            rng_stream_flag(stream, RNG_RC_BAD_KEY);
            rng_message(RNG_SEV_ERROR, RNG_MSG_KEY_INVALID, eng_quiet_nan(option), g->max_key, stream->name);
        } else if (stream->key > g->max_key) {
            rng_stream_flag(stream, RNG_RC_BAD_KEY);
            rng_message(RNG_SEV_ERROR, RNG_MSG_KEY_TOO_LARGE, stream->key, g->max_key, stream->name);
        }
        return;
    }
    report_unused(stream, option, stream->key, RNG_RC_NOT_KEYED, RNG_MSG_KEY_NOT_USED);
}

void rng_write_stream_note(RandomStream* stream) {
    const uint64_t flags = stream->flags;
    if (!(flags & RNG_STREAM_NOTE_WANTED) || (flags & RNG_STREAM_NOTE_ISSUED)) return;
    stream->flags = flags | RNG_STREAM_NOTE_ISSUED;
    const RandomGenerator* g = stream->generator;
    const char* label = (g->capabilities & RNG_CAP_DESCRIBED) ? g->description : g->name;
    if (stream->key != 0) {
        rng_message(RNG_SEV_NOTE, RNG_MSG_STREAM_KEYED, label, stream->seed, stream->seed, stream->key, stream->key);
    } else if (stream->seed != 0) {
        rng_message(RNG_SEV_NOTE, RNG_MSG_STREAM_SEEDED, label, stream->seed, stream->seed);
    } else {
        rng_message(RNG_SEV_NOTE, RNG_MSG_STREAM_UNSEEDED, label, uint64_t{0});
    }
}
