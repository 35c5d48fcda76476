// Handing a stream's seed, substream and key to its generator, by the width
// of the generator's words, and emptying the variate caches.
#include "qxvela/codes.h"
#include "rng/stream_steps.h"

namespace {

// A keyed generator without a substream selector takes both in one key: the
// substream in the low bits, the key above them. A key or substream that
// does not fit its bits is reported; the packed value is handed over all
// the same, its lost bits dropped.
void pack_key_and_substream(RandomStream* stream) {
    const RandomGeneratorMethods& m = stream->generator->methods;
    const bool wide = rng_stream_wide_words(stream);
    const int32_t shift = wide ? RNG_KEY_PACK_SHIFT64 : RNG_KEY_PACK_SHIFT32;
    const uint64_t key_limit = wide ? RNG_KEY_PACK_LIMIT64 : RNG_KEY_PACK_LIMIT32;
    const uint64_t substream_limit = (uint64_t{1} << shift) - 1;
    const uint64_t packed = (stream->key << shift) | stream->substream;
    if (stream->key > key_limit) {
        rng_stream_flag(stream, RNG_RC_BAD_KEY);
        rng_message(RNG_SEV_ERROR, RNG_MSG_KEY_TOO_LARGE, stream->key, key_limit, stream->name);
    }
    // Substream bits above the limit would land on the key's and make two
    // (key, substream) pairs one stream.
    if (stream->substream > substream_limit) {
        rng_stream_flag(stream, RNG_RC_BAD_KEY);
        rng_message(RNG_SEV_ERROR, RNG_MSG_KEY_TOO_LARGE, stream->substream, substream_limit, stream->name);
    }
    if (wide) {
        m.set_key64(stream->state, packed);
    } else {
        m.set_key32(stream->state, static_cast<uint32_t>(packed));
    }
}

void empty_variate_caches(RandomStream* stream) {
    stream->gamma_cache.shape = RNG_NO_PARAMETER;
    stream->binomial_cache.p = RNG_NO_PARAMETER;
    stream->binomial_cache.n = RNG_NO_COUNT;
    stream->binomial_cache.underflow = 0;
    stream->poisson_cache.mean = RNG_NO_PARAMETER;
    stream->normal_spare.has_spare = 0;
}

}  // namespace

int32_t rng_apply_stream_settings(RandomStream* stream) {
    if (!stream) return static_cast<int32_t>(QX_OUT_OF_MEMORY);
    if (!stream->generator || !stream->state) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    const RandomGenerator* g = stream->generator;
    const RandomGeneratorMethods& m = g->methods;
    void* state = stream->state;
    const bool wide = rng_stream_wide_words(stream);
    const uint64_t caps = g->capabilities;
    const bool keyed = caps & (RNG_CAP_KEY32 | RNG_CAP_KEY64);

    if (caps & (RNG_CAP_SEED32 | RNG_CAP_SEED64)) {
        if (wide) {
            m.seed64(state, stream->seed);
        } else {
            m.seed32(state, static_cast<uint32_t>(stream->seed));
        }
    }
    if (caps & (RNG_CAP_SUBSTREAM32 | RNG_CAP_SUBSTREAM64)) {
        if (wide) {
            m.set_substream64(state, stream->substream);
            if (keyed) m.set_key64(state, stream->key);
        } else {
            m.set_substream32(state, static_cast<uint32_t>(stream->substream));
            if (keyed) m.set_key32(state, static_cast<uint32_t>(stream->key));
        }
    } else if (keyed) {
        pack_key_and_substream(stream);
    }

    empty_variate_caches(stream);
    stream->ready = 1;
    return stream->status;
}
