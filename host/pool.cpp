// Memory pools: every block the library uses comes from one of these. A pool
// keeps its blocks on a list so that destroying it frees what is left, and
// counts them so that tests can find leaks.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/host_state.h"

namespace {

// pool_free and pool_release_all clear this field to 0 before freeing a header, so it is found
// only in headers of blocks that are still listed; free and realloc refuse a pointer whose header
// lacks it.
constexpr uint64_t kBlockMagic = 0x716B6C6F6F70ull;  // marks our block headers
// Fill byte for new bytes when the host config enables poisoning and the caller did not pass
// QX_ALLOC_ZERO.
constexpr unsigned char kPoison = 0xA5;

// Sits in front of every block; 32 bytes keep the block 16-byte aligned.
struct BlockHeader {
    BlockHeader* prev;
    BlockHeader* next;
    // Bytes the caller asked for, not counting the header.
    uint64_t size;
    uint64_t magic;
};
// The caller's pointer is the address just past the header, so a header size that is a multiple of
// 16 keeps it at the same 16-byte alignment malloc gave the header.
static_assert(sizeof(BlockHeader) % 16 == 0);

}  // namespace

// pool_of casts the QxPool pointer handed out back to HostPool, which depends on abi being the
// first member.
struct HostPool {
    QxPool abi;
    Host* host;
    std::string name;
    // Guards head and live; host->blocks is a separate atomic, host-wide count.
    std::mutex mutex;
    BlockHeader* head = nullptr;
    int64_t live = 0;
};

namespace {

HostPool* pool_of(QxPool* p) { return reinterpret_cast<HostPool*>(p); }
BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }
void* block_of(BlockHeader* h) { return h + 1; }

bool injected_failure(HostPool* pool) {
    Host* host = pool->host;
    if (host->fail_alloc.fires()) return true;
    // The relaxed load skips the mutex in the common case; the name is compared under the lock
    // because qxhost_fail_pool can change it concurrently.
    if (host->fail_pool_on.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(host->fail_pool_mutex);
        if (host->fail_pool_on.load(std::memory_order_relaxed) && host->fail_pool_name == pool->name) return true;
    }
    return false;
}

// Fills bytes [from, to) of a fresh or grown block as the flags ask.
void fill_fresh(HostPool* pool, void* block, uint64_t from, uint64_t to, uint32_t flags) {
    if (to <= from) return;
    // Zero wins when the flag is set or poisoning is off. For a realloc from 16 to 48 bytes, only
    // bytes 16 to 48 are filled and the old contents stay.
    bool zero = (flags & QX_ALLOC_ZERO) != 0 || !pool->host->config.poison_dirty_blocks;
    std::memset(static_cast<char*>(block) + from, zero ? 0 : kPoison, to - from);
}

// Pushes at the front; callers hold pool->mutex.
void link(HostPool* pool, BlockHeader* h) {
    h->prev = nullptr;
    h->next = pool->head;
    if (pool->head) pool->head->prev = h;
    pool->head = h;
}

void unlink(HostPool* pool, BlockHeader* h) {
    if (h->prev) h->prev->next = h->next;
    else pool->head = h->next;
    if (h->next) h->next->prev = h->prev;
}

// Keeps sizeof(BlockHeader) + bytes from overflowing the size passed to malloc and realloc.
bool size_fits(uint64_t bytes) { return bytes <= UINT64_MAX / 2 - sizeof(BlockHeader); }

void* pool_alloc(QxPool* p, uint64_t bytes, uint32_t flags) {
    if (!p) return nullptr;
    HostPool* pool = pool_of(p);
    if (!size_fits(bytes) || injected_failure(pool)) return nullptr;
    // malloc and filling run outside the lock; only the list insert is serialized.
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (!h) return nullptr;
    h->size = bytes;
    h->magic = kBlockMagic;
    fill_fresh(pool, block_of(h), 0, bytes, flags);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        link(pool, h);
        ++pool->live;
    }
    pool->host->blocks.fetch_add(1, std::memory_order_relaxed);
    return block_of(h);
}

int32_t pool_free(QxPool* p, void* block) {
    // A null pool or block is a no-op that reports success.
    if (!p || !block) return 0;
    HostPool* pool = pool_of(p);
    BlockHeader* h = header_of(block);
    if (h->magic != kBlockMagic) return qx_status(QX_BAD_ARGUMENT);
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        unlink(pool, h);
        --pool->live;
    }
    h->magic = 0;
    std::free(h);
    pool->host->blocks.fetch_sub(1, std::memory_order_relaxed);
    return 0;
}

