# The peers dgeqrf, dgelqf and dgels come from reference LAPACK, listed ahead
# of OpenBLAS (which exports LAPACK names too) and found through a run path to
# its own directory, as in the dense tests; both sides use the same OpenBLAS.
get_filename_component(_qx_ref_lapack_dir ${QX_REFERENCE_LAPACK} DIRECTORY)
target_link_libraries(bench_dense_qr PRIVATE ${QX_REFERENCE_LAPACK} ${CMAKE_DL_LIBS})
set_property(TARGET bench_dense_qr APPEND PROPERTY BUILD_RPATH ${_qx_ref_lapack_dir})
