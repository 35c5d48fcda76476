# CXSparse and CHOLMOD (Debian's libsuitesparse-dev, which ships no CMake
# configuration) are oracles of the sparse tests only; the library links
# neither.
find_path(QX_SUITESPARSE_INCLUDE cs.h PATHS /usr/include/suitesparse REQUIRED)
find_library(QX_CXSPARSE_LIB cxsparse REQUIRED)
find_library(QX_CHOLMOD_LIB cholmod REQUIRED)
target_include_directories(test_sparse PRIVATE ${QX_SUITESPARSE_INCLUDE})
target_link_libraries(test_sparse PRIVATE ${QX_CXSPARSE_LIB} ${QX_CHOLMOD_LIB})
# The factor routines' tests once more under OpenBLAS's Prescott and Nehalem
# kernels, whose DSCAL compares its factor with zero by an instruction that
# traps on any NaN in the library's floating-point mode: a routine that
# scaled a column by DSCAL fails only there (the signalling-NaN test of the
# lists, whose pivot-only column is scaled in a plain loop for that reason),
# and OpenBLAS picks neither on a current processor. The kernel is set for
# these entries alone; every other test keeps the one OpenBLAS picks.
foreach(_core Prescott Nehalem)
  gtest_discover_tests(test_sparse TEST_FILTER "Factor*" TEST_PREFIX "OPENBLAS_CORETYPE_${_core}."
                       DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 900 LABELS sparse ENVIRONMENT "OPENBLAS_CORETYPE=${_core}")
endforeach()
