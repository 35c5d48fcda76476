// Record stores. A store whose window holds its whole capacity keeps the rows
// in the window itself: an append copies its row once, every row lies at a
// fixed address and no reader pages. Otherwise rows live in fixed-size chunks
// that never move, so an append copies its row once (twice while it also
// lands in the unflushed window), and the window is filled from the chunks
// block by block.
#include "host/store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qxvela/codes.h"

namespace {

constexpr int64_t kChunkBytes = int64_t{8} << 20;
constexpr int64_t kMaxWindowBytes = int64_t{1} << 32;
// The window of a store whose capacity is too large to hold in one.
constexpr int64_t kPagedWindowRows = 4096;
// A signalling NaN: padding read as a number traps in the library's mode.
constexpr uint64_t kPaddingPattern = 0x7FF4A5A5A5A5A5A5ull;
constexpr size_t kHugePageBytes = size_t{2} << 20;

struct ChunkFree {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Chunk = std::unique_ptr<uint8_t[], ChunkFree>;

// A chunk is written once from end to end, so a run that fills the workers'
// stores with a million rows touches over 100 MB of fresh memory: in 4 KiB
// pages that is tens of thousands of page faults, which on a virtual machine
// cost more than the copy itself. Chunks of at least a huge page are aligned
// to one and offered to the kernel for transparent huge pages (it may
// decline; the advice changes nothing but the page size).
Chunk new_chunk(size_t bytes) {
    if (bytes < kHugePageBytes) return Chunk(static_cast<uint8_t*>(std::malloc(bytes)));
    const size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    Chunk chunk(static_cast<uint8_t*>(std::aligned_alloc(kHugePageBytes, rounded)));
    if (chunk) (void)madvise(chunk.get(), rounded, MADV_HUGEPAGE);
    return chunk;
}

struct StoreHandle {
    int64_t row_bytes = 0, capacity = 0, stride = 0, window_rows = 0;
    int64_t chunk_rows = 0;
    int64_t rows = 0;
    int64_t appends = 0;             // attempts, for fault injection
    bool flushed = false;
    bool rows_in_window = false;     // the window holds the whole capacity and is the rows' storage
    std::vector<Chunk> chunks;
    Chunk window;
    size_t window_bytes = 0;         // held by the window, which may be more than it shows
    int64_t window_first = 0, window_count = 0;

