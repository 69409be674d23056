# Writes its container with the container writer.
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_container PRIVATE hux_rco_writer)
endif()
