# The peers are reference LAPACK's dsyevd and dsyev on the library's OpenBLAS:
# reference LAPACK is found through a run path to its own directory (the soname
# may resolve to OpenBLAS through the system's alternatives) and listed ahead
# of OpenBLAS, which exports the same LAPACK names.
get_filename_component(_qx_ref_lapack_dir ${QX_REFERENCE_LAPACK} DIRECTORY)
target_link_libraries(bench_dense PRIVATE ${QX_REFERENCE_LAPACK} ${CMAKE_DL_LIBS})
set_property(TARGET bench_dense APPEND PROPERTY BUILD_RPATH ${_qx_ref_lapack_dir})
