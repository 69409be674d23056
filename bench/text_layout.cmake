# Converts its fonts with the font converter over FreeType, which it is also measured beside.
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_text_layout PRIVATE hux_charset_tables hux_fontconv)
endif()
