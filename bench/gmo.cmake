# Writes its model with the test model writer, and compares with glm.
if(BENCH_PHASE STREQUAL "target")
  target_sources(bench_gmo PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/GmoWriter.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/GimWriter.cpp)
  find_path(GLM_INCLUDE_DIR glm/glm.hpp)
  if(GLM_INCLUDE_DIR)
    target_compile_definitions(bench_gmo PRIVATE HUX_HAVE_GLM=1)
  endif()
endif()
