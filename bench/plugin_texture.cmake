# Writes its picture with the test PNG writer into a container; compares with libpng.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_plugin_texture PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/PngWriter.cpp)
  target_link_libraries(bench_plugin_texture PRIVATE hux_rco_writer)
endif()
