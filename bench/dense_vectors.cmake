# The peers (dsyevd, dsyevx, dtrevc3, dormqr) come from reference LAPACK, listed ahead of
# OpenBLAS (which exports LAPACK names too) and found through a run path to its
# own directory, as in the dense tests.
get_filename_component(_qx_ref_lapack_dir ${QX_REFERENCE_LAPACK} DIRECTORY)
target_link_libraries(bench_dense_vectors PRIVATE ${QX_REFERENCE_LAPACK})
set_property(TARGET bench_dense_vectors APPEND PROPERTY BUILD_RPATH ${_qx_ref_lapack_dir})
