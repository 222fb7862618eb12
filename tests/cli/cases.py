#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""aacdec run as a user would: a table of command lines, each with the exit
status, output and files it must give.

  cases.py list                        the names of the cases, one a line
  cases.py run NAME WORKROOT AACDEC... one case, in the folder WORKROOT/NAME
                                       (AACDEC: the command that runs aacdec,
                                       an emulator first where there is one)

Each case runs in a folder of its own, emptied first, where the fixture steps
(tests/cli/fixture.py) make its inputs; relative names are in that folder.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
from dataclasses import dataclass, field

import fixture

HERE = os.path.dirname(os.path.abspath(__file__))
VECTORS = os.path.join(HERE, "..", "vectors")
NONZERO = "nonzero"


def vec(name):
    return os.path.join(VECTORS, name)


@dataclass
class Case:
    name: str
    exit: object                 # 0, 1, 2 or NONZERO
    expect: str                  # regular expression the output (stdout, stderr, then readers') must match
    args: list                   # aacdec's arguments
    prep: list = field(default_factory=list)     # fixture.py steps, run in order
    sizes: dict = field(default_factory=dict)    # file: its size in bytes
    absent: list = field(default_factory=list)   # files that must not exist
    text: dict = field(default_factory=dict)     # file: the text it must still hold
    wavs: list = field(default_factory=list)     # WAV files whose RIFF and data sizes agree with their length
    readers: tuple = None        # (file, channels, rate, frames) that WAV readers must find
    terminal: bool = False       # run on a terminal (script(1)); args are aacdec's arguments there


MONO48 = vec("a_tone_mono_48k.aac")
STEREO44 = vec("b_music_stereo_44k.aac")
STEREO22 = vec("a_music_stereo_22k.aac")
SIX22 = vec("b_surround_6ch_22k.aac")
CRC1 = vec("crc/b_speech_stereo_32k.crc1.aac")
TWO_TRACKS = vec("fmp4/two_tracks.mp4")
TS_TWO = vec("containers/ts_two_programs.ts")
HE = vec("he-aac")
# 88 frames x 1024 samples x 2 channels x 2 bytes + the 80-byte header (with
# the JUNK chunk kept for RF64).
STEREO44_WAV = 360528

CASES = [
    Case("decode_wav", 0, r"88 frames, 0 bad", [STEREO44, "out.wav"], sizes={"out.wav": STEREO44_WAV}),
    # 45 frames x 1024 x 6 channels x 3 bytes, raw.
    Case("decode_raw_24", 0, r"45 frames", ["--bits", "24", "--raw", SIX22, "out.raw"], sizes={"out.raw": 829440}),
    Case("info", 0, r"sampling rate: 44100 Hz.*channels: +2", ["--info", STEREO44]),
    Case("drop", 0, r"3 dropped", ["--drop", "10,20-21", STEREO44, "out.wav"]),
    Case("missing_file", NONZERO, r"cannot open input", ["no-such-file.aac", "x.wav"]),
    Case("no_sync", NONZERO, r"no ADTS or ADIF sync", [vec("manifest.txt"), "x.wav"]),
    Case("bad_option", NONZERO, r"aacdec:", ["--bits", "20", STEREO44, "x.wav"]),

    # Input formats: MP4 decoded as its edit list presents it (88200 samples
    # x 2 channels x 2 bytes + the 80-byte header), other formats named and
    # refused.
    Case("mp4", 0, r"88 frames, 0 bad", [vec("m4a_music_stereo_44k.m4a"), "out.wav"], sizes={"out.wav": 352880}),
    Case("mp4_info", 0, r"container: +MP4 \(brand 'M4A '\).*channels: +2.*88200 samples; edit list: 1024 priming",
         ["--info", vec("m4a_music_stereo_44k.m4a")]),
    # Fragmented MP4 (tests/vectors/fmp4), all of its 88 frames; a track chosen by number.
    Case("fmp4_dash", 0, r"88 frames, 0 bad", [vec("fmp4/dash_44k.mp4"), "out.wav"], sizes={"out.wav": STEREO44_WAV}),
    Case("fmp4_info", 0, r"container: +MP4, fragmented.*frames: +88[^0-9]", ["--info", vec("fmp4/hls_44k.mp4")]),
    Case("mp4_track", 0, r"88 frames, 0 bad, 0 dropped \(concealed\), 0 silenced, 2.043 s, 44100 Hz",
         ["--track", "2", TWO_TRACKS, "out.wav"]),
    Case("mp4_track_info", 0,
         r"audio track 1: AAC LC, 8000 Hz.*audio track 2: AAC LC, 44100 Hz, 2 channel\(s\) \(ID 2\) \(decoded\)",
         ["--info", "--track", "2", TWO_TRACKS]),
    Case("mp4_track_missing", 1, r"no audio track 3 in the MP4 file", ["--track", "3", TWO_TRACKS, "x.wav"]),
]
for ext, what in (("wav", "a WAV file"), ("ogg", "an Ogg file"), ("flac", "a FLAC file"), ("mp3", "an MP3"),
                  ("mp2", "an MP2"), ("mka", "a Matroska")):
    CASES += [Case("foreign_" + ext, 1, r"the input is %s.*not supported" % what, [vec("foreign/tone." + ext), "x.wav"]),
              Case("foreign_info_" + ext, 1, r"the input is %s" % what, ["--info", vec("foreign/tone." + ext)])]
