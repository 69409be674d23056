# Writes its script with the test image assembler and its container with the container writer;
# the widget system starts with the converted fonts.
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_script_events PRIVATE hux_test_support)
endif()
