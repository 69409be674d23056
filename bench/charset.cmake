# Takes its tables from iconv and its fonts from the converter.
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_charset PRIVATE hux_charset_tables hux_fontconv)
endif()
