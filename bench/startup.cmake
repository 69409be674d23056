# Starts the runner (and its plug-ins) as a user would; compares with building the tables from
# iconv, which every start did before the table file.
if(BENCH_PHASE STREQUAL "target")
  add_dependencies(bench_startup huxrun quillview_plugin)
  target_link_libraries(bench_startup PRIVATE hux_charset_tables)
  target_compile_definitions(bench_startup PRIVATE HUXRUN_PATH="$<TARGET_FILE:huxrun>"
                             BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-startup-data")
endif()
