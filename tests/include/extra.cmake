# The shared library exports exactly its four entry points.
add_test(NAME exports_are_exactly_four
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/include/check_exports.sh $<TARGET_FILE:qxvela>)

# The shared library loads the serial OpenBLAS, whatever the system's
# alternative names.
get_filename_component(_qx_serial_blas_dir ${QX_SERIAL_BLAS} DIRECTORY)
add_test(NAME library_loads_serial_blas
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/include/check_serial_blas.sh $<TARGET_FILE:qxvela> ${_qx_serial_blas_dir})
