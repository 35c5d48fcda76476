# qxmed's CSV reader, and as its peer the reader it replaced on libcsv.
find_path(QX_BENCH_CSV_INCLUDE csv.h REQUIRED)
find_library(QX_BENCH_CSV_LIBRARY csv REQUIRED)
target_sources(bench_csv_read PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/peers/csv_columns_libcsv.cpp)
target_include_directories(bench_csv_read PRIVATE ${QX_BENCH_CSV_INCLUDE})
target_link_libraries(bench_csv_read PRIVATE qxmed_core ${QX_BENCH_CSV_LIBRARY})
