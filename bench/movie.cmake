# Encodes its movie and its music with the test writers (libavcodec, libFLAC); compares with
# libavcodec and libFLAC driven directly.
if(BENCH_PHASE STREQUAL "check")
  if(NOT TARGET hux_test_support)
    set(BENCH_SKIP "the test writers are not built")
  endif()
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_movie PRIVATE hux_test_support PkgConfig::LIBAV PkgConfig::FLAC)
endif()
