# Reference LAPACK is the oracle of the dense tests. The soname liblapack.so.3
# may resolve to OpenBLAS through the system's alternatives, so the test finds
# it through a run path to the reference library's own directory, and lists it
# ahead of OpenBLAS (which exports LAPACK names too): every LAPACK symbol,
# including LAPACK's calls among its own routines, then resolves to the
# reference library while BLAS still comes from OpenBLAS.
# oracle_link_test.cpp checks that resolution at run time.
get_filename_component(_qx_ref_lapack_dir ${QX_REFERENCE_LAPACK} DIRECTORY)
target_link_libraries(test_dense PRIVATE ${QX_REFERENCE_LAPACK} ${CMAKE_DL_LIBS})
set_property(TARGET test_dense APPEND PROPERTY BUILD_RPATH ${_qx_ref_lapack_dir})
