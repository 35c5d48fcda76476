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

// A pool block that frees itself when its owner leaves scope, for a function
// that leaves by several ways. A long jump must never leave the scope of one:
// none lives in code that runs between the arming of a trap guard and a
// possible trap (the kernels, the workers' jobs). A frame that calls a
// guarded routine may hold one, since resuming stops inside that routine.
template <class T>
class PoolBlock {
public:
    PoolBlock() = default;
    ~PoolBlock() { release(); }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;

    // Frees what the block holds, then takes count zero-filled elements from
    // the pool (nothing for a count not above 0). false when the pool refuses.
    bool allocate(QxPool* pool, int64_t count) {
        release();
        pool_ = pool;
        if (count > 0) data_ = eng_pool_new<T>(pool, static_cast<uint64_t>(count));
        return count <= 0 || data_ != nullptr;
    }

    void release() {
        if (pool_) eng_pool_free(pool_, data_);
    }

    T* get() const { return data_; }

private:
    QxPool* pool_ = nullptr;
    T* data_ = nullptr;
};