CASES += [
    # MPEG-TS and LOAS/LATM are read: their tracks listed, one chosen by number.
    Case("ts", 0, r"3 frames, 0 bad", [vec("foreign/tone.ts"), "out.wav"]),
    Case("latm", 0, r"3 frames, 0 bad", [vec("foreign/tone.latm"), "out.wav"]),
    Case("ts_info", 0,
         r"track 1: +program 1, PID 0x0100, AAC in ADTS: .*8000 Hz.*track 2: +program 2, PID 0x0101, AAC in ADTS: .*44100 Hz",
         ["--info", TS_TWO]),
    Case("ts_track", 0, r"88 frames, 0 bad.*44100 Hz", ["--track", "2", TS_TWO, "out.wav"]),
    Case("ts_no_track", 1, r"--track 3: the transport stream has 2 audio track", ["--track", "3", TS_TWO, "x.wav"]),
    Case("latm_info", 0, r"container: +LOAS/LATM \(audioMuxVersion 0\).*frames: +88",
         ["--info", vec("containers/latm_music_stereo_44k.latm")]),
    Case("foreign_mp3_without_id3", 1, r"the input is an MP3", [vec("foreign/tone_noid3.mp3"), "x.wav"]),

    # Kernel paths: the plain lanes exist on every target; an unknown name is refused.
    Case("cpu_plain", 0, r"45 frames, 0 bad", ["--cpu", "plain", "--raw", SIX22, "out.raw"]),
    Case("cpu_unknown", NONZERO, r"bad value 'mmx' for --cpu", ["--cpu", "mmx", STEREO44, "x.wav"]),

    # Format changes: mono 48 kHz (48 frames, 8675 bytes), stereo 44.1 kHz
    # (88), 5.1 22.05 kHz (45) one after another.
    Case("format_change_stops", 1,
         r"the format changes at byte 8675 \(frame 48\) from 48000 Hz, 1 channel \(C\) to 44100 Hz, 2 channels \(L R\)",
         ["in.aac", "out.wav"], prep=[["concat", "in.aac", MONO48, STEREO44, SIX22]],
         wavs=["out.wav"], absent=["out.2.wav"], sizes={"out.wav": 98384}),
    Case("format_change_split", 0,
         r"wrote 3 files: out.wav \(48000 Hz, 1 channel \(C\), 48 frames\), out.2.wav \(44100 Hz, 2 channels \(L R\), "
         r"88 frames\), out.3.wav \(22050 Hz, 6 channels \(C L R Ls Rs LFE\), 45 frames\)",
         ["--split", "in.aac", "out.wav"], prep=[["concat", "in.aac", MONO48, STEREO44, SIX22]],
         wavs=["out.wav", "out.2.wav", "out.3.wav"], absent=["out.4.wav"],
         sizes={"out.wav": 98384, "out.2.wav": 360528, "out.3.wav": 553064}),
    # A format change every two frames: --split stops after 100 files (or
    # --split-max N), those written kept valid, and counts them in one line.
    Case("split_bounded", 1,
         r"wrote 100 files, out.wav to out.100.wav\naacdec: --split: the format changes again at byte 45934 "
         r"\(frame 200\) after 100 files; the output ends there \(--split-max N allows more\)",
         ["--split", "in.aac", "out.wav"], prep=[["alternate", "in.aac", MONO48, STEREO44, "130"]],
         wavs=["out.wav", "out.2.wav", "out.100.wav"], absent=["out.101.wav"],
         sizes={"out.2.wav": 8272, "out.100.wav": 8272}),
    Case("split_max_raised", 0, r"wrote 130 files, out.wav to out.130.wav\n\Z",
         ["--split", "--split-max", "130", "in.aac", "out.wav"], prep=[["alternate", "in.aac", MONO48, STEREO44, "130"]],
         wavs=["out.130.wav"], absent=["out.131.wav"]),
    Case("split_max_lowered", 1, r"wrote 2 files: out.wav .*, out.2.wav .*after 2 files",
         ["--split", "--split-max", "2", "in.aac", "out.wav"], prep=[["alternate", "in.aac", MONO48, STEREO44, "130"]],
         wavs=["out.wav", "out.2.wav"], absent=["out.3.wav"]),
    Case("split_max_zero", 1, r"bad value '0' for --split-max",
         ["--split", "--split-max", "0", "in.aac", "out.wav"], prep=[["alternate", "in.aac", MONO48, STEREO44, "130"]]),
    # --info of ADIF tells the reader what each block consumed (it hung).
    Case("adif_info", 0, r"format: +ADIF.*layout: +2 channels: front CPE", ["--info", "in.adif"],
         prep=[["adif", "in.adif", STEREO44]]),
    Case("rate_change_stops", 1, r"from 44100 Hz, 2 channels \(L R\) to 22050 Hz, 2 channels \(L R\)",
         ["in.aac", "out.wav"], prep=[["concat", "in.aac", STEREO44, STEREO22]], wavs=["out.wav"]),
    Case("split_needs_a_file", 1, r"needs an OUTPUT file", ["--split", "in.aac", "-"],
         prep=[["concat", "in.aac", STEREO44, STEREO22]]),
    # After --downmix, 5.1 and stereo at one rate are one format: 90 stereo frames.
    Case("downmix_one_format", 0, r"90 frames, 0 bad.*2 channel", ["--downmix", "in.aac", "out.wav"],
         prep=[["concat", "in.aac", STEREO22, SIX22]], sizes={"out.wav": 368720}, wavs=["out.wav"]),
    Case("downmix_six", 0, r"45 frames.*2 channel", ["--downmix", SIX22, "out.wav"], sizes={"out.wav": 184400}),

    # OUTPUT is never the input, also through links; the input stays as it was.
    Case("same_file", 1, r"output 'in.aac' is the input file", ["in.aac", "in.aac"],
         prep=[["concat", "in.aac", STEREO44]], sizes={"in.aac": 24676}),
    Case("same_file_path", 1, r"is the input file", ["in.aac", "./in.aac"],
         prep=[["concat", "in.aac", STEREO44]], sizes={"in.aac": 24676}),
    Case("same_file_symlink", 1, r"is the input file", ["in.aac", "out.wav"],
         prep=[["concat", "in.aac", STEREO44], ["link", "sym", "out.wav", "in.aac"]], sizes={"in.aac": 24676}),
    Case("same_file_hardlink", 1, r"is the input file", ["in.aac", "out.wav"],
         prep=[["concat", "in.aac", STEREO44], ["link", "hard", "out.wav", "in.aac"]], sizes={"in.aac": 24676}),
    # Without OUTPUT: INPUT's name with .wav, kept if it exists unless -f.
    Case("derived_output", 0, r"88 frames, 0 bad", ["in.aac"],
         prep=[["concat", "in.aac", STEREO44]], sizes={"in.wav": STEREO44_WAV}),
    Case("derived_output_kept", 1, r"output 'in.wav' exists \(use -f to overwrite it\)", ["in.aac"],
         prep=[["concat", "in.aac", STEREO44], ["text", "in.wav", "keep"]], text={"in.wav": "keep"}),
    Case("derived_output_forced", 0, r"88 frames", ["-f", "in.aac"],
         prep=[["concat", "in.aac", STEREO44], ["text", "in.wav", "keep"]], sizes={"in.wav": STEREO44_WAV}),
    # A named OUTPUT is overwritten.
    Case("named_output_overwritten", 0, r"88 frames", [STEREO44, "out.wav"],
         prep=[["text", "out.wav", "keep"]], sizes={"out.wav": STEREO44_WAV}),

    # WAV readers (Python's wave; ffprobe and sox where installed) take the
    # header with its JUNK chunk: plain PCM and WAVE_FORMAT_EXTENSIBLE.
    Case("wav_readers_stereo", 0, r"read as 2 channels", [STEREO44, "out.wav"],
         prep=[["text", "out.wav", "keep"]], readers=("out.wav", 2, 44100, 90112)),
    Case("wav_readers_six", 0, r"read as 6 channels", [SIX22, "out.wav"],
         prep=[["text", "out.wav", "keep"]], readers=("out.wav", 6, 22050, 46080)),
    # The numbered files of a derived name are kept like the name itself.
    Case("split_numbered_kept", 1, r"output '.*in.2.wav' exists", ["--split", "in.aac"],
         prep=[["concat", "in.aac", STEREO44, STEREO22], ["text", "in.2.wav", "keep"]],
         text={"in.2.wav": "keep"}, sizes={"in.wav": STEREO44_WAV}),

    # Exit statuses: 2 for damage (inverted bytes inside frame 18 at byte
    # 5144) or more than 1 % skipped (1000 bytes of 25676), 0 for a small skip
    # or frames dropped on request; a drop list of every 32-bit frame number is cheap.
    Case("exit_damaged", 2, r"[1-9][0-9]* bad", ["in.aac", "out.wav"],
         prep=[["corrupt", "in.aac", STEREO44, "5160", "64"]], wavs=["out.wav"]),
    Case("exit_skipped", 2, r"1000 of 25676 input bytes were skipped", ["in.aac", "out.wav"],
         prep=[["insert", "in.aac", STEREO44, "5144", "1000"]], wavs=["out.wav"]),
    Case("exit_small_skip", 0, r"skipped 100 bytes", ["in.aac", "out.wav"],
         prep=[["insert", "in.aac", STEREO44, "5144", "100"]], sizes={"out.wav": STEREO44_WAV}),
    Case("exit_dropped", 0, r"87 dropped \(concealed\), 0 silenced", ["--drop", "1-4294967295", STEREO44, "out.wav"],
         sizes={"out.wav": STEREO44_WAV}),
    # Frames dropped before any is decoded are silence of the format the ADTS
    # header gives, not damage; so is a stream dropped whole.
    Case("drop_leading", 0, r"88 frames, 0 bad, 2 dropped \(concealed\), 0 silenced", ["--drop", "0-1", STEREO44, "out.wav"],
         wavs=["out.wav"], sizes={"out.wav": STEREO44_WAV}),
    Case("drop_all", 0, r"45 dropped \(concealed\), 0 silenced.*22050 Hz, 6 channel", ["--drop", "0-44", SIX22, "out.wav"],
         readers=("out.wav", 6, 22050, 46080)),
    Case("loss_rate_all", 0, r"88 dropped \(concealed\), 0 silenced", ["--loss-rate", "1", STEREO44, "out.wav"],
         readers=("out.wav", 2, 44100, 90112)),

    # --crc-check on the CRC-protected copies of b_speech_stereo_32k: clean
    # streams decode with every word matching; one inverted byte inside the
    # block of frame 10 (bytes 1908..2094 of the one-block stream) costs that
    # block, counted in the summary and by --info, and exit status 2.
    Case("crc_check_clean", 0, r"64 frames, 0 bad, .*0 failed CRC",
         ["--crc-check", vec("crc/b_speech_stereo_32k.crc3.aac"), "out.wav"]),
    Case("crc_check_absent", 0, r"warning: --crc-check: no ADTS frame carries CRC words", ["--crc-check", STEREO44, "out.wav"]),
    Case("crc_check_damaged", 2, r"1 raw data block\(s\) failed the CRC check.*64 frames, 1 bad, .*1 failed CRC",
         ["--crc-check", "in.aac", "out.wav"], prep=[["corrupt", "in.aac", CRC1, "2001", "1"]], wavs=["out.wav"]),
    Case("crc_check_info", 0, r"protection: +CRC words in 64 of 64 ADTS frames\ncrc check: +1 of 64 blocks fail",
         ["--info", "--crc-check", "in.aac"], prep=[["corrupt", "in.aac", CRC1, "2001", "1"]]),
    Case("version", 0, r"^aacdec [0-9]+\.[0-9]+\.[0-9]+\nlibrary: PELORAN", ["--version"]),

    # The progress line shows on a terminal and not with -q.
    Case("progress_on_terminal", 0, r"aacdec: +[0-9]+% [0-9.]+ s of audio, [0-9]+x real time", ["in.aac", "/dev/null"],
         prep=[["concat", "in.aac", STEREO44]], terminal=True),
    Case("progress_quiet", 0, r"^\Z", ["-q", "in.aac", "/dev/null"], prep=[["concat", "in.aac", STEREO44]], terminal=True),

    # HE-AAC: the output rate and length, --info, --core-only. Sizes: frames
    # x 2048 samples x channels x 2 bytes + the 80-byte header (frames x 1024
    # for the core alone).
    Case("he_aac_adts", 0, r"324 frames, 0 bad.*44100 Hz, 2 channel", [HE + "/he1_st44_48.aac", "out.wav"],
         sizes={"out.wav": 2654288}),
    Case("he_aac_mp4_hier", 0, r"324 frames, 0 bad.*44100 Hz, 2 channel", [HE + "/he1_st44_48_hier.m4a", "out.wav"],
         sizes={"out.wav": 2654288}),
    Case("he_aac_mono", 0, r"323 frames, 0 bad.*44100 Hz, 1 channel", [HE + "/he1_mono44_24.aac", "out.wav"],
         sizes={"out.wav": 1323088}),
    # Parametric stereo signalled: stereo from the mono core.
    Case("he_aac_v2_mp4_bc", 0, r"323 frames, 0 bad.*44100 Hz, 2 channel", [HE + "/he2_st44_32_bc.m4a", "out.wav"],
         sizes={"out.wav": 2646096}),
    Case("he_aac_core_only", 0, r"324 frames, 0 bad.*22050 Hz, 2 channel",
         ["--core-only", HE + "/he1_st44_48.aac", "out.wav"], sizes={"out.wav": 1327184}),
    Case("he_aac_info", 0,
         r"sampling rate: 22050 Hz\n.*codec: +HE-AAC \(AAC LC core and SBR\)\noutput: +44100 Hz \(core 22050 Hz\)",
         ["--info", HE + "/he1_st44_48.aac"]),
    Case("he_aac_info_mp4_implicit", 0, r"codec: +HE-AAC \(AAC LC core and SBR\)\noutput: +48000 Hz \(core 24000 Hz\)",
         ["--info", HE + "/he1_mono48_32.m4a"]),
    Case("he_aac_v2_info", 0, r"codec: +HE-AAC v2 .*\noutput: +44100 Hz \(core 22050 Hz\), 2 channels \(core 1\)",
         ["--info", HE + "/he2_st44_32_hier.m4a"]),
]


