# SPDX-License-Identifier: BSD-2-Clause
"""The Python binding against the committed digests, aacdec itself and the
error cases. AACD_SOURCE_DIR is the repository (for tests/vectors and the
digests), AACDEC the aacdec program to compare with."""
import hashlib
import io
import os
import pathlib
import resource
import subprocess
import threading
import warnings

import numpy as np
import pytest

import aacd

ROOT = pathlib.Path(os.environ.get('AACD_SOURCE_DIR', pathlib.Path(__file__).resolve().parents[2]))
VECTORS = ROOT / 'tests' / 'vectors'
DIGESTS = ROOT / 'tests' / 'digest' / 'digests.txt'

# For decoder channel k, its position in a WAV sample frame, by channel
# count (the digests hash the library's own order: C L R Ls Rs LFE).
WAV_POSITION = {1: [0], 2: [0, 1], 3: [2, 0, 1], 6: [2, 0, 1, 4, 5, 3]}

# Each MP4 vector and the ADTS stream it was made from (ffmpeg -c copy): the
# MP4 output is the ADTS output with the edit list's priming cut.
MP4_TWINS = [('m4a_music_stereo_44k', 'b_music_stereo_44k'), ('m4a_speech_mono_8k', 'a_speech_mono_8k'),
             ('m4a_surround_6ch_22k', 'b_surround_6ch_22k'), ('m4a_pce_stereo_16k', 'b_pce_stereo_16k')]
PRIMING = 1024


def aacdec():
    tool = os.environ.get('AACDEC')
    if not tool:
        pytest.fail('AACDEC must name the aacdec program to compare with')
    return tool


def digests():
    table = {}
    for line in DIGESTS.read_text().splitlines():
        if line.startswith('#') or not line.strip():
            continue
        name, run, _frames, whole = line.split()[:4]
        table[(name, run)] = whole
    return table


def library_digest(samples):
    """sha256 of the samples as the library's little-endian 32-bit words."""
    channels = samples.shape[1]
    words = np.empty_like(samples, dtype='<i4')
    for k, position in enumerate(WAV_POSITION[channels]):
        words[:, k] = samples[:, position]
    return hashlib.sha256(words.tobytes()).hexdigest()


DIGEST_CASES = sorted(k for k in digests() if k[1] in ('16', '24'))


@pytest.mark.parametrize('name,run', DIGEST_CASES)
def test_load_and_decoder_match_the_digests(name, run):
    bits = int(run)
    expected = digests()[(name, run)]
    path = VECTORS / f'{name}.aac'
    if not path.exists():  # the HE-AAC streams, ADTS or MP4
        path = next((VECTORS / 'he-aac').glob(f'{name}.*'))
    samples, rate = aacd.load(path, dtype='int32', bits=bits)
    assert library_digest(samples) == expected
    # The same through the streaming decoder, fed in uneven pieces.
    data = path.read_bytes()
    decoder = aacd.Decoder(dtype='int32', bits=bits)
    if path.suffix == '.m4a':
        # This MP4 has its sample table after the media: bytes fed in order
        # cannot be decoded, and the decoder says why.
        with pytest.raises(aacd.DecodeError, match='must be a file, not a pipe'):
            for i in range(0, len(data), 777):
                decoder.feed(data[i:i + 777])
            decoder.flush()
        return
    pieces = [decoder.feed(data[i:i + 777]) for i in range(0, len(data), 777)] + [decoder.flush()]
    fed = np.concatenate([p for p in pieces if p.size])
    assert library_digest(fed) == expected
    assert decoder.sample_rate == rate


def adts_frames(data):
    """The frames of an ADTS stream, split where each header's frame length ends it."""
    frames, pos = [], 0
    while pos < len(data):
        assert data[pos] == 0xFF and data[pos + 1] & 0xF6 == 0xF0, f'no ADTS header at byte {pos}'
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        assert data[pos + 6] & 3 == 0, 'one raw data block per frame'
        frames.append(data[pos:pos + length])
        pos += length
    return frames


