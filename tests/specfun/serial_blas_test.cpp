// The BLAS the library calls is serial: the library's threads are the host's
// workers, and a threaded BLAS would start threads of its own inside each of
// them. Fails when a threaded OpenBLAS is what the process loaded (through
// the system's alternative, LD_LIBRARY_PATH or a preload).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "qxvela/blas.h"

// OpenBLAS's own report: 0 sequential, 1 threads, 2 OpenMP. Weak, so that a
// BLAS other than OpenBLAS (all serial here) links too.
extern "C" int openblas_get_parallel() __attribute__((weak));

namespace {

std::string library_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return "?";
    return info.dli_fname;
}

TEST(SerialBlas, TheLoadedBlasRunsOnTheCallersThreadOnly) {
    const std::string blas = library_of(reinterpret_cast<const void*>(&dgemm_));
    ASSERT_NE(openblas_get_parallel, nullptr) << "the library's BLAS is not OpenBLAS: " << blas;
    EXPECT_EQ(openblas_get_parallel(), 0) << "threaded BLAS loaded from " << blas;
}

}  // namespace
