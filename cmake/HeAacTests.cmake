# SPDX-License-Identifier: BSD-2-Clause
# HE-AAC through aacdec, and against ffmpeg's float decoder.
if(NOT TARGET aacdec)
  return()
endif()

# aacdec on HE-AAC: the output rate and length, --info, --core-only. Sizes:
# frames x 2048 samples x channels x 2 bytes + the 80-byte header (frames x
# 1024 for the core alone).
set(he ${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors/he-aac)
set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_he.wav -DOUTSIZE=2654288)
aacd_cli_test(he_aac_adts 0 "324 frames, 0 bad.*44100 Hz, 2 channel" ${he}/he1_st44_48.aac ${CMAKE_BINARY_DIR}/cli_he.wav)
set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_he_hier.wav -DOUTSIZE=2654288)
aacd_cli_test(he_aac_mp4_hier 0 "324 frames, 0 bad.*44100 Hz, 2 channel"
              ${he}/he1_st44_48_hier.m4a ${CMAKE_BINARY_DIR}/cli_he_hier.wav)
set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_he_mono.wav -DOUTSIZE=1323088)
aacd_cli_test(he_aac_mono 0 "323 frames, 0 bad.*44100 Hz, 1 channel" ${he}/he1_mono44_24.aac ${CMAKE_BINARY_DIR}/cli_he_mono.wav)
# Parametric stereo signalled: stereo from the mono core.
set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_he2.wav -DOUTSIZE=2646096)
aacd_cli_test(he_aac_v2_mp4_bc 0 "323 frames, 0 bad.*44100 Hz, 2 channel"
              ${he}/he2_st44_32_bc.m4a ${CMAKE_BINARY_DIR}/cli_he2.wav)
set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_he_core.wav -DOUTSIZE=1327184)
aacd_cli_test(he_aac_core_only 0 "324 frames, 0 bad.*22050 Hz, 2 channel"
              --core-only ${he}/he1_st44_48.aac ${CMAKE_BINARY_DIR}/cli_he_core.wav)
set(AACD_CLI_EXTRA)
aacd_cli_test(he_aac_info 0 "sampling rate: 22050 Hz\n.*codec: +HE-AAC \\(AAC LC core and SBR\\)\noutput: +44100 Hz \\(core 22050 Hz\\)"
              --info ${he}/he1_st44_48.aac)
aacd_cli_test(he_aac_info_mp4_implicit 0 "codec: +HE-AAC \\(AAC LC core and SBR\\)\noutput: +48000 Hz \\(core 24000 Hz\\)"
              --info ${he}/he1_mono48_32.m4a)
aacd_cli_test(he_aac_v2_info 0 "codec: +HE-AAC v2 .*\noutput: +44100 Hz \\(core 22050 Hz\\), 2 channels \\(core 1\\)"
              --info ${he}/he2_st44_32_hier.m4a)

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