def raw_unit(frame):
    """An ADTS frame's raw data block: the frame after its header (and CRC word)."""
    return frame[7 if frame[1] & 1 else 9:]


SAMPLING_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000]


def bit_fields(*fields):
    """(value, width) fields packed MSB first, zero-padded to whole bytes."""
    value, width = 0, 0
    for v, w in fields:
        value, width = (value << w) | v, width + w
    pad = -width % 8
    return (value << pad).to_bytes((width + pad) // 8, 'big')


def header_fields(frame):
    """An ADTS header's object type, sampling rate index and channel configuration."""
    return (frame[2] >> 6) + 1, (frame[2] >> 2) & 15, ((frame[2] & 1) << 2) | (frame[3] >> 6)


def config_of(frame, extension=None):
    """The AudioSpecificConfig an ADTS frame's header stands for; with
    `extension` (object type 5 or 29, output rate) SBR signalled explicitly."""
    object_type, rate_index, channels = header_fields(frame)
    if extension is None:
        return bit_fields((object_type, 5), (rate_index, 4), (channels, 4), (0, 3))
    sbr_type, output_rate = extension
    return bit_fields((sbr_type, 5), (rate_index, 4), (channels, 4), (SAMPLING_RATES.index(output_rate), 4),
                      (object_type, 5), (0, 3))


# Frames flagged lost in the digests' "16-lost" run (aacdec --drop 5,11-12).
DIGEST_LOST = {'16': set(), '16-lost': {5, 11, 12}}
FRAME_DIGEST_CASES = [(n, r) for n, r in sorted(k for k in digests() if k[1] in DIGEST_LOST)
                      if (VECTORS / f'{n}.aac').exists() or (VECTORS / 'he-aac' / f'{n}.aac').exists()]


def vector(name):
    path = VECTORS / f'{name}.aac'
    return path if path.exists() else VECTORS / 'he-aac' / f'{name}.aac'


def decode_frames(decoder, units, lost=()):
    pieces = [decoder.decode_frame(u, lost=k in lost) for k, u in enumerate(units)] + [decoder.flush()]
    return np.concatenate([p for p in pieces if p.size])


@pytest.mark.parametrize('name,run', FRAME_DIGEST_CASES)
def test_frames_fed_one_by_one_match_the_digests(name, run):
    """ADTS frames, and their raw blocks with the configuration given once,
    with the run's frames flagged lost: concealed as aacdec --drop does."""
    frames = adts_frames(vector(name).read_bytes())
    lost = DIGEST_LOST[run]
    expected = digests()[(name, run)]
    ways = [(aacd.Decoder(dtype='int32'), frames)]
    # Channel configuration 0: the program config is in the first block, and
    # a configuration would have to carry it (config_of does not make one).
    if header_fields(frames[0])[2] != 0:
        ways.append((aacd.Decoder(dtype='int32', config=config_of(frames[0])), [raw_unit(f) for f in frames]))
    for decoder, units in ways:
        samples = decode_frames(decoder, units, lost)
        assert library_digest(samples) == expected
        assert decoder.result['lost_frames'] == len(lost)
        assert decoder.result['bad_frames'] == 0
        # Every fed byte counts, as the bytes of a file do (the share of skipped ones is judged by it).
        assert decoder.result['stream_bytes'] == sum(len(u) for u in units)


@pytest.mark.parametrize('name,extension', [('he1_st32_20', (5, 32000)), ('he1_mono44_24', (5, 44100)),
                                            ('he2_st44_32', (29, 44100))])
def test_frames_with_sbr_signalled_in_the_config(name, extension):
    """HE-AAC raw blocks with SBR (and PS) signalled explicitly decode as
    aacdec decodes the ADTS stream, at the output's rate and channels."""
    path = VECTORS / 'he-aac' / f'{name}.aac'
    frames = adts_frames(path.read_bytes())
    decoder = aacd.Decoder(config=config_of(frames[0], extension))
    samples = decode_frames(decoder, [raw_unit(f) for f in frames])
    raw = subprocess.run([aacdec(), '-q', '--raw', str(path), '-'], capture_output=True, check=True).stdout
    assert samples.tobytes() == raw
    # info reads the same rates and channels from the ADTS stream: the output's and the core's.
    stream = aacd.info(path)
    assert (decoder.sample_rate, decoder.channels) == (stream.sample_rate, stream.channels)
    assert stream.sample_rate == extension[1] == 2 * stream.core_sample_rate
    assert stream.channels == (2 if extension[0] == 29 else stream.core_channels)


def test_frames_that_cannot_be_read_are_concealed():
    """Frames replaced by garbage, cut short or left empty are concealed as
    lost frames are, and counted as damaged."""
    name = 'b_music_stereo_44k'
    frames = adts_frames(vector(name).read_bytes())
    expected = digests()[(name, '16-lost')]
    damaged = list(frames)
    damaged[5] = b'\x55' * 200
    damaged[11] = frames[11][:len(frames[11]) // 2]
    damaged[12] = b''
    raw = [raw_unit(f) for f in frames]
    raw[5] = raw[11] = raw[12] = b''
    for decoder, units in ((aacd.Decoder(dtype='int32'), damaged),
                           (aacd.Decoder(dtype='int32', config=config_of(frames[0])), raw)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter('always')
            samples = decode_frames(decoder, units)
        assert library_digest(samples) == expected
        assert decoder.result['bad_frames'] == 3
        assert any(issubclass(w.category, aacd.DamageWarning) for w in caught)


@pytest.mark.parametrize('config,first,error', [
    (b'\x12', None, aacd.TruncatedError),
    (b'\x0a\x10', None, aacd.UnsupportedError),  # AAC Main
    (None, b'not an ADTS frame', aacd.ForeignFormatError),
    (None, b'', aacd.ForeignFormatError),
    (None, 'main', aacd.UnsupportedError),
], ids=['cut-config', 'main-config', 'not-adts', 'empty-first', 'main-frame'])
def test_frames_that_cannot_start_a_stream_raise(config, first, error):
    if first == 'main':
        frame = bytearray(adts_frames((VECTORS / 'a_tone_mono_48k.aac').read_bytes())[0])
        frame[2] &= 0x3F  # profile 0: AAC Main
        first = bytes(frame)
    with pytest.raises(error):
        decoder = aacd.Decoder(config=config)
        decoder.decode_frame(first)


def test_decoder_takes_bytes_or_frames_not_both():
    frames = adts_frames((VECTORS / 'a_tone_mono_48k.aac').read_bytes())
    by_bytes, by_frames = aacd.Decoder(), aacd.Decoder()
    by_bytes.feed(frames[0])
    by_frames.decode_frame(frames[0])
    with pytest.raises(ValueError):
        by_bytes.decode_frame(frames[1])
    with pytest.raises(ValueError):
        by_frames.feed(frames[1])
    with pytest.raises(ValueError):
        aacd.Decoder(config=config_of(frames[0])).feed(frames[0])
    # Nothing more after the end of the input.
    by_frames.flush()
    with pytest.raises(ValueError):
        by_frames.decode_frame(frames[1])
    with pytest.raises(ValueError):
        by_frames.flush()


@pytest.mark.parametrize('mp4,adts', MP4_TWINS)
def test_mp4_equals_its_adts_twin(mp4, adts):
    m, mrate = aacd.load(VECTORS / f'{mp4}.m4a')
    a, arate = aacd.load(VECTORS / f'{adts}.aac')
    assert mrate == arate
    assert m.shape[1] == a.shape[1]
    assert np.array_equal(m, a[PRIMING:PRIMING + len(m)])


def test_sources_blocks_and_sample_types_agree():
    path = VECTORS / 'b_surround_6ch_22k.aac'
    base, rate = aacd.load(path)
    assert base.dtype == np.int16 and base.shape[1] == 6 and rate == 22050
    data = path.read_bytes()
    for source in (str(path), data, memoryview(data), bytearray(data), io.BytesIO(data)):
        assert np.array_equal(aacd.load(source)[0], base)
    blocks = list(aacd.stream(path, frames_per_block=3))
    assert all(len(b) == 3 * 1024 for b in blocks[:-1])
    assert np.array_equal(np.concatenate(blocks), base)
    as_float, _ = aacd.load(path, dtype='float32')
    assert as_float.dtype == np.float32
    assert np.array_equal(as_float, base.astype(np.float32) / 32768)
    wide, _ = aacd.load(path, dtype='int32', bits=24)
    wide_float, _ = aacd.load(path, dtype='float32', bits=24)
    assert np.array_equal(wide_float, wide.astype(np.float32) / 8388608)


@pytest.mark.parametrize('name', ['a_speech_mono_8k', 'b_music_stereo_44k', 'a_surround_3ch_32k',
                                  'b_surround_6ch_22k'])
def test_sample_types_agree_on_every_layout(name):
    """Each sample type is collected by a path of its own, and mono and
    stereo (already in WAV order) by another than the reordered layouts."""
    path = VECTORS / f'{name}.aac'
    for bits, scale in ((16, 32768), (24, 8388608)):
        ints, _ = aacd.load(path, dtype='int32', bits=bits)
        floats, _ = aacd.load(path, dtype='float32', bits=bits)
        assert floats.dtype == np.float32
        assert np.array_equal(floats, ints.astype(np.float32) / scale)
        streamed = list(aacd.stream(path, frames_per_block=5, dtype='float32', bits=bits))
        assert np.array_equal(np.concatenate(streamed), floats)
    shorts, _ = aacd.load(path)
    assert shorts.dtype == np.int16
    assert np.array_equal(shorts, aacd.load(path, dtype='int32')[0])


def test_same_samples_as_aacdec_raw_on_every_vector():
    he_aac = [VECTORS / 'he-aac' / f for f in ('he1_st32_20.aac', 'he1_mono48_32.m4a', 'he2_st44_32_hier.m4a')]
    for path in sorted(VECTORS.glob('*.aac')) + sorted(VECTORS.glob('*.m4a')) + he_aac:
        for bits in (16, 24):
            raw = subprocess.run([aacdec(), '-q', '--raw', '--bits', str(bits), str(path), '-'],
                                 capture_output=True, check=True).stdout
            samples, _ = aacd.load(path, dtype='int32', bits=bits)
            width = bits // 8
            as_bytes = samples.astype('<i4').view(np.uint8).reshape(-1, 4)[:, :width].tobytes()
            assert as_bytes == raw, f'{path.name} at {bits} bits'
            if bits == 16:
                assert aacd.load(path)[0].astype('<i2').tobytes() == raw, f'{path.name} as int16'


def damaged_copy(tmp_path):
    """b_music_stereo_44k with two frames' payloads overwritten."""
    data = bytearray((VECTORS / 'b_music_stereo_44k.aac').read_bytes())
    for start in (5000, 12000):
        data[start:start + 60] = bytes(range(60))
    path = tmp_path / 'damaged.aac'
    path.write_bytes(bytes(data))
    return path


def test_damaged_stream_is_concealed_as_aacdec_does(tmp_path):
    path = damaged_copy(tmp_path)
    done = subprocess.run([aacdec(), '--raw', str(path), '-'], capture_output=True)
    assert done.returncode == 2, done.stderr
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        result = aacd.load(path)
    samples, _ = result
    assert samples.tobytes() == done.stdout
    summary = done.stderr.decode()
    assert f'{result.bad_frames} bad' in summary and result.bad_frames > 0
    assert any(issubclass(w.category, aacd.DamageWarning) for w in caught)


@pytest.mark.parametrize('data,error', [
    (b'', aacd.ForeignFormatError),
    (b'not an audio file at all, just some words' * 10, aacd.ForeignFormatError),
    ((VECTORS / 'foreign' / 'tone.mp3').read_bytes(), aacd.ForeignFormatError),
    ((VECTORS / 'foreign' / 'tone.flac').read_bytes(), aacd.ForeignFormatError),
    ((VECTORS / 'm4a_music_stereo_44k.m4a').read_bytes()[:3000], aacd.TruncatedError),
], ids=['empty', 'text', 'mp3', 'flac', 'cut-mp4'])
def test_bad_inputs_raise(data, error):
    with pytest.raises(error):
        aacd.load(data)


def test_unsupported_profile_raises():
    # An ADTS stream whose headers say AAC Main (profile 0).
    data = bytearray((VECTORS / 'a_tone_mono_48k.aac').read_bytes())
    pos = 0
    while pos + 7 <= len(data):
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        data[pos + 2] &= 0x3F
        pos += length
    with pytest.raises(aacd.UnsupportedError):
        aacd.load(bytes(data))


def test_bad_arguments():
    with pytest.raises(ValueError):
        aacd.load(VECTORS / 'a_tone_mono_48k.aac', bits=20)
    with pytest.raises(ValueError):
        aacd.load(VECTORS / 'a_tone_mono_48k.aac', dtype='int16', bits=24)
    with pytest.raises(TypeError):
        aacd.load(12345)
    with pytest.raises(ValueError):
        aacd.load('/nonexistent/file.aac')


def test_info_gives_aacdec_fields():
    i = aacd.info(VECTORS / 'm4a_surround_6ch_22k.m4a')
    assert (i.sample_rate, i.channels, i.object_type, i.frames) == (22050, 6, 2, 45)
    assert i.container.startswith('MP4')
    assert i.duration == pytest.approx(2.0)
    text = subprocess.run([aacdec(), '--info', str(VECTORS / 'm4a_surround_6ch_22k.m4a')],
                          capture_output=True, text=True, check=True).stdout
    assert {k: ' '.join(v.split()) for k, v in i.fields.items()} == {
        k.strip(): ' '.join(v.split()) for k, _, v in (line.partition(':') for line in text.splitlines())}
    with pytest.raises(aacd.ForeignFormatError):
        aacd.info((VECTORS / 'foreign' / 'tone.mp3').read_bytes())
    # HE-AAC v2: the output's rate and channels, and the core's.
    v2 = aacd.info(VECTORS / 'he-aac' / 'he2_st44_32_hier.m4a')
    assert (v2.sample_rate, v2.channels, v2.core_sample_rate, v2.core_channels) == (44100, 2, 22050, 1)
    samples, rate = aacd.load(VECTORS / 'he-aac' / 'he2_st44_32_hier.m4a')
    assert (rate, samples.shape[1]) == (v2.sample_rate, v2.channels)


def native_threads():
    return len(os.listdir('/proc/self/task'))


def test_repeated_loads_do_not_leak():
    data = (VECTORS / 'a_speech_mono_8k.aac').read_bytes()
    frames = adts_frames(data)
    for _ in range(100):
        aacd.load(data)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    threads = native_threads()
    for _ in range(1000):
        aacd.load(data)
        for _ in aacd.stream(VECTORS / 'a_speech_mono_8k.aac', frames_per_block=4):
            break  # an iteration given up early ends its decoding thread
        decoder = aacd.Decoder()
        for frame in frames[:12]:
            decoder.decode_frame(frame)
        del decoder  # and so does a decoder left before its end
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    # ru_maxrss is in KiB; one load's samples are ~43 KB, 1000 kept would be 43 MB.
    assert after - before < 8 * 1024
    assert native_threads() == threads


def test_threads_decode_independently():
    paths = [VECTORS / f'{n}.aac' for n in ('b_music_stereo_44k', 'b_surround_6ch_22k', 'a_music_mono_96k',
                                            'c_noise_stereo_32k')]

    def work(k):
        # A whole load, and a decoder fed frame by frame.
        results[k] = aacd.load(paths[k])[0], decode_frames(aacd.Decoder(), adts_frames(paths[k].read_bytes()))

    results = [None] * len(paths)
    for k in range(len(paths)):
        work(k)
    alone = results
    results = [None] * len(paths)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, results):
        assert np.array_equal(a[0], b[0]) and np.array_equal(a[1], b[1])
        assert np.array_equal(a[0], a[1])
