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


def test_repeated_loads_do_not_leak():
    data = (VECTORS / 'a_speech_mono_8k.aac').read_bytes()
    for _ in range(100):
        aacd.load(data)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    for _ in range(1000):
        aacd.load(data)
        for _ in aacd.stream(VECTORS / 'a_speech_mono_8k.aac', frames_per_block=4):
            break  # an iteration given up early ends its decoding thread
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    # ru_maxrss is in KiB; one load's samples are ~43 KB, 1000 kept would be 43 MB.
    assert after - before < 8 * 1024


def test_threads_decode_independently():
    paths = [VECTORS / f'{n}.aac' for n in ('b_music_stereo_44k', 'b_surround_6ch_22k', 'a_music_mono_96k',
                                            'c_noise_stereo_32k')]
    alone = [aacd.load(p)[0] for p in paths]
    results = [None] * len(paths)

    def work(k):
        results[k] = aacd.load(paths[k])[0]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(alone, results):
        assert np.array_equal(a, b)
