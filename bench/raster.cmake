# Runs beside pixman's composite.
pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
if(BENCH_PHASE STREQUAL "check" AND NOT PIXMAN_FOUND)
  set(BENCH_SKIP "libpixman-1-dev is needed")
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_raster PRIVATE PkgConfig::PIXMAN)
endif()
