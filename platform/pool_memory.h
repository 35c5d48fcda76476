// Blocks from a host pool. The engine asks for zero-filled blocks and relies
// on it: fresh records are tested and summed into before they are written.
#pragma once

#include <cstdint>

#include "qxvela/codes.h"
#include "qxvela/host_abi.h"

template <class T>
T* eng_pool_new(QxPool* pool, uint64_t count = 1) {
    return static_cast<T*>(pool->qxPoolAlloc(pool, sizeof(T) * count, QX_ALLOC_ZERO));
}

// Frees the block, if any, and clears the caller's pointer.
template <class T>
void eng_pool_free(QxPool* pool, T*& block) {
    if (block) pool->qxPoolFree(pool, const_cast<void*>(static_cast<const void*>(block)));
    block = nullptr;
}
