#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""aacdec on a file system that fills up: the file size limit of the
process (RLIMIT_FSIZE, with SIGXFSZ ignored, so writes past it fail as on a
full disk) stops the output part-way. aacdec must exit 1 with a message, and
leave a valid file of whole sample frames whose header matches its data, or
no file at all when nothing usable was written.

  check_full_disk.py WORKDIR VECTORS AACDEC [EMULATOR ARGS...]
"""
import os
import resource
import signal
import struct
import subprocess
import sys


def run_limited(cmd, limit):
    def limit_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run(cmd, capture_output=True, text=True, preexec_fn=limit_size)


def wav_chunks(data):
    """(format tag, channels, block align, data offset, data size) of a WAV."""
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE', 'not a RIFF/WAVE file'
    riff = struct.unpack_from('<I', data, 4)[0]
    assert riff == len(data) - 8, f'RIFF size {riff} for a file of {len(data)} bytes'
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from('<I', data, pos + 4)[0]
        if tag == b'fmt ':
            fmt = struct.unpack_from('<HHIIH', data, pos + 8)
        if tag == b'data':
            return fmt[1], fmt[4], pos + 8, size
        pos += 8 + size + (size & 1)
    raise AssertionError('no data chunk')


def check(work, aacdec, name, stream, limit, options, expect_file):
    out = os.path.join(work, name)
    if os.path.exists(out):
        os.remove(out)
    r = run_limited(aacdec + ['-q', *options, stream, out], limit)
    problems = []
    if r.returncode != 1:
        problems.append(f'exit {r.returncode}, not 1')
    if 'cannot write output' not in r.stderr:
        problems.append(f'no write error in: {r.stderr.strip()!r}')
    if not expect_file:
        if os.path.exists(out):
            problems.append('a file was left though nothing usable was written')
        if 'removed' not in r.stderr:
            problems.append(f'the message does not say the file was removed: {r.stderr.strip()!r}')
    else:
        data = open(out, 'rb').read()
        if '--raw' in options:
            width = 3 if '24' in options else 2
            frames_kept = int(r.stderr.split('keeps the ')[1].split()[0])
            if len(data) != frames_kept * width * 2:  # the raw cases are stereo
                problems.append(f'{len(data)} raw bytes for {frames_kept} sample frames')
        else:
            try:
                channels, align, offset, size = wav_chunks(data)
            except AssertionError as e:
                return [f'{name}: invalid WAV: {e}']
            if offset + size != len(data):
                problems.append(f'data chunk of {size} bytes at {offset} in a file of {len(data)}')
            if size % align or size == 0:
                problems.append(f'{size} data bytes are not a whole, non-zero number of {align}-byte sample frames')
            if size & 1:
                problems.append('odd data size (a pad byte would be needed)')
            if f'keeps the {size // align} whole sample frames' not in r.stderr:
                problems.append(f'the message does not give the {size // align} frames kept: {r.stderr.strip()!r}')
        if len(data) > limit:
            problems.append(f'{len(data)} bytes past the limit of {limit}')
    return [f'{name}: {p}' for p in problems]


def main():
    work, vectors, aacdec = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    stereo = os.path.join(vectors, 'b_music_stereo_44k.aac')
    mono = os.path.join(vectors, 'a_speech_mono_8k.aac')
    problems = []
    # Limits that fall inside a sample frame, on a chunk edge and inside the header.
    problems += check(work, aacdec, 'stereo16.wav', stereo, 65536 + 3, [], True)
    problems += check(work, aacdec, 'stereo16_small.wav', stereo, 1000, [], True)
    problems += check(work, aacdec, 'mono24.wav', mono, 20000 + 1, ['--bits', '24'], True)
    problems += check(work, aacdec, 'header.wav', stereo, 40, [], False)
    problems += check(work, aacdec, 'stereo24.raw', stereo, 30001, ['--raw', '--bits', '24'], True)
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print('every cut-short output is valid and says what it keeps')


if __name__ == '__main__':
    main()
