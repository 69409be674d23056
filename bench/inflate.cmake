# Runs beside zlib and libdeflate.
pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
if(BENCH_PHASE STREQUAL "check" AND NOT LIBDEFLATE_FOUND)
  set(BENCH_SKIP "libdeflate-dev is needed")
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_inflate PRIVATE PkgConfig::LIBDEFLATE)
endif()
