# Writes its pictures with the test writers; compares with libpng and libjpeg-turbo.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_image_decode PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/PngWriter.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/JpegWriter.cpp)
endif()
