# CXSparse and CHOLMOD (Debian's libsuitesparse-dev, which ships no CMake
# configuration) are oracles of the sparse tests only; the library links
# neither.
find_path(QX_SUITESPARSE_INCLUDE cs.h PATHS /usr/include/suitesparse REQUIRED)
find_library(QX_CXSPARSE_LIB cxsparse REQUIRED)
find_library(QX_CHOLMOD_LIB cholmod REQUIRED)
target_include_directories(test_sparse PRIVATE ${QX_SUITESPARSE_INCLUDE})
target_link_libraries(test_sparse PRIVATE ${QX_CXSPARSE_LIB} ${QX_CHOLMOD_LIB})
