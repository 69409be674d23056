# Runs beside glibc and {fmt}.
find_package(fmt QUIET)
if(BENCH_PHASE STREQUAL "check" AND NOT fmt_FOUND)
  set(BENCH_SKIP "libfmt-dev is needed")
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_format PRIVATE fmt::fmt)
endif()
