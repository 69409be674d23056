# Writes its container with the container writer and its pictures with the PNG writer; compares
# with libpng decoding the same pictures. The widget system starts with the converted fonts.
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_page_open PRIVATE hux_test_support PNG::PNG)
endif()
