# Compresses with the LZ range-coder writer of the test tree; compares with liblzma.
if(BENCH_PHASE STREQUAL "check")
  pkg_check_modules(LZMA QUIET IMPORTED_TARGET liblzma)
  if(NOT LZMA_FOUND)
    set(BENCH_SKIP "liblzma not found")
  endif()
elseif(BENCH_PHASE STREQUAL "target")
  target_link_libraries(bench_lzrc PRIVATE hux_fontwriter PkgConfig::LZMA)
endif()
