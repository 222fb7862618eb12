# GoogleTest from the Debian sources, built for the target being compiled.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${AACD_GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Third-party code: its warnings are not ours to fix.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

# tests/<folder>/*.cpp form one test program, linked with the subsystems it needs.
set(AACD_TEST_DEPS_bitstream bitstream)
set(AACD_TEST_DEPS_config config bitstream syntax spectral)
set(AACD_TEST_DEPS_syntax syntax bitstream spectral config)
set(AACD_TEST_DEPS_spectral spectral syntax bitstream config)
set(AACD_TEST_DEPS_sp sp)
set(AACD_TEST_DEPS_filterbank filterbank sp)
set(AACD_TEST_DEPS_conceal conceal syntax spectral bitstream config)
set(AACD_TEST_DEPS_decoder ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_host ${AACD_SUBSYSTEMS})

file(GLOB AACD_TEST_FOLDERS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
foreach(dir ${AACD_TEST_FOLDERS})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(srcs AND DEFINED AACD_TEST_DEPS_${name})
      aacd_objects(objs ${AACD_TEST_DEPS_${name}})
      add_executable(test_${name} ${srcs} ${objs})
      target_include_directories(test_${name} PRIVATE ${AACD_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_compile_definitions(test_${name} PRIVATE
        AACD_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        AACD_VECTORS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors")
      target_link_libraries(test_${name} PRIVATE gtest_main)
      if(name STREQUAL "host")
        target_link_libraries(test_${name} PRIVATE aacd_host)
      endif()
      add_test(NAME ${name} COMMAND test_${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
    endif()
  endif()
endforeach()

# Only the documented names leave the shared library.
find_program(AACD_NM NAMES ${CMAKE_CXX_COMPILER_TARGET}-nm ${_CMAKE_TOOLCHAIN_PREFIX}nm nm)
if(CMAKE_NM)
  set(AACD_NM ${CMAKE_NM})
endif()
add_test(NAME exported_symbols
  COMMAND ${CMAKE_COMMAND} -DNM=${AACD_NM} -DLIB=$<TARGET_FILE:aacd>
          -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/exported_symbols.txt
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckExports.cmake)
