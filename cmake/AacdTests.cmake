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
set(AACD_TEST_DEPS_digest ${AACD_SUBSYSTEMS})
set(AACD_TEST_DEPS_checkasm ${AACD_SUBSYSTEMS})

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
      if(name STREQUAL "host" OR name STREQUAL "digest" OR name STREQUAL "checkasm")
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
  COMMAND ${CMAKE_COMMAND} -DNM=${AACD_NM} -DLIB=$<TARGET_FILE:aacd> -DSANITIZED=${AACD_SANITIZE}
          -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/tests/exported_symbols.txt
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckExports.cmake)

# The aacdec program itself, run as a user would.
if(TARGET aacdec)
  set(AACD_RUN ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:aacdec>)
  string(REPLACE ";" "^^" AACD_RUN_ESC "${AACD_RUN}")
  set(v ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors)
  function(aacd_cli_test name exit expect)
    string(REPLACE ";" "^^" args "${ARGN}")
    add_test(NAME cli_${name} COMMAND ${CMAKE_COMMAND} "-DCMD=${AACD_RUN_ESC}^^${args}" -DEXIT=${exit}
             "-DEXPECT=${expect}" ${AACD_CLI_EXTRA} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/RunCli.cmake)
  endfunction()
  # 88 frames x 1024 samples x 2 channels x 2 bytes + 80-byte header (with the JUNK chunk kept for RF64).
  set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_stereo.wav -DOUTSIZE=360528)
  aacd_cli_test(decode_wav 0 "88 frames, 0 bad" ${v}/b_music_stereo_44k.aac ${CMAKE_BINARY_DIR}/cli_stereo.wav)
  # 45 frames x 1024 x 6 channels x 3 bytes, raw.
  set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_51.raw -DOUTSIZE=829440)
  aacd_cli_test(decode_raw_24 0 "45 frames" --bits 24 --raw ${v}/b_surround_6ch_22k.aac ${CMAKE_BINARY_DIR}/cli_51.raw)
  set(AACD_CLI_EXTRA)
  aacd_cli_test(info 0 "sampling rate: 44100 Hz.*channels: +2" --info ${v}/b_music_stereo_44k.aac)
  aacd_cli_test(drop 0 "3 dropped" --drop 10,20-21 ${v}/b_music_stereo_44k.aac ${CMAKE_BINARY_DIR}/cli_drop.wav)
  aacd_cli_test(missing_file nonzero "cannot open input" ${CMAKE_BINARY_DIR}/no-such-file.aac ${CMAKE_BINARY_DIR}/x.wav)
  aacd_cli_test(no_sync nonzero "no ADTS or ADIF sync" ${v}/manifest.txt ${CMAKE_BINARY_DIR}/x.wav)
  aacd_cli_test(bad_option nonzero "aacdec:" --bits 20 ${v}/b_music_stereo_44k.aac ${CMAKE_BINARY_DIR}/x.wav)

  # Input formats: MP4 decoded as its edit list presents it (88200 samples x 2
  # channels x 2 bytes + the 80-byte header), other formats named and refused.
  set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_m4a.wav -DOUTSIZE=352880)
  aacd_cli_test(mp4 0 "88 frames, 0 bad" ${v}/m4a_music_stereo_44k.m4a ${CMAKE_BINARY_DIR}/cli_m4a.wav)
  set(AACD_CLI_EXTRA)
  aacd_cli_test(mp4_info 0 "container: +MP4 \\(brand 'M4A '\\).*channels: +2.*88200 samples; edit list: 1024 priming"
                --info ${v}/m4a_music_stereo_44k.m4a)
  foreach(case "wav;a WAV file" "ogg;an Ogg file" "flac;a FLAC file" "mp3;an MP3" "mp2;an MP2" "mka;a Matroska"
               "ts;an MPEG transport stream" "latm;a LOAS/LATM stream")
    list(GET case 0 ext)
    list(GET case 1 what)
    aacd_cli_test(foreign_${ext} 1 "the input is ${what}.*not supported" ${v}/foreign/tone.${ext} ${CMAKE_BINARY_DIR}/x.wav)
    aacd_cli_test(foreign_info_${ext} 1 "the input is ${what}" --info ${v}/foreign/tone.${ext})
  endforeach()
  aacd_cli_test(foreign_mp3_without_id3 1 "the input is an MP3" ${v}/foreign/tone_noid3.mp3 ${CMAKE_BINARY_DIR}/x.wav)
endif()

# No writable globals: every object of the library has empty .data and .bss.
find_program(AACD_OBJDUMP NAMES ${_CMAKE_TOOLCHAIN_PREFIX}objdump objdump)
if(CMAKE_OBJDUMP)
  set(AACD_OBJDUMP ${CMAKE_OBJDUMP})
endif()
# (Sanitizer instrumentation adds writable data of its own: plain builds only.)
if(NOT AACD_SANITIZE)
  add_test(NAME no_writable_data
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${AACD_OBJDUMP} -DLIB=$<TARGET_FILE:aacd_static>
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/CheckNoWritableData.cmake)
endif()

# The public header compiles and links from C.
add_executable(test_c_api tests/c_api/c_api_test.c)
set_target_properties(test_c_api PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON LINKER_LANGUAGE CXX)
target_compile_options(test_c_api PRIVATE -pedantic)
target_link_libraries(test_c_api PRIVATE aacd_static)
add_test(NAME c_api COMMAND test_c_api)
