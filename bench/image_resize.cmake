# Runs beside libswscale.
pkg_check_modules(SWSCALE QUIET IMPORTED_TARGET libswscale libavutil)
if(BENCH_PHASE STREQUAL "check" AND NOT SWSCALE_FOUND)
  set(BENCH_SKIP "libswscale-dev is needed")
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_image_resize PRIVATE PkgConfig::SWSCALE)
endif()
