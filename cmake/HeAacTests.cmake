# HE-AAC against ffmpeg's float decoder (a black box, run when the tests
# run): accuracy_report compares, tools/he_aac_accuracy.sh decodes with both.
# Native builds only: the digest test shows that the other targets give the
# same bits.
if(NOT TARGET aacdec OR CMAKE_CROSSCOMPILING)
  return()
endif()
add_executable(accuracy_report tools/accuracy_report.cpp)
set(AACD_ACCURACY ${CMAKE_CURRENT_SOURCE_DIR}/tools/he_aac_accuracy.sh)
set(AACD_ACCURACY_WORK ${CMAKE_BINARY_DIR}/accuracy)

# The tool on LC streams, whose decode is known to meet the targets.
add_test(NAME accuracy_tool_lc
  COMMAND ${AACD_ACCURACY} --assert $<TARGET_FILE:aacdec> $<TARGET_FILE:accuracy_report> ${AACD_ACCURACY_WORK}/lc 16
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/b_music_stereo_44k.aac
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/a_speech_mono_8k.aac)
