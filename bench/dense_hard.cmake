# The peers (dstedc, dsyevd, and dsytrd for the reduced inputs) come from
# reference LAPACK, found through a run path to its own directory and listed
# ahead of OpenBLAS, as in the dense tests; the matrix families and the
# residual and orthogonality measures are the dense tests' own.
find_package(GTest REQUIRED)
target_sources(bench_dense_hard PRIVATE ${CMAKE_SOURCE_DIR}/tests/dense/matrix_families.cpp
                                        ${CMAKE_SOURCE_DIR}/tests/dense/eigen_check.cpp)
target_include_directories(bench_dense_hard PRIVATE ${CMAKE_SOURCE_DIR}/tests)
get_filename_component(_qx_ref_lapack_dir ${QX_REFERENCE_LAPACK} DIRECTORY)
target_link_libraries(bench_dense_hard PRIVATE ${QX_REFERENCE_LAPACK} GTest::gtest)
set_property(TARGET bench_dense_hard APPEND PROPERTY BUILD_RPATH ${_qx_ref_lapack_dir})
