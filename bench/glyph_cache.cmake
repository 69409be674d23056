# Takes its font from the converter (FreeType over the installed CJK face).
if(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_glyph_cache PRIVATE hux_fontconv)
endif()
