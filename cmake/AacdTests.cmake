# SPDX-License-Identifier: BSD-2-Clause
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
    if(srcs AND DEFINED AACD_TEST_DEPS_${name})
      aacd_objects(objs ${AACD_TEST_DEPS_${name}})
      add_executable(test_${name} ${srcs} ${objs})
      target_include_directories(test_${name} PRIVATE ${AACD_INCLUDES} ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_compile_definitions(test_${name} PRIVATE
        AACD_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        AACD_VECTORS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/vectors")
      target_link_libraries(test_${name} PRIVATE gtest_main)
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
  # Fragmented MP4 (tests/vectors/fmp4), all of its 88 frames; a track chosen by number.
  set(AACD_CLI_EXTRA -DOUTFILE=${CMAKE_BINARY_DIR}/cli_fmp4.wav -DOUTSIZE=360528)
  aacd_cli_test(fmp4_dash 0 "88 frames, 0 bad" ${v}/fmp4/dash_44k.mp4 ${CMAKE_BINARY_DIR}/cli_fmp4.wav)
  set(AACD_CLI_EXTRA)
  aacd_cli_test(fmp4_info 0 "container: +MP4, fragmented.*frames: +88[^0-9]" --info ${v}/fmp4/hls_44k.mp4)
  aacd_cli_test(mp4_track 0 "88 frames, 0 bad, 0 dropped \\(concealed\\), 0 silenced, 2.043 s, 44100 Hz"
                --track 2 ${v}/fmp4/two_tracks.mp4 ${CMAKE_BINARY_DIR}/cli_track.wav)
  aacd_cli_test(mp4_track_info 0 "audio track 1: AAC LC, 8000 Hz.*audio track 2: AAC LC, 44100 Hz, 2 channel\\(s\\) \\(ID 2\\) \\(decoded\\)"
                --info --track 2 ${v}/fmp4/two_tracks.mp4)
  aacd_cli_test(mp4_track_missing 1 "no audio track 3 in the MP4 file" --track 3 ${v}/fmp4/two_tracks.mp4 ${CMAKE_BINARY_DIR}/x.wav)
  foreach(case "wav;a WAV file" "ogg;an Ogg file" "flac;a FLAC file" "mp3;an MP3" "mp2;an MP2" "mka;a Matroska")
    list(GET case 0 ext)
    list(GET case 1 what)
    aacd_cli_test(foreign_${ext} 1 "the input is ${what}.*not supported" ${v}/foreign/tone.${ext} ${CMAKE_BINARY_DIR}/x.wav)
    aacd_cli_test(foreign_info_${ext} 1 "the input is ${what}" --info ${v}/foreign/tone.${ext})
  endforeach()
  # MPEG-TS and LOAS/LATM are read: their tracks listed, one chosen by number.
  aacd_cli_test(ts 0 "3 frames, 0 bad" ${v}/foreign/tone.ts ${CMAKE_BINARY_DIR}/cli_ts.wav)
  aacd_cli_test(latm 0 "3 frames, 0 bad" ${v}/foreign/tone.latm ${CMAKE_BINARY_DIR}/cli_latm.wav)
  aacd_cli_test(ts_info 0 "track 1: +program 1, PID 0x0100, AAC in ADTS: .*8000 Hz.*track 2: +program 2, PID 0x0101, AAC in ADTS: .*44100 Hz"
                --info ${v}/containers/ts_two_programs.ts)
  aacd_cli_test(ts_track 0 "88 frames, 0 bad.*44100 Hz" --track 2 ${v}/containers/ts_two_programs.ts ${CMAKE_BINARY_DIR}/cli_track.wav)
  aacd_cli_test(ts_no_track 1 "--track 3: the transport stream has 2 audio track" --track 3 ${v}/containers/ts_two_programs.ts ${CMAKE_BINARY_DIR}/x.wav)
  aacd_cli_test(latm_info 0 "container: +LOAS/LATM \\(audioMuxVersion 0\\).*frames: +88" --info ${v}/containers/latm_music_stereo_44k.latm)
  aacd_cli_test(foreign_mp3_without_id3 1 "the input is an MP3" ${v}/foreign/tone_noid3.mp3 ${CMAKE_BINARY_DIR}/x.wav)

  # Kernel paths: the plain lanes exist on every target; an unknown name is refused.
  aacd_cli_test(cpu_plain 0 "45 frames, 0 bad" --cpu plain --raw ${v}/b_surround_6ch_22k.aac ${CMAKE_BINARY_DIR}/cli_plain.raw)
  aacd_cli_test(cpu_unknown nonzero "bad value 'mmx' for --cpu" --cpu mmx ${v}/b_music_stereo_44k.aac ${CMAKE_BINARY_DIR}/x.wav)

  # Command-line cases run in a folder of their own (build/cli/NAME), from
  # inputs tests/cli/fixture.py makes there: format changes, same-file and
  # overwrite rules, exit statuses. Fixture steps go in AACD_CLI_PREP*, checks
  # in AACD_CLI_CHECKS (see cmake/RunCli.cmake).
  find_program(AACD_PYTHON NAMES python3 REQUIRED)
  set(fx ${AACD_PYTHON}^^${CMAKE_CURRENT_SOURCE_DIR}/tests/cli/fixture.py)
  function(aacd_cli_case name exit expect)
    set(w ${CMAKE_BINARY_DIR}/cli/${name})
    set(AACD_CLI_EXTRA -DWORKDIR=${w})
    foreach(p PREP PREP2 PREP3)
      if(DEFINED AACD_CLI_${p})
        string(REPLACE "@" "${w}" step "${AACD_CLI_${p}}")
        list(APPEND AACD_CLI_EXTRA "-D${p}=${step}")
      endif()
    endforeach()
    foreach(c ${AACD_CLI_CHECKS})
      string(REPLACE "@" "${w}" c "${c}")
      list(APPEND AACD_CLI_EXTRA "-D${c}")
    endforeach()
    if(AACD_CLI_COMMAND)
      # ARGN is the whole command, not aacdec's arguments.
      string(REPLACE ";" "^^" cmd "${ARGN}")
      add_test(NAME cli_${name} COMMAND ${CMAKE_COMMAND} "-DCMD=${cmd}" -DEXIT=${exit} "-DEXPECT=${expect}"
               ${AACD_CLI_EXTRA} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/RunCli.cmake)
    else()
      aacd_cli_test(${name} ${exit} "${expect}" ${ARGN})
    endif()
  endfunction()
  set(mono48 ${v}/a_tone_mono_48k.aac)
  set(stereo44 ${v}/b_music_stereo_44k.aac)
  set(stereo22 ${v}/a_music_stereo_22k.aac)
  set(six22 ${v}/b_surround_6ch_22k.aac)
  # 88 frames of stereo 16-bit + the 80-byte header.
  set(stereo44wav 360528)

  # Format changes: mono 48 kHz (48 frames, 8675 bytes), stereo 44.1 kHz
  # (88), 5.1 22.05 kHz (45) one after another.
  set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${mono48}^^${stereo44}^^${six22})
  set(AACD_CLI_CHECKS WAVS=@/out.wav ABSENT=@/out.2.wav SIZES=@/out.wav^^98384)
  aacd_cli_case(format_change_stops 1
    "the format changes at byte 8675 \\(frame 48\\) from 48000 Hz, 1 channel \\(C\\) to 44100 Hz, 2 channels \\(L R\\)"
    in.aac out.wav)
  set(AACD_CLI_CHECKS WAVS=@/out.wav^^@/out.2.wav^^@/out.3.wav ABSENT=@/out.4.wav
      SIZES=@/out.wav^^98384^^@/out.2.wav^^360528^^@/out.3.wav^^553064)
  aacd_cli_case(format_change_split 0
    "wrote 3 files: out.wav \\(48000 Hz, 1 channel \\(C\\), 48 frames\\), out.2.wav \\(44100 Hz, 2 channels \\(L R\\), 88 frames\\), out.3.wav \\(22050 Hz, 6 channels \\(C L R Ls Rs LFE\\), 45 frames\\)"
    --split in.aac out.wav)
  # A format change every two frames: --split stops after 100 files (or
  # --split-max N), those written kept valid, and counts them in one line.
  set(AACD_CLI_PREP ${fx}^^alternate^^@/in.aac^^${mono48}^^${stereo44}^^130)
  set(AACD_CLI_CHECKS WAVS=@/out.wav^^@/out.2.wav^^@/out.100.wav ABSENT=@/out.101.wav
      SIZES=@/out.2.wav^^8272^^@/out.100.wav^^8272)
  aacd_cli_case(split_bounded 1
    "wrote 100 files, out.wav to out.100.wav\naacdec: --split: the format changes again at byte 45934 \\(frame 200\\) after 100 files; the output ends there \\(--split-max N allows more\\)"
    --split in.aac out.wav)
  set(AACD_CLI_CHECKS WAVS=@/out.130.wav ABSENT=@/out.131.wav)
  aacd_cli_case(split_max_raised 0 "wrote 130 files, out.wav to out.130.wav\n$" --split --split-max 130 in.aac out.wav)
  set(AACD_CLI_CHECKS WAVS=@/out.wav^^@/out.2.wav ABSENT=@/out.3.wav)
  aacd_cli_case(split_max_lowered 1 "wrote 2 files: out.wav .*, out.2.wav .*after 2 files" --split --split-max 2 in.aac out.wav)
  set(AACD_CLI_CHECKS)
  aacd_cli_case(split_max_zero 1 "bad value '0' for --split-max" --split --split-max 0 in.aac out.wav)
  # --info of ADIF tells the reader what each block consumed (it hung).
  set(AACD_CLI_PREP ${fx}^^adif^^@/in.adif^^${stereo44})
  aacd_cli_case(adif_info 0 "format: +ADIF.*layout: +2 channels: front CPE" --info in.adif)
  set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${stereo44}^^${stereo22})
  set(AACD_CLI_CHECKS WAVS=@/out.wav)
  aacd_cli_case(rate_change_stops 1 "from 44100 Hz, 2 channels \\(L R\\) to 22050 Hz, 2 channels \\(L R\\)" in.aac out.wav)
  set(AACD_CLI_CHECKS)
  aacd_cli_case(split_needs_a_file 1 "needs an OUTPUT file" --split in.aac -)
  # After --downmix, 5.1 and stereo at one rate are one format: 90 stereo frames.
  set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${stereo22}^^${six22})
  set(AACD_CLI_CHECKS SIZES=@/out.wav^^368720 WAVS=@/out.wav)
  aacd_cli_case(downmix_one_format 0 "90 frames, 0 bad.*2 channel" --downmix in.aac out.wav)
  unset(AACD_CLI_PREP)
  set(AACD_CLI_CHECKS SIZES=@/out.wav^^184400)
  aacd_cli_case(downmix_six 0 "45 frames.*2 channel" --downmix ${six22} out.wav)

  # OUTPUT is never the input, also through links; the input stays as it was.
  set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${stereo44})
  set(AACD_CLI_CHECKS SIZES=@/in.aac^^24676)
  aacd_cli_case(same_file 1 "output 'in.aac' is the input file" in.aac in.aac)
  aacd_cli_case(same_file_path 1 "is the input file" in.aac ./in.aac)
  set(AACD_CLI_PREP2 ${fx}^^link^^sym^^@/out.wav^^@/in.aac)
  aacd_cli_case(same_file_symlink 1 "is the input file" in.aac out.wav)
  set(AACD_CLI_PREP2 ${fx}^^link^^hard^^@/out.wav^^@/in.aac)
  aacd_cli_case(same_file_hardlink 1 "is the input file" in.aac out.wav)
  # Without OUTPUT: INPUT's name with .wav, kept if it exists unless -f.
  unset(AACD_CLI_PREP2)
  set(AACD_CLI_CHECKS SIZES=@/in.wav^^${stereo44wav})
  aacd_cli_case(derived_output 0 "88 frames, 0 bad" in.aac)
  set(AACD_CLI_PREP2 ${fx}^^text^^@/in.wav^^keep)
  set(AACD_CLI_CHECKS TEXT=@/in.wav^^keep)
  aacd_cli_case(derived_output_kept 1 "output 'in.wav' exists \\(use -f to overwrite it\\)" in.aac)
  set(AACD_CLI_CHECKS SIZES=@/in.wav^^${stereo44wav})
  aacd_cli_case(derived_output_forced 0 "88 frames" -f in.aac)
  # A named OUTPUT is overwritten.
  set(AACD_CLI_PREP ${fx}^^text^^@/out.wav^^keep)
  unset(AACD_CLI_PREP2)
  set(AACD_CLI_CHECKS SIZES=@/out.wav^^${stereo44wav})
  aacd_cli_case(named_output_overwritten 0 "88 frames" ${stereo44} out.wav)

  # WAV readers (Python's wave; ffprobe and sox where installed) take the
  # header with its JUNK chunk: plain PCM and WAVE_FORMAT_EXTENSIBLE.
  # A write that fails part-way (a full disk) leaves a valid file of whole
  # sample frames, or none.
  add_test(NAME cli_full_disk COMMAND ${AACD_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/cli/check_full_disk.py
           ${CMAKE_BINARY_DIR}/cli/full_disk ${v} ${AACD_RUN})
  set(readers ${AACD_PYTHON}^^${CMAKE_CURRENT_SOURCE_DIR}/tests/cli/check_wav_readers.py)
  set(AACD_CLI_CHECKS AFTER=${readers}^^@/out.wav^^2^^44100^^90112)
  aacd_cli_case(wav_readers_stereo 0 "read as 2 channels" ${stereo44} out.wav)
  set(AACD_CLI_CHECKS AFTER=${readers}^^@/out.wav^^6^^22050^^46080)
  aacd_cli_case(wav_readers_six 0 "read as 6 channels" ${six22} out.wav)
  # The numbered files of a derived name are kept like the name itself.
  set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${stereo44}^^${stereo22})
  set(AACD_CLI_PREP2 ${fx}^^text^^@/in.2.wav^^keep)
  set(AACD_CLI_CHECKS TEXT=@/in.2.wav^^keep SIZES=@/in.wav^^${stereo44wav})
  aacd_cli_case(split_numbered_kept 1 "output '.*in.2.wav' exists" --split in.aac)
  unset(AACD_CLI_PREP2)

  # Exit statuses: 2 for damage (inverted bytes inside frame 18 at byte
  # 5144) or more than 1 % skipped (1000 bytes of 25676), 0 for a small skip
  # or frames dropped on request; a drop list of every 32-bit frame number is cheap.
  set(AACD_CLI_PREP ${fx}^^corrupt^^@/in.aac^^${stereo44}^^5160^^64)
  set(AACD_CLI_CHECKS WAVS=@/out.wav)
  aacd_cli_case(exit_damaged 2 "[1-9][0-9]* bad" in.aac out.wav)
  set(AACD_CLI_PREP ${fx}^^insert^^@/in.aac^^${stereo44}^^5144^^1000)
  aacd_cli_case(exit_skipped 2 "1000 of 25676 input bytes were skipped" in.aac out.wav)
  set(AACD_CLI_PREP ${fx}^^insert^^@/in.aac^^${stereo44}^^5144^^100)
  set(AACD_CLI_CHECKS SIZES=@/out.wav^^${stereo44wav})
  aacd_cli_case(exit_small_skip 0 "skipped 100 bytes" in.aac out.wav)
  unset(AACD_CLI_PREP)
  aacd_cli_case(exit_dropped 0 "87 dropped \\(concealed\\), 0 silenced" --drop 1-4294967295 ${stereo44} out.wav)
  # Frames dropped before any is decoded are silence of the format the ADTS
  # header gives, not damage; so is a stream dropped whole.
  set(AACD_CLI_CHECKS WAVS=@/out.wav SIZES=@/out.wav^^${stereo44wav})
  aacd_cli_case(drop_leading 0 "88 frames, 0 bad, 2 dropped \\(concealed\\), 0 silenced" --drop 0-1 ${stereo44} out.wav)
  set(AACD_CLI_CHECKS AFTER=${readers}^^@/out.wav^^6^^22050^^46080)
  aacd_cli_case(drop_all 0 "45 dropped \\(concealed\\), 0 silenced.*22050 Hz, 6 channel" --drop 0-44 ${six22} out.wav)
  set(AACD_CLI_CHECKS AFTER=${readers}^^@/out.wav^^2^^44100^^90112)
  aacd_cli_case(loss_rate_all 0 "88 dropped \\(concealed\\), 0 silenced" --loss-rate 1 ${stereo44} out.wav)
  set(AACD_CLI_CHECKS)

  # --crc-check on the CRC-protected copies of b_speech_stereo_32k: clean
  # streams decode with every word matching; one inverted byte inside the
  # block of frame 10 (bytes 1908..2094 of the one-block stream) costs that
  # block, counted in the summary and by --info, and exit status 2.
  set(crc1 ${v}/crc/b_speech_stereo_32k.crc1.aac)
  # The committed streams are what the script writes (its CRC is computed
  # bit by bit, and asserted against the CRC's check value).
  add_test(NAME crc_vectors COMMAND ${AACD_PYTHON} ${v}/make_crc_vectors.py --check ${v})
  aacd_cli_case(crc_check_clean 0 "64 frames, 0 bad, .*0 failed CRC" --crc-check ${v}/crc/b_speech_stereo_32k.crc3.aac out.wav)
  aacd_cli_case(crc_check_absent 0 "warning: --crc-check: no ADTS frame carries CRC words" --crc-check ${stereo44} out.wav)
  set(AACD_CLI_PREP ${fx}^^corrupt^^@/in.aac^^${crc1}^^2001^^1)
  set(AACD_CLI_CHECKS WAVS=@/out.wav)
  aacd_cli_case(crc_check_damaged 2 "1 raw data block\\(s\\) failed the CRC check.*64 frames, 1 bad, .*1 failed CRC"
    --crc-check in.aac out.wav)
  set(AACD_CLI_CHECKS)
  aacd_cli_case(crc_check_info 0 "protection: +CRC words in 64 of 64 ADTS frames\ncrc check: +1 of 64 blocks fail"
    --info --crc-check in.aac)
  unset(AACD_CLI_PREP)
  aacd_cli_case(version 0 "^aacdec [0-9]+\\.[0-9]+\\.[0-9]+\nlibrary: PELORAN" --version)

  # The progress line shows on a terminal (script(1) gives one) and not with -q.
  find_program(AACD_SCRIPT script)
  if(AACD_SCRIPT)
    string(REPLACE ";" " " run "${AACD_RUN}")
    set(AACD_CLI_PREP ${fx}^^concat^^@/in.aac^^${stereo44})
    set(AACD_CLI_COMMAND ON)
    aacd_cli_case(progress_on_terminal 0 "aacdec: +[0-9]+% [0-9.]+ s of audio, [0-9]+x real time"
      ${AACD_SCRIPT} -qec "${run} in.aac /dev/null" /dev/null)
    aacd_cli_case(progress_quiet 0 "^$" ${AACD_SCRIPT} -qec "${run} -q in.aac /dev/null" /dev/null)
    unset(AACD_CLI_COMMAND)
  endif()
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

# The SBR tables are what their generator writes from the committed data.
find_program(AACD_PYTHON3 NAMES python3)
if(AACD_PYTHON3)
  add_test(NAME sbr_tables_generated COMMAND ${AACD_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_sbr_tables.py --check)
endif()
# The QMF banks' twiddles are what tools/gen_qmf_tables.py writes.
if(AACD_PYTHON3)
  add_test(NAME qmf_tables COMMAND ${AACD_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_qmf_tables.py --check
           ${CMAKE_CURRENT_SOURCE_DIR})
endif()
