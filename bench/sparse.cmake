# CXSparse and CHOLMOD are the peers of the sparse benchmarks (Debian's
# libsuitesparse-dev ships no CMake configuration); the library links neither.
find_path(QX_SUITESPARSE_INCLUDE cs.h PATHS /usr/include/suitesparse REQUIRED)
find_library(QX_CXSPARSE_LIB cxsparse REQUIRED)
find_library(QX_CHOLMOD_LIB cholmod REQUIRED)
target_include_directories(bench_sparse PRIVATE ${QX_SUITESPARSE_INCLUDE})
target_link_libraries(bench_sparse PRIVATE ${QX_CXSPARSE_LIB} ${QX_CHOLMOD_LIB})