void* pool_realloc(QxPool* p, void* block, uint64_t bytes, uint32_t flags) {
    if (!p) return nullptr;
    // A null block behaves like an allocation, as with C realloc.
    if (!block) return pool_alloc(p, bytes, flags);
    HostPool* pool = pool_of(p);
    BlockHeader* h = header_of(block);
    if (h->magic != kBlockMagic || !size_fits(bytes) || injected_failure(pool)) return nullptr;
    // The block stays on the list while realloc runs; only its neighbours'
    // links change once the new address is known.
    std::lock_guard<std::mutex> lock(pool->mutex);
    uint64_t old_size = h->size;
    // The neighbours are saved first because realloc may move the header, after which it can no
    // longer be read at its old address.
    BlockHeader* prev = h->prev;
    BlockHeader* next = h->next;
    auto* moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + bytes));
    // The live count and host count need no change, since the block count is the same either way.
    if (!moved) return nullptr;  // the old block is untouched and still listed
    moved->size = bytes;
    if (prev) prev->next = moved;
    else pool->head = moved;
    if (next) next->prev = moved;
    // When the block shrinks, to <= from and nothing is filled.
    fill_fresh(pool, block_of(moved), old_size, bytes, flags);
    return block_of(moved);
}

// Takes no lock; its callers run it just before deleting the pool. The host count drops by all
// freed blocks in one step.
void pool_release_all(HostPool* pool) {
    int64_t freed = 0;
    BlockHeader* h = pool->head;
    while (h) {
        BlockHeader* next = h->next;
        h->magic = 0;
        std::free(h);
        ++freed;
        h = next;
    }
    pool->head = nullptr;
    pool->live = 0;
    pool->host->blocks.fetch_sub(freed, std::memory_order_relaxed);
}

int32_t pool_destroy(QxPool* p) {
    if (!p) return 0;
    HostPool* pool = pool_of(p);
    // Unregistered first, so host_free_pools will not release this pool a second time.
    pool->host->pools.remove(pool);
    pool_release_all(pool);
    delete pool;
    return 0;
}

QxPool* pool_create(QxServices* services, QxPoolAttrs*, QxJournal*, const char* name) {
    Host* host = host_of(services);
    // The nothrow form gives null on failure instead of throwing; {} zeroes the abi record.
    auto* pool = new (std::nothrow) HostPool{};
    if (!pool) return nullptr;
    pool->host = host;
    if (name) pool->name = name;
    pool->abi.qxPoolDestroy = pool_destroy;
    pool->abi.qxPoolAlloc = pool_alloc;
    pool->abi.qxPoolFree = pool_free;
    pool->abi.qxPoolRealloc = pool_realloc;
    // Registered so host_free_pools can release pools still open when the host goes away.
    host->pools.add(pool);
    return &pool->abi;
}

}  // namespace

void host_install_pools(Host* host) { host->abi.qxPoolCreate = pool_create; }

// The number returned counts pools that were never destroyed.
int64_t host_free_pools(Host* host) {
    int64_t n = 0;
    for (HostPool* pool : host->pools.take()) {
        pool_release_all(pool);
        delete pool;
        ++n;
    }
    return n;
}

int64_t qxhost_pool_live_blocks(const QxPool* p) {
    if (!p) return 0;
    auto* pool = reinterpret_cast<HostPool*>(const_cast<QxPool*>(p));
    std::lock_guard<std::mutex> lock(pool->mutex);
    return pool->live;
}

// A linear walk of the list; it also answers -1 for a block of another pool.
int64_t qxhost_block_bytes(const QxPool* p, const void* block) {
    if (!p || !block) return -1;
    auto* pool = reinterpret_cast<HostPool*>(const_cast<QxPool*>(p));
    std::lock_guard<std::mutex> lock(pool->mutex);
    for (BlockHeader* h = pool->head; h; h = h->next)
        if (block_of(h) == block) return static_cast<int64_t>(h->size);
    return -1;
}

void qxhost_fail_allocation(QxServices* services, int64_t k) { host_of(services)->fail_alloc.arm(k); }

void qxhost_fail_pool(QxServices* services, const char* name) {
    Host* host = host_of(services);
    std::lock_guard<std::mutex> lock(host->fail_pool_mutex);
    // A null name stores an empty name and switches the fault off.
    host->fail_pool_name = name ? name : "";
    host->fail_pool_on.store(name != nullptr, std::memory_order_relaxed);
}
