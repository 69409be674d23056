# Runs the runner's frame loop in the benchmark's process as huxrun runs it: over libhux.so
# alone (not the static copy the other benchmarks link), with the runner's own sources and the
# plug-ins it loads.
if(BENCH_PHASE STREQUAL "target")
  set_property(TARGET bench_frame_rest PROPERTY LINK_LIBRARIES "")
  set(runner_sources ${HUXRUN_SOURCES})
  list(FILTER runner_sources EXCLUDE REGEX "/main\\.cpp$")
  target_sources(bench_frame_rest PRIVATE ${runner_sources})
  hux_shell_target(bench_frame_rest)
  target_include_directories(bench_frame_rest PRIVATE ${CMAKE_SOURCE_DIR}/tools/huxrun ${CMAKE_SOURCE_DIR}/host/engine)
  target_link_libraries(bench_frame_rest PRIVATE hux_shell hux_charset_tables quillview_engine benchmark::benchmark)
  add_dependencies(bench_frame_rest huxrun quillview_plugin http_storage)
  target_compile_definitions(bench_frame_rest PRIVATE HUXRUN_PATH="$<TARGET_FILE:huxrun>"
                             BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-frame-rest-data")
endif()
