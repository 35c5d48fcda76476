// Opening a random stream: its own record and storage, the generator the
// method name selects, seed and key, the stream note and the variate methods.
#include <cstring>

#include "qxvela/codes.h"
#include "rng/make_by_name.h"
#include "rng/stream_steps.h"

int32_t rng_open_stream(RandomStream* stream) {
    if (!stream) return 1;
    stream->generator = &stream->record;
    stream->state = stream->storage;
    rng_init_stream(stream);  // the outcome stays in RandomStream.status
    rng_install_variates(&stream->variates);
    return stream->ready ? 0 : 1;
}

int32_t rng_init_stream(RandomStream* stream) {
    if (!stream) return static_cast<int32_t>(QX_OUT_OF_MEMORY);
    if (!stream->generator) stream->generator = &stream->record;
    if (!stream->state) stream->state = stream->storage;
    RandomGenerator* record = stream->generator;
    stream->status = 0;

    // A method name other than the record's own asks for a new generator.
    if (stream->method_name != record->name) {
        const void* requested = stream->method_name;
        stream->method_name = record->name;
        if (requested) stream->flags = (stream->flags | RNG_STREAM_NOTE_WANTED) & ~uint64_t{RNG_STREAM_NOTE_ISSUED};
        stream->status = rng_make_by_name(requested, -1, record, stream->flags);
        stream->uniform = record->methods.uniform;
        stream->state_size = record->methods.state_size(stream->state);
        std::memcpy(stream->name, record->wide_name, sizeof stream->name);
        stream->ready = 0;
    }

    rng_settle_stream_seed(stream);
    rng_check_stream_key(stream);
    rng_write_stream_note(stream);
    rng_apply_stream_settings(stream);
    return stream->status;
}
