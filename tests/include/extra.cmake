# The shared library exports exactly its four entry points.
add_test(NAME exports_are_exactly_four
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/include/check_exports.sh $<TARGET_FILE:qxvela>)
