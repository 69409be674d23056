# The engine stand-in's renderer and module, beside a minimal litehtml container of the bench's
# own over FreeType and pixman.
if(BENCH_PHASE STREQUAL "check")
  if(NOT TARGET quillview_engine_core)
    set(BENCH_SKIP "the engine stand-in is not built")
  endif()
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_engine_page PRIVATE quillview_engine quillview_engine_core)
endif()
