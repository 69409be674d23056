# The widget system starts with the fonts converted from the system's (tests/support).
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_widget_frame PRIVATE hux_test_support)
endif()
