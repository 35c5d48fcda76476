# The CLI tests run the built qxmed binary on the fixtures,
add_dependencies(test_tools qxmed)
target_compile_definitions(test_tools PRIVATE QXMED_BINARY="$<TARGET_FILE:qxmed>")
# and call its reading, checking and reporting pieces directly.
target_link_libraries(test_tools PRIVATE qxmed_core)
