// The oracle must really be reference LAPACK: OpenBLAS exports the same LAPACK
// names, and whichever library comes first in the global lookup order wins,
// both for the test's own calls and for LAPACK's calls among its routines.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string library_of(const char* symbol) {
    void* p = dlsym(RTLD_DEFAULT, symbol);
    if (p == nullptr) return "(not found)";
    Dl_info info{};
    if (dladdr(p, &info) == 0 || info.dli_fname == nullptr) return "(unknown)";
    return info.dli_fname;
}

}  // namespace

TEST(OracleLink, LapackNamesResolveToReferenceLapack) {
    for (const char* name : {"dsyevd_", "dsytrd_", "dsterf_", "dlarfg_", "dlapy2_", "dlacpy_", "dlaset_",
                             "dlarf_", "dlarfy_", "dlatrd_", "dsytd2_"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library_of(name).find("/lapack/liblapack.so"), std::string::npos) << library_of(name);
    }
}

TEST(OracleLink, BlasNamesResolveToOpenBlas) {
    for (const char* name : {"dnrm2_", "dgemv_", "dsyr2k_"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library_of(name).find("openblas"), std::string::npos) << library_of(name);
    }
}
