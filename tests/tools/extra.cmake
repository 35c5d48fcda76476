# The CLI tests run the built qxmed binary on the fixtures,
add_dependencies(test_tools qxmed)
target_compile_definitions(test_tools PRIVATE QXMED_BINARY="$<TARGET_FILE:qxmed>")
# and call its reading, checking and reporting pieces directly. The common C
# CSV parser is the reference its field splitting is held to.
find_path(QXMED_TEST_CSV_INCLUDE csv.h REQUIRED)
find_library(QXMED_TEST_CSV_LIBRARY csv REQUIRED)
target_include_directories(test_tools PRIVATE ${QXMED_TEST_CSV_INCLUDE})
target_link_libraries(test_tools PRIVATE qxmed_core ${QXMED_TEST_CSV_LIBRARY})
