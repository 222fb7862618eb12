# SPDX-License-Identifier: BSD-2-Clause
# HE-AAC through aacdec against ffmpeg's float decoder (aacdec's own
# HE-AAC command lines are in tests/cli/cases.py).
if(NOT TARGET aacdec)
  return()
endif()

# Against ffmpeg's float decoder (a black box, run when the tests run):
# accuracy_report compares, tools/he_aac_accuracy.sh decodes with both.
# Native builds only: the digest test shows that the other targets give the
# same bits.
if(CMAKE_CROSSCOMPILING)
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


# Every committed HE-AAC stream against ffmpeg's float decoder at 16 and 24
# bits: same rate, length and first sample, at least 99.9 % of the samples
# within 1 LSB (256 LSB24 at 24 bits), at least 99 % of the 2048-sample
# blocks at or above 60 dB SNR.
file(GLOB AACD_HE_STREAMS ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/he-aac/*.aac
                          ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/he-aac/*.m4a)
foreach(bits 16 24)
  add_test(NAME he_aac_accuracy_${bits}
    COMMAND ${AACD_ACCURACY} --assert $<TARGET_FILE:aacdec> $<TARGET_FILE:accuracy_report>
            ${AACD_ACCURACY_WORK}/he${bits} ${bits} ${AACD_HE_STREAMS})
  set_tests_properties(he_aac_accuracy_${bits} PROPERTIES TIMEOUT 600)
endforeach()
