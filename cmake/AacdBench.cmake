# SPDX-License-Identifier: BSD-2-Clause
find_package(benchmark REQUIRED)
# One executable per bench/bench_*.cpp; bench_stream also takes the stage
# capture (bench/stage_capture.cpp).
file(GLOB AACD_BENCH_SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/bench_*.cpp)
foreach(src ${AACD_BENCH_SRCS})
  get_filename_component(name ${src} NAME_WE)
  aacd_objects(objs ${AACD_SUBSYSTEMS})
  add_executable(${name} ${src} ${objs})
  target_include_directories(${name} PRIVATE ${AACD_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE AACD_VECTORS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors")
  target_link_libraries(${name} PRIVATE aacd_test_support benchmark::benchmark aacd_host)
endforeach()
target_sources(bench_stream PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/bench/stage_capture.cpp)
