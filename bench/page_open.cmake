# Writes its container with the container writer and its pictures with the PNG writer; compares
# with libpng decoding the same pictures.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_page_open PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/PngWriter.cpp)
  target_link_libraries(bench_page_open PRIVATE hux_rco_writer PNG::PNG)
endif()
