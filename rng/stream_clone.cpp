// An independent copy of a random stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rng/random_stream.h"

namespace {

// The same place in target as p has in source, when p points into source.
template <class T>
T* rebased(T* p, const RandomStream* source, RandomStream* target) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(source);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!p || at < base || at - base >= sizeof(RandomStream)) return p;
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(target) + (at - base));
}

}  // namespace

void rng_clone_stream(const RandomStream* source, RandomStream* target) {
    std::memcpy(static_cast<void*>(target), static_cast<const void*>(source), sizeof(RandomStream));
    target->generator = rebased(source->generator, source, target);
    target->state = rebased(source->state, source, target);
    target->method_name = rebased(source->method_name, source, target);
}