def available(case):
    """A terminal needs script(1); without it those cases are not offered."""
    return not case.terminal or shutil.which("script") is not None


def le32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


def wav_size_problem(path):
    """RIFF size and data size against the file's length, or None if they agree."""
    with open(path, "rb") as f:
        data = f.read()
    # The data chunk header ends the header: 80 bytes, or 104 with
    # WAVE_FORMAT_EXTENSIBLE (the fmt chunk's size is at byte 52, after the JUNK chunk).
    header = 80 + le32(data, 52) - 16
    riff, size = le32(data, 4), le32(data, header - 4)
    if riff != len(data) - 8 or size != len(data) - header:
        return "%s: RIFF size %d, data size %d for %d bytes" % (path, riff, size, len(data))
    return None


def run(case, work, aacdec):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.chdir(work)
    for step in case.prep:
        fixture.main(step)
    cmd = aacdec + case.args
    if case.terminal:
        cmd = ["script", "-qec", shlex.join(cmd), "/dev/null"]
    result = subprocess.run(cmd, capture_output=True)
    output = (result.stdout + result.stderr).decode(errors="replace")
    if case.readers:
        readers = [sys.executable, os.path.join(HERE, "check_wav_readers.py")] + [str(x) for x in case.readers]
        check = subprocess.run(readers, capture_output=True, text=True)
        if check.returncode != 0:
            return "check failed: %s\n%s%s" % (" ".join(readers), check.stdout, check.stderr), output
        output += check.stdout

    status = result.returncode
    if case.exit == NONZERO:
        if status == 0:
            return "expected a failure, got status 0", output
    elif status != case.exit:
        return "expected status %d, got %d" % (case.exit, status), output
    if not re.search(case.expect, output, re.DOTALL):
        return "output does not match '%s'" % case.expect, output
    for name, want in case.sizes.items():
        if not os.path.exists(name):
            return "%s was not written" % name, output
        if os.path.getsize(name) != want:
            return "%s: %d bytes, expected %d" % (name, os.path.getsize(name), want), output
    for name in case.absent:
        if os.path.exists(name):
            return "%s should not exist" % name, output
    for name, want in case.text.items():
        with open(name) as f:
            if f.read() != want:
                return "%s was changed" % name, output
    for name in case.wavs:
        problem = wav_size_problem(name)
        if problem:
            return problem, output
    return None, output


def main(argv):
    if argv[:1] == ["list"]:
        print("\n".join(c.name for c in CASES if available(c)))
        return 0
    if len(argv) < 4 or argv[0] != "run":
        sys.exit(__doc__)
    case = next((c for c in CASES if c.name == argv[1]), None)
    if case is None:
        sys.exit("no case named " + argv[1])
    problem, output = run(case, os.path.join(os.path.abspath(argv[2]), case.name), argv[3:])
    print(output, end="")
    if problem:
        print("\n" + case.name + ": " + problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
