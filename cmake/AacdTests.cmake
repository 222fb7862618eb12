# SPDX-License-Identifier: BSD-2-Clause
# GoogleTest from the Debian sources, built for the target being compiled.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${AACD_GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Third-party code: its warnings are not ours to fix.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

# Scripted tests and fixtures: Python's standard library only.
find_program(AACD_PYTHON NAMES python3 REQUIRED)

# tests/<folder>/*.cpp form one test program, linked with the subsystems it needs.
set(AACD_TEST_DEPS_bitstream bitstream)
set(AACD_TEST_DEPS_config config bitstream syntax spectral)
set(AACD_TEST_DEPS_syntax syntax bitstream spectral config)
set(AACD_TEST_DEPS_spectral spectral syntax bitstream config)
set(AACD_TEST_DEPS_sp sp)
set(AACD_TEST_DEPS_filterbank filterbank kernels sp spectral syntax bitstream config)
set(AACD_TEST_DEPS_conceal conceal syntax spectral bitstream config)
set(AACD_TEST_DEPS_decoder ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_host ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_digest ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_damage ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_checkasm ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_sbr ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_ps ${AACD_SUBSYSTEMS})

file(GLOB AACD_TEST_FOLDERS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/tests/*)
foreach(dir ${AACD_TEST_FOLDERS})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(name STREQUAL "support")
      set(srcs) # the aacd_test_support library (CMakeLists.txt), not a test program
    endif()
    if(srcs AND NOT DEFINED AACD_TEST_DEPS_${name})
      message(FATAL_ERROR "tests/${name} holds C++ tests but no AACD_TEST_DEPS_${name} "
                          "(cmake/AacdTests.cmake) names the subsystems they link with")
    endif()
    if(srcs)
      aacd_objects(objs ${AACD_TEST_DEPS_${name}})
      add_executable(test_${name} ${srcs} ${objs})
      target_include_directories(test_${name} PRIVATE ${AACD_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_compile_definitions(test_${name} PRIVATE
        AACD_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        AACD_VECTORS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors")
      target_link_libraries(test_${name} PRIVATE aacd_test_support gtest_main)
      if(name STREQUAL "host" OR name STREQUAL "digest" OR name STREQUAL "checkasm" OR name STREQUAL "damage")
        target_link_libraries(test_${name} PRIVATE aacd_host)
      endif()
      add_test(NAME ${name} COMMAND test_${name})
      set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    endif()
  endif()
endforeach()

# Only the documented names leave the shared library.
find_program(AACD_NM NAMES ${CMAKE_CXX_COMPILER_TARGET}-nm ${_CMAKE_TOOLCHAIN_PREFIX}nm nm)
if(CMAKE_NM)
  set(AACD_NM ${CMAKE_NM})
endif()
add_test(NAME exported_symbols
  COMMAND ${CMAKE_COMMAND} -DNM=${AACD_NM} -DLIB=$<TARGET_FILE:aacd> -DSANITIZED=${AACD_SANITIZE}
          -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/exported_symbols.txt
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckExports.cmake)

# The aacdec program itself, run as a user would.
if(TARGET aacdec)
  set(AACD_RUN ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:aacdec>)
  string(REPLACE ";" "^^" AACD_RUN_ESC "${AACD_RUN}")
  set(v ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors)
  # The table of command lines (tests/cli/cases.py): one test a case, each
  # in a folder of its own under build/cli.
  set(cases ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli/cases.py)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cases})
  execute_process(COMMAND ${AACD_PYTHON} ${cases} list OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${cases} list failed")
  endif()
  string(REPLACE "\n" ";" names "${names}")
  foreach(name ${names})
    add_test(NAME cli_${name} COMMAND ${AACD_PYTHON} ${cases} run ${name} ${CMAKE_BINARY_DIR}/cli ${AACD_RUN})
  endforeach()

  # A write that fails part-way (a full disk) leaves a valid file of whole
  # sample frames, or none.
  add_test(NAME cli_full_disk COMMAND ${AACD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli/check_full_disk.py
           ${CMAKE_BINARY_DIR}/cli/full_disk ${v} ${AACD_RUN})
  # The committed CRC-protected streams are what the script writes (its CRC
  # is computed bit by bit, and asserted against the CRC's check value).
  add_test(NAME crc_vectors COMMAND ${AACD_PYTHON} ${v}/make_crc_vectors.py --check ${v})
endif()

include(cmake/HeAacTests.cmake)

# README.md: the library example (tests/readme_example/example.c, included
# verbatim) compiles as C99 and decodes a 5.1 stream exactly as aacdec does;
# the aacdec section holds the --help text verbatim.
add_executable(readme_example tests/readme_example/example.c)
set_target_properties(readme_example PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON LINKER_LANGUAGE CXX)
target_compile_options(readme_example PRIVATE -pedantic)
target_link_libraries(readme_example PRIVATE aacd_static)
if(TARGET aacdec)
  string(REPLACE ";" "^^" example_run "${CMAKE_CROSSCOMPILING_EMULATOR};$<TARGET_FILE:readme_example>")
  add_test(NAME readme_example COMMAND ${CMAKE_COMMAND} "-DRUN_EXAMPLE=${example_run}" "-DRUN_AACDEC=${AACD_RUN_ESC}"
           -DSTREAM=${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/b_surround_6ch_22k.aac
           -DWORKDIR=${CMAKE_BINARY_DIR}/readme_example_output -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckReadme.cmake)
  add_test(NAME readme_text COMMAND ${CMAKE_COMMAND} -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md
           -DEXAMPLE=${CMAKE_CURRENT_SOURCE_DIR}/tests/readme_example/example.c "-DHELP_CMD=${AACD_RUN_ESC}^^--help"
           -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckReadme.cmake)
endif()

# No writable globals: every object of the library has empty .data and .bss.
find_program(AACD_OBJDUMP NAMES ${_CMAKE_TOOLCHAIN_PREFIX}objdump objdump)
if(CMAKE_OBJDUMP)
  set(AACD_OBJDUMP ${CMAKE_OBJDUMP})
endif()
# (Sanitizer instrumentation adds writable data of its own: plain builds only;
# tools/test.sh runs it on a plain native build as well.)
if(NOT AACD_SANITIZE)
  add_test(NAME no_writable_data
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${AACD_OBJDUMP} -DLIB=$<TARGET_FILE:aacd_static>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckNoWritableData.cmake)
endif()

# The public header compiles and links from C.
add_executable(test_c_api tests/c_api/test_c_api.c)
set_target_properties(test_c_api PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON LINKER_LANGUAGE CXX)
target_compile_options(test_c_api PRIVATE -pedantic)
target_link_libraries(test_c_api PRIVATE aacd_static)
add_test(NAME c_api COMMAND test_c_api)

# Every generated table is what its generator (tools/gen_*.py) writes today.
file(GLOB AACD_GENERATORS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_*.py)
foreach(gen ${AACD_GENERATORS})
  get_filename_component(name ${gen} NAME_WE)
  add_test(NAME generated_${name}
    COMMAND ${AACD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/generated/rerun_generator.py
            ${CMAKE_CURRENT_SOURCE_DIR} ${gen} ${CMAKE_BINARY_DIR}/generated/${name})
endforeach()

# Every source file of a git checkout (tracked or about to be) has its SPDX line.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.git)
  add_test(NAME spdx_lines COMMAND ${AACD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tools/add_spdx.py --check)
endif()
