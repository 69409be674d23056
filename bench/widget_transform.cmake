# Compares with glm doing the same transforms.
find_path(GLM_INCLUDE_DIR glm/glm.hpp)
if(BENCH_PHASE STREQUAL "check" AND NOT GLM_INCLUDE_DIR)
  set(BENCH_SKIP "libglm-dev is needed")
endif()