    uint8_t* row(int64_t i) const {
        return chunks[static_cast<size_t>(i / chunk_rows)].get() + (i % chunk_rows) * row_bytes;
    }
    uint8_t* window_row(int64_t k) { return window.get() + k * stride; }
};

struct StoreObject {
    QxStore abi;
    QxStoreMethods methods;
    QxhostStoreConfig config;
    std::vector<StoreHandle*> handles;   // open handles, freed with the store
    // The whole-capacity window of the last handle closed: a store is closed
    // and opened again for every run, and memory used before is not faulted
    // in again page by page.
    Chunk spare_window;
    size_t spare_bytes = 0;
};

StoreObject* store_of(QxStore* s) { return reinterpret_cast<StoreObject*>(s); }

// The handle when it belongs to this store.
StoreHandle* handle_of(QxStore* s, QxStoreHandle h) {
    if (!s || !h) return nullptr;
    auto& hs = store_of(s)->handles;
    return std::find(hs.begin(), hs.end(), h) != hs.end() ? static_cast<StoreHandle*>(h) : nullptr;
}

int32_t store_query(QxStore* s, QxStoreHandle h, int32_t what, int64_t* value, uint64_t) {
    StoreHandle* sh = handle_of(s, h);
    if (!sh || !value) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    switch (what) {
        case QX_STORE_STRIDE: *value = sh->stride; return 0;
        case QX_STORE_ROW_COUNT: *value = sh->rows; return 0;
        case QX_STORE_WINDOW_ROWS: *value = sh->window_rows; return 0;
        case QX_STORE_WINDOW: *value = reinterpret_cast<int64_t>(sh->window.get()); return 0;
        default: return static_cast<int32_t>(QX_BAD_ARGUMENT);
    }
}

int32_t store_destroy(QxStore** variable) {
    if (!variable || !*variable) return 0;
    StoreObject* so = store_of(*variable);
    for (StoreHandle* h : so->handles) delete h;   // a still-open handle goes too
    delete so;
    *variable = nullptr;
    return 0;
}

// The window of a new handle, and in *held the bytes it holds: the store's
// spare one when it is large enough and not over twice the size, so that a
// store once opened for many more rows does not keep that memory for the
// smaller openings after it.
Chunk window_for(StoreObject* so, size_t bytes, bool whole, size_t* held) {
    *held = bytes;
    if (whole && so->spare_window && so->spare_bytes >= bytes && so->spare_bytes / 2 <= bytes) {
        *held = so->spare_bytes;
        so->spare_bytes = 0;
        return std::move(so->spare_window);
    }
    so->spare_window.reset();
    so->spare_bytes = 0;
    return new_chunk(bytes);
}

QxStoreHandle store_open(QxStore* s, QxStoreSpec* spec) {
    if (!s || !spec) return nullptr;
    StoreObject* so = store_of(s);
    const QxhostStoreConfig& c = so->config;
    if (c.fail_open) return nullptr;
    if (spec->row_bytes <= 0 || spec->capacity_rows < 0 || c.window_rows < 0 || c.stride_padding < 0) return nullptr;
    const int64_t stride = spec->row_bytes + c.stride_padding;
    if (stride > kMaxWindowBytes) return nullptr;
    bool whole = c.window_rows == 0 && spec->capacity_rows <= kMaxWindowBytes / stride;
    int64_t window_rows = whole ? std::max<int64_t>(1, spec->capacity_rows) : c.window_rows;
    if (window_rows == 0) window_rows = kPagedWindowRows;
    if (window_rows > kMaxWindowBytes / stride) return nullptr;
    auto* h = new (std::nothrow) StoreHandle;
    if (!h) return nullptr;
    h->row_bytes = spec->row_bytes;
    h->capacity = spec->capacity_rows;
    h->stride = stride;
    h->chunk_rows = std::max<int64_t>(1, kChunkBytes / spec->row_bytes);
    h->window = window_for(so, static_cast<size_t>(window_rows * stride), whole, &h->window_bytes);
    // Memory refused for the whole capacity may still come chunk by chunk.
    if (!h->window && whole) {
        whole = false;
        window_rows = std::min(kPagedWindowRows, window_rows);
        h->window_bytes = static_cast<size_t>(window_rows * stride);
        h->window = new_chunk(h->window_bytes);
    }
    if (!h->window) {
        delete h;
        return nullptr;
    }
    h->window_rows = window_rows;
    h->rows_in_window = whole;
    if (stride > spec->row_bytes) {
        for (int64_t k = 0; k < window_rows; ++k)
            for (int64_t b = spec->row_bytes; b < stride; b += 8)
                std::memcpy(h->window_row(k) + b, &kPaddingPattern, std::min<int64_t>(8, stride - b));
    }
    try {
        so->handles.push_back(h);
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    return h;
}

int32_t store_close(QxStore* s, QxStoreHandle h) {
    StoreHandle* sh = handle_of(s, h);
    if (!sh) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    StoreObject* so = store_of(s);
    auto& hs = so->handles;
    hs.erase(std::find(hs.begin(), hs.end(), sh));
    // Small windows are not kept: each stays exactly its size, so that a
    // reader running past it is caught.
    if (sh->rows_in_window && sh->window_bytes >= kHugePageBytes) {
        so->spare_window = std::move(sh->window);
        so->spare_bytes = sh->window_bytes;
    }
    delete sh;
    return 0;
}

// The chunk that row i of a chunked store goes to exists: false when its
// memory cannot be had.
bool ensure_chunk(StoreHandle* sh, int64_t i) {
    if (i % sh->chunk_rows != 0 || static_cast<size_t>(i / sh->chunk_rows) != sh->chunks.size()) return true;
    const int64_t rows_here = std::min(sh->chunk_rows, sh->capacity - i);
    Chunk chunk = new_chunk(static_cast<size_t>(rows_here * sh->row_bytes));
    if (!chunk) return false;
    try {
        sh->chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A block that does not start at row 0 of a store whose rows live in its
// window: the rows move to chunks first, so that the window may show any
// block and row 0 again afterwards.
bool move_rows_to_chunks(StoreHandle* sh) {
    for (int64_t i = 0; i < sh->rows; ++i) {
        if (!ensure_chunk(sh, i)) return false;
        std::memcpy(sh->row(i), sh->window_row(i), static_cast<size_t>(sh->row_bytes));
    }
    sh->rows_in_window = false;
    sh->window_first = 0;
    sh->window_count = sh->rows;
    return true;
}

int64_t store_next_block(QxStore* s, QxStoreHandle h, int64_t first) {
    StoreHandle* sh = handle_of(s, h);
    if (!sh || first < 0) return -1;
    if (first >= sh->rows) return 0;
    if (sh->rows_in_window) {
        if (first == 0) return sh->rows;
        if (!move_rows_to_chunks(sh)) return -1;
    }
    const int64_t count = std::min(sh->window_rows, sh->rows - first);
    // Run by run: the rows of one chunk lie back to back, and so do those of
    // the window when it has no padding.
    for (int64_t k = 0; k < count;) {
        const int64_t at = (first + k) % sh->chunk_rows;
        const int64_t run = std::min(count - k, sh->chunk_rows - at);
        const uint8_t* from = sh->row(first + k);
        if (sh->stride == sh->row_bytes) {
            std::memcpy(sh->window_row(k), from, static_cast<size_t>(run * sh->row_bytes));
        } else {
            for (int64_t j = 0; j < run; ++j)
                std::memcpy(sh->window_row(k + j), from + j * sh->row_bytes, static_cast<size_t>(sh->row_bytes));
        }
        k += run;
    }
    sh->window_first = first;
    sh->window_count = count;
    return count;
}

int32_t store_flush(QxStore* s, QxStoreHandle h) {
    StoreHandle* sh = handle_of(s, h);
    if (!sh) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    sh->flushed = true;
    return 0;
}

int32_t store_append(QxStore* s, QxStoreHandle h, const double* row) {
    StoreHandle* sh = handle_of(s, h);
    if (!sh || !row) return static_cast<int32_t>(QX_BAD_ARGUMENT);
    ++sh->appends;
    const int64_t fail_at = store_of(s)->config.fail_append_at;
    if (fail_at > 0 && sh->appends == fail_at) return static_cast<int32_t>(QX_FAILED);
    if (sh->rows >= sh->capacity) return static_cast<int32_t>(QX_FAILED);
    const int64_t i = sh->rows;
    if (sh->rows_in_window) {
        std::memcpy(sh->window_row(i), row, static_cast<size_t>(sh->row_bytes));
        sh->window_count = i + 1;
        sh->rows = i + 1;
        return 0;
    }
    if (!ensure_chunk(sh, i)) return static_cast<int32_t>(QX_OUT_OF_MEMORY);
    std::memcpy(sh->row(i), row, static_cast<size_t>(sh->row_bytes));
    // Until the store is flushed or paged, the window shows every row from row 0.
    if (!sh->flushed && sh->window_first == 0 && sh->window_count == i && i < sh->window_rows) {
        std::memcpy(sh->window_row(i), row, static_cast<size_t>(sh->row_bytes));
        ++sh->window_count;
    }
    sh->rows = i + 1;
    return 0;
}

}  // namespace

QxStore* qxhost_store_create(const QxhostStoreConfig& config) {
    auto* so = new (std::nothrow) StoreObject{};
    if (!so) return nullptr;
    so->config = config;
    so->abi.methods = &so->methods;
    so->methods.qxStoreQuery = config.no_query ? nullptr : store_query;
    so->methods.qxStoreDestroy = store_destroy;
    so->methods.qxStoreOpen = store_open;
    so->methods.qxStoreClose = store_close;
    so->methods.qxStoreNextBlock = config.no_next_block ? nullptr : store_next_block;
    so->methods.qxStoreFlush = store_flush;
    so->methods.qxStoreAppend = config.no_append ? nullptr : store_append;
    return &so->abi;
}
