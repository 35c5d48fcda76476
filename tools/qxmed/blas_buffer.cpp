#include "tools/qxmed/blas_buffer.h"

#include <sys/mman.h>

#include <cstdint>

#include "qxvela/blas.h"
#include "tools/qxmed/memory_error.h"

namespace {

// OpenBLAS's BUFFER_SIZE on x86-64 (32 << 22 bytes), its first request.
constexpr uint64_t kBlasBufferBytes = uint64_t{32} << 22;

}  // namespace

void take_blas_buffer() {
    // Nothing else maps memory in between: the analysis has no threads yet.
    void* probe = mmap(nullptr, kBlasBufferBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) throw_memory_error("the BLAS library's work buffer", kBlasBufferBytes);
    munmap(probe, kBlasBufferBytes);
    // A symmetric matrix-vector product of order 1 takes the buffer.
    const double a = 1.0, x = 1.0;
    double y = 0.0;
    qx_blas::dsymv("L", 1, 1.0, &a, 1, &x, 1, 0.0, &y, 1);
}
