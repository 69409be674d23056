# Writes its script with the test image assembler and its container with the container writer.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_script_events PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/ZuptAssembler.cpp)
  target_link_libraries(bench_script_events PRIVATE hux_rco_writer)
endif()
