# Writes its pictures with the test writers; compares with giflib, libtiff, libjpeg-turbo and
# plain loops.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_picture_decode PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/GifWriter.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/TiffWriter.cpp ${CMAKE_SOURCE_DIR}/tests/support/BmpWriter.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/GimWriter.cpp ${CMAKE_SOURCE_DIR}/tests/support/JpegWriter.cpp)
  target_link_libraries(bench_picture_decode PRIVATE GIF::GIF TIFF::TIFF JPEG::JPEG)
endif()
