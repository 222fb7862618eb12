#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Runs aacddec in gst-launch-1.0 pipelines and checks the output against aacdec.

  check_launch.py adts AACDEC STREAM BITS WORK
      filesrc ! aacparse ! aacddec ! wavenc gives exactly the samples of
      `aacdec --bits BITS` (24 bits: S32LE whose upper 24 bits are aacdec's).
  check_launch.py damaged AACDEC STREAM WORK
      a copy of STREAM with the payload of a run of middle frames overwritten
      plays to the end, with exactly aacdec's samples, and the element's
      bad-frames count equals the bad frames aacdec counts.
  check_launch.py adif AACDEC STREAM WORK [FRAMES BLOCKSIZE]
      STREAM (stereo ADTS; its first FRAMES frames) rewritten as ADIF (an
      adif_header with one program config, then the raw_data_blocks back to
      back) gives through filesrc (BLOCKSIZE bytes per buffer) ! aacparse !
      aacddec exactly aacdec's samples of the same ADIF file.
  check_launch.py inspect
      gst-inspect-1.0 aacddec shows the element's rank, caps and properties.
  check_launch.py crc AACDEC STREAM WORK
      STREAM (ADTS with CRC words) with one bit flipped inside the block of
      frame 10: with crc-check=true that block is counted bad and concealed,
      with exactly the samples of `aacdec --crc-check`; without, the element
      counts nothing, as aacdec does not.
  check_launch.py sustained AACDEC STREAM WORK
      a copy whose frames are all damaged after the first few stops the
      pipeline with an error from aacddec (more than max-errors in a row).

Environment: GST_PLUGIN_PATH and GST_REGISTRY as for any GStreamer test;
AACD_GST_PRELOAD, if set, is put into LD_PRELOAD of gst-launch-1.0 only (the
sanitizer runtime an instrumented element needs).
"""
import os
import re
import subprocess
import sys

ADTS_HEADER = 7


def run(cmd, env=None):
    return subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=600)


def gst_env():
    env = dict(os.environ)
    if env.get('AACD_GST_PRELOAD'):
        env['LD_PRELOAD'] = env['AACD_GST_PRELOAD']
    return env


def launch(pipeline):
    return run(['gst-launch-1.0', '--no-position'] + pipeline.split(), gst_env())


def wav_data(path):
    b = open(path, 'rb').read()
    if b[:4] != b'RIFF' or b[8:12] != b'WAVE':
        sys.exit(f'{path}: not a WAV file')
    i = 12
    while i + 8 <= len(b):
        size = int.from_bytes(b[i + 4:i + 8], 'little')
        if b[i:i + 4] == b'data':
            return b[i + 8:i + 8 + size]
        i += 8 + size + (size & 1)
    sys.exit(f'{path}: no data chunk')


def aacdec(tool, stream, out, bits=16, *options):
    r = run([tool, '--bits', str(bits), *options, stream, out])
    if r.returncode not in (0, 2):  # 2: decoded with damage
        sys.exit(f'aacdec failed: {r.stderr}')
    return r.stderr


def frames_of(data):
    """Offsets and lengths of the ADTS frames of a stream."""
    frames, i = [], 0
    while i + ADTS_HEADER <= len(data):
        length = ((data[i + 3] & 3) << 11) | (data[i + 4] << 3) | (data[i + 5] >> 5)
        frames.append((i, length))
        i += length
    return frames


def garbage(k):
    return (k * 37 + 11) & 0xFF


def coupling(k):
    # 0x40: every block starts with element id 2, a coupling channel
    # element, which the decoder rejects.
    return 0x40


def damage(src, dst, first, count, pattern):
    """Overwrites the raw data of `count` frames from `first` with a fixed
    pattern, keeping every ADTS header so that framing stays intact."""
    data = bytearray(open(src, 'rb').read())
    frames = frames_of(data)
    for offset, length in frames[first:first + count]:
        for k in range(offset + ADTS_HEADER, offset + length):
            data[k] = pattern(k)
    open(dst, 'wb').write(data)
    return len(frames)


class BitWriter:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        self.bits += [(value >> i) & 1 for i in range(n - 1, -1, -1)]
        return self

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)
        return self

    def bytes(self):
        self.align()
        return bytes(int(''.join(map(str, self.bits[i:i + 8])), 2) for i in range(0, len(self.bits), 8))


def to_adif(src, dst, frames):
    """ADIF of the first `frames` frames of a stereo ADTS stream: variable
    rate, one program config with one front channel pair, then the blocks
    without their ADTS headers."""
    data = open(src, 'rb').read()
    blocks, sampling_index = [], None
    for offset, length in frames_of(data)[:frames]:
        protection_absent = data[offset + 1] & 1
        sampling_index = (data[offset + 2] >> 2) & 15
        channel_config = ((data[offset + 2] & 1) << 2) | (data[offset + 3] >> 6)
        if channel_config != 2 or data[offset + 6] & 3:
            sys.exit(f'{src}: not stereo with one block per frame')
        blocks.append(data[offset + ADTS_HEADER + (0 if protection_absent else 2):offset + length])
    w = BitWriter()
    for c in b'ADIF':
        w.put(c, 8)
    w.put(0, 1).put(0, 1).put(0, 1)      # no copyright id, copy, not home
    w.put(1, 1).put(128000, 23)          # variable rate, bitrate
    w.put(0, 4)                          # one program config
    w.put(0, 4).put(1, 2).put(sampling_index, 4)  # tag, LC, rate
    w.put(1, 4).put(0, 4).put(0, 4).put(0, 2).put(0, 3).put(0, 4)  # one front element
    w.put(0, 1).put(0, 1).put(0, 1)      # no mixdowns
    w.put(1, 1).put(0, 4)                # front: channel pair 0
    w.align().put(0, 8)                  # no comment
    open(dst, 'wb').write(w.bytes() + b''.join(blocks))
    return len(blocks)


def check_adif(tool, stream, work, frames, blocksize):
    adif = f'{work}/stream.adif'
    blocks = to_adif(stream, adif, frames)
    got, ref = f'{work}/adif.gst.wav', f'{work}/adif.ref.wav'
    r = decode_with_gst(adif, got, 16, f'blocksize={blocksize}')
    if r.returncode != 0:
        sys.exit(f'ADIF pipeline failed:\n{r.stdout}{r.stderr}')
    summary = aacdec(tool, adif, ref)
    if f'{blocks} frames, 0 bad' not in summary:
        sys.exit(f'aacdec on the ADIF file: {summary}')
    g, e = wav_data(got), wav_data(ref)
    if g != e or bad_frames(r.stdout) != 0:
        sys.exit(f'ADIF: {len(g)} bytes from GStreamer differ from aacdec\'s {len(e)} (or frames were bad)')
    print(f'ADIF: {blocks} blocks in buffers of {blocksize} bytes, {len(g)} bytes of PCM, same as aacdec')


def decode_with_gst(stream, out, bits, source_options='', decoder_options=''):
    # -v prints every change of the element's counter properties.
    return launch(f'-v filesrc location={stream} {source_options} ! aacparse ! '
                  f'aacddec name=dec pcm-bits={bits} {decoder_options} ! wavenc ! filesink location={out}')


def bad_frames(output):
    counts = re.findall(r'GstAacdDec:dec: bad-frames = (\d+)', output)
    return int(counts[-1]) if counts else 0


def same_samples(got, ref, bits):
    if bits == 16:
        return got == ref
    if len(got) // 4 != len(ref) // 3:
        return False
    for k in range(len(ref) // 3):
        if int.from_bytes(got[4 * k:4 * k + 4], 'little', signed=True) != \
                int.from_bytes(ref[3 * k:3 * k + 3], 'little', signed=True) * 256:
            return False
    return True


def check_adts(tool, stream, bits, work):
    name = os.path.basename(stream)
    got, ref = f'{work}/{name}.{bits}.gst.wav', f'{work}/{name}.{bits}.ref.wav'
    r = decode_with_gst(stream, got, bits)
    if r.returncode != 0:
        sys.exit(f'pipeline failed:\n{r.stdout}{r.stderr}')
    aacdec(tool, stream, ref, bits)
    g, e = wav_data(got), wav_data(ref)
    if not e or not same_samples(g, e, bits):
        sys.exit(f'{name} at {bits} bits: {len(g)} bytes from GStreamer differ from aacdec\'s {len(e)}')
    print(f'{name} at {bits} bits: {len(g)} bytes, same as aacdec')


def check_damaged(tool, stream, work):
    damaged = f'{work}/damaged.aac'
    total = damage(stream, damaged, 20, 6, garbage)
    got, ref = f'{work}/damaged.gst.wav', f'{work}/damaged.ref.wav'
    r = decode_with_gst(damaged, got, 16)
    if r.returncode != 0:
        sys.exit(f'pipeline stopped on a damaged middle:\n{r.stdout}{r.stderr}')
    summary = aacdec(tool, damaged, ref)
    m = re.search(r'(\d+) frames, (\d+) bad', summary)
    if not m or int(m.group(1)) != total or int(m.group(2)) == 0:
        sys.exit(f'aacdec did not see the damage: {summary}')
    bad = int(m.group(2))
    counted = bad_frames(r.stdout)
    if counted != bad:
        sys.exit(f'aacddec counts {counted} bad frames, aacdec {bad}:\n{r.stdout}')
    g, e = wav_data(got), wav_data(ref)
    if g != e:
        sys.exit(f'damaged stream: {len(g)} bytes from GStreamer differ from aacdec\'s {len(e)}')
    print(f'damaged stream: {total} frames, {bad} counted bad and concealed, samples as aacdec')


def check_crc(tool, stream, work):
    data = bytearray(open(stream, 'rb').read())
    offset, length = frames_of(data)[10]
    data[offset + ADTS_HEADER + 2 + length // 2] ^= 0x01  # inside the block, after the CRC word
    flipped = f'{work}/flipped.aac'
    open(flipped, 'wb').write(data)
    for on in (True, False):
        got, ref = f'{work}/flipped.{on}.gst.wav', f'{work}/flipped.{on}.ref.wav'
        r = decode_with_gst(flipped, got, 16, decoder_options=f'crc-check={"true" if on else "false"}')
        if r.returncode != 0:
            sys.exit(f'pipeline failed:\n{r.stdout}{r.stderr}')
        summary = aacdec(tool, flipped, ref, 16, *(['--crc-check'] if on else []))
        counted = bad_frames(r.stdout)
        if counted != (1 if on else 0) or (on and '1 failed CRC' not in summary):
            sys.exit(f'crc-check={on}: aacddec counts {counted} bad frames; aacdec says {summary}')
        if wav_data(got) != wav_data(ref):
            sys.exit(f'crc-check={on}: samples differ from aacdec\'s')
    print('a block whose CRC fails: concealed and counted with crc-check, samples as aacdec both ways')


def check_sustained(stream, work):
    broken = f'{work}/broken.aac'
    total = damage(stream, broken, 5, 10 ** 6, coupling)
    r = decode_with_gst(broken, f'{work}/broken.gst.wav', 16)
    if r.returncode == 0 or not re.search(r'ERROR: from element \S*GstAacdDec', r.stdout + r.stderr):
        sys.exit(f'{total - 5} damaged frames in a row did not stop the pipeline:\n{r.stdout}{r.stderr}')
    print('sustained damage stops the pipeline with an error from aacddec')


def check_inspect():
    r = run(['gst-inspect-1.0', 'aacddec'], gst_env())
    text = r.stdout
    wanted = [r'Rank\s+secondary', r'mpegversion: \{ \(int\)2, \(int\)4 \}',
              r'stream-format: \{ \(string\)raw, \(string\)adts \}', r'stream-format: adif',
              r'profile: \{ \(string\)lc, \(string\)he-aac, \(string\)he-aac-v2 \}', r'channels: \[ 1, 6 \]', r'License\s+BSD',
              r'format: \{ \(string\)S16LE, \(string\)S32LE \}', r'layout: interleaved',
              r'pcm-bits\s+:', r'crc-check\s+:', r'max-errors\s+:', r'plc\s+:', r'bad-frames\s+:', r'lost-frames\s+:']
    missing = [w for w in wanted if not re.search(w, text)]
    if r.returncode != 0 or missing:
        sys.exit(f'gst-inspect-1.0 aacddec lacks {missing}:\n{text}{r.stderr}')
    print('gst-inspect-1.0 shows rank, caps and properties')


def main():
    mode = sys.argv[1]
    if mode == 'adts':
        tool, stream, bits, work = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
        os.makedirs(work, exist_ok=True)
        check_adts(tool, stream, bits, work)
    elif mode == 'damaged':
        tool, stream, work = sys.argv[2:5]
        os.makedirs(work, exist_ok=True)
        check_damaged(tool, stream, work)
    elif mode == 'adif':
        tool, stream, work = sys.argv[2:5]
        frames, blocksize = (int(sys.argv[5]), int(sys.argv[6])) if len(sys.argv) > 6 else (None, 4096)
        os.makedirs(work, exist_ok=True)
        check_adif(tool, stream, work, frames, blocksize)
    elif mode == 'inspect':
        check_inspect()
    elif mode == 'crc':
        tool, stream, work = sys.argv[2:5]
        os.makedirs(work, exist_ok=True)
        check_crc(tool, stream, work)
    elif mode == 'sustained':
        stream, work = sys.argv[3], sys.argv[4]
        os.makedirs(work, exist_ok=True)
        check_sustained(stream, work)
    else:
        sys.exit(f'unknown mode {mode}')


if __name__ == '__main__':
    main()
