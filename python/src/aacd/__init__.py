# SPDX-License-Identifier: BSD-2-Clause
"""Decodes AAC to numpy arrays with the aacd fixed-point decoder.

The samples are those of ``aacdec --raw``: channels in WAV order (FL FR FC
LFE BL BR), 16- or 24-bit values; float32 is the integer divided by
2**(bits - 1). Damaged frames are concealed, counted in the result's
``bad_frames`` and reported through :mod:`warnings`; what cannot be decoded
raises an :class:`Error`.
"""
from __future__ import annotations

import dataclasses
import os
import re
import warnings
from typing import IO, Iterator, Optional, Union

import numpy as np

from . import _aacd

__all__ = ['load', 'info', 'stream', 'Decoder', 'StreamInfo', 'LoadResult', 'DamageWarning', 'Error',
           'ForeignFormatError', 'UnsupportedError', 'TruncatedError', 'FormatChangeError', 'DecodeError']

Source = Union[str, os.PathLike, bytes, bytearray, memoryview, IO[bytes]]


class Error(Exception):
    """An input that aacd cannot decode; the message is aacdec's."""


class ForeignFormatError(Error):
    """The input is not AAC (another audio format, or no stream at all)."""


class UnsupportedError(Error):
    """AAC of a kind aacd does not decode (profile, layout, frame length)."""


class TruncatedError(Error):
    """The input ends inside a header, a box or a frame."""


class FormatChangeError(Error):
    """The sampling rate or the channels change part-way."""


class DecodeError(Error):
    """Any other failure of the decoding."""


class DamageWarning(UserWarning):
    """Frames were damaged and concealed, or input bytes were skipped."""


def _error_for(message: str) -> Error:
    if any(text in message for text in ('not supported (aacdec reads', 'empty input', 'ID3 tag and nothing',
                                        'no ADTS or ADIF sync')):
        return ForeignFormatError(message)
    if message.startswith('unsupported') or ': unsupported' in message:
        return UnsupportedError(message)
    if 'the format changes' in message:
        return FormatChangeError(message)
    if ('truncated' in message or message.startswith('cut ') or 'ends inside' in message or
            ('claims' in message and 'container has' in message)):
        return TruncatedError(message)
    return DecodeError(message)


_SCALE = {16: 32768.0, 24: 8388608.0}


def _check_format(dtype: str, bits: int) -> None:
    if bits not in _SCALE:
        raise ValueError(f'bits must be 16 or 24, not {bits!r}')
    if dtype not in ('int16', 'int32', 'float32'):
        raise ValueError(f'dtype must be "int16", "int32" or "float32", not {dtype!r}')
    if dtype == 'int16' and bits != 16:
        raise ValueError('24-bit samples do not fit int16: use dtype="int32" or "float32"')


class LoadResult(tuple):
    """``(samples, sample_rate)``, with the counts of the decoding as
    attributes: ``frames``, ``bad_frames``, ``lost_frames`` (lost by the
    container or flagged lost), ``silenced_frames``, ``skipped_bytes`` and
    ``warnings`` (aacdec's warning lines)."""

    frames: int
    bad_frames: int
    lost_frames: int
    silenced_frames: int
    skipped_bytes: int
    warnings: list

    def __new__(cls, samples: np.ndarray, sample_rate: int, result: dict) -> 'LoadResult':
        self = super().__new__(cls, (samples, sample_rate))
        self.frames = result['frames']
        self.bad_frames = result['bad_frames']
        self.lost_frames = result['lost_frames']
        self.silenced_frames = result['silenced_frames']
        self.skipped_bytes = result['skipped_bytes']
        self.warnings = list(result['warnings'])
        return self

    @property
    def samples(self) -> np.ndarray:
        return self[0]

    @property
    def sample_rate(self) -> int:
        return self[1]


def _report(result: dict) -> None:
    if not result['ok']:
        raise _error_for(result['error'])
    damage = []
    if result['bad_frames']:
        damage.append(f"{result['bad_frames']} bad frames")
    if result['silenced_frames']:
        damage.append(f"{result['silenced_frames']} silenced frames")
    for line in list(result['warnings']) + (['; '.join(damage) + ' (concealed)'] if damage else []):
        warnings.warn(line, DamageWarning, stacklevel=3)


def _read_source(source: Source):
    """('path', str) or ('bytes', buffer)."""
    if isinstance(source, (str, os.PathLike)):
        return 'path', os.fspath(source)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return 'bytes', source
    if hasattr(source, 'read'):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError('the file object must be opened in binary mode')
        return 'bytes', data
    raise TypeError(f'source must be a path, bytes or a binary file object, not {type(source).__name__}')


def load(source: Source, dtype: str = 'int16', bits: int = 16) -> LoadResult:
    """Decodes a whole input to ``(samples, sample_rate)``.

    ``source`` is a path, ``bytes``/``memoryview`` or a binary file object
    holding ADTS, ADIF or MP4/M4A (or any container ``aacdec`` reads).
    ``samples`` has shape ``(frames, channels)``. ``dtype`` is "int16"
    (bits 16 only), "int32" (the integer values) or "float32" (int /
    2**(bits - 1)).
    """
    _check_format(dtype, bits)
    kind, value = _read_source(source)
    if kind == 'path':
        samples, rate, result = _aacd.decode_file(value, dtype, bits)
    else:
        samples, rate, result = _aacd.decode_bytes(value, dtype, bits)
    _report(result)
    return LoadResult(samples, rate, result)


@dataclasses.dataclass(frozen=True)
class StreamInfo:
    """What ``aacdec --info`` says of an input."""

    format: str
    container: str
    object_type: Optional[int]
    sample_rate: int          # of the output (twice the core's for HE-AAC)
    channels: int             # of the output (2 for HE-AAC v2 on a mono core)
    core_sample_rate: int     # of the AAC core
    core_channels: int
    layout: str
    frames: int
    duration: float
    fields: dict
    warnings: list

    def __str__(self) -> str:
        return '\n'.join(f'{k}: {v}' for k, v in self.fields.items())


def _parse_info(text: str) -> StreamInfo:
    fields, notes = {}, []
    for line in text.splitlines():
        key, sep, value = line.partition(':')
        if sep and re.fullmatch(r'[a-z][a-z ]*', key):
            fields[key.strip()] = value.strip()
        elif line.strip():
            notes.append(line.strip())

    def number(key: str, pattern: str, kind=int):
        m = re.match(pattern, fields.get(key, ''))
        return kind(m.group(1)) if m else None

    object_type = None
    m = re.search(r'object type (\d+)', fields.get('format', ''))
    if m:
        object_type = int(m.group(1))
    core_rate = number('sampling rate', r'(\d+)') or 0
    core_channels = number('channels', r'(\d+)') or 0
    # HE-AAC: "output: 44100 Hz (core 22050 Hz)", followed by ", 2 channels
    # (core 1)" where parametric stereo makes them differ.
    output = fields.get('output', '')
    out_rate = re.match(r'(\d+) Hz', output)
    out_channels = re.search(r', (\d+) channels?', output)
    return StreamInfo(format=fields.get('format', ''), container=fields.get('container', ''),
                      object_type=object_type,
                      sample_rate=int(out_rate.group(1)) if out_rate else core_rate,
                      channels=int(out_channels.group(1)) if out_channels else core_channels,
                      core_sample_rate=core_rate, core_channels=core_channels,
                      layout=fields.get('layout', ''),
                      frames=number('frames', r'(\d+)') or 0,
                      duration=number('duration', r'([\d.]+)', float) or 0.0,
                      fields=fields, warnings=notes + [v for k, v in fields.items() if k == 'warning'])


def info(source: Source) -> StreamInfo:
    """The properties of an input, read without decoding it (``aacdec --info``)."""
    kind, value = _read_source(source)
    ok, text, error = _aacd.info_file(value) if kind == 'path' else _aacd.info_bytes(value)
    if not ok:
        raise _error_for(error)
    return _parse_info(text)


class Decoder:
    """Decodes an input given in pieces as it arrives (a download, a socket,
    a demuxer of its own), in one of two ways chosen by the first call:

    - ``feed(data)``: bytes of any input :func:`load` reads, in pieces of
      any size. Inputs that need random access (MP4 with its sample table
      after the media data) are refused.
    - ``decode_frame(frame, lost=False)``: one access unit per call. With
      ``config`` (the stream's AudioSpecificConfig, e.g. an MP4 track's
      decoder-specific info or a ``codec_data``), each frame is a raw
      access unit; without it, each is a whole ADTS frame, header
      included. ``lost=True`` says the frame did not arrive: it is
      concealed as ``aacdec --drop`` conceals it (its bytes, if any, are
      not decoded).

    Each call returns the samples decoded so far, ``flush()`` the rest at
    the end of the input, as arrays of shape ``(frames, channels)`` (with
    no rows before the first samples). The output runs one frame behind
    the input, so that a lost frame can be concealed from the frames on
    both sides of it; at the start it holds back up to eight frames while
    it looks for SBR (HE-AAC) in them. The pieces put together equal
    :func:`load` of the whole input. After ``flush()``, ``result`` holds
    the counts (``frames``, ``bad_frames``, ``lost_frames``, ...). An
    error raises an :class:`Error` as soon as the decoding stops. Not to
    be shared between threads.
    """

    def __init__(self, dtype: str = 'int16', bits: int = 16,
                 config: Optional[Union[bytes, bytearray, memoryview]] = None) -> None:
        _check_format(dtype, bits)
        try:
            self._engine = _aacd.FedDecoder(dtype, bits, bytes(config or b''))
        except ValueError as e:
            raise _error_for(str(e)) from None
        self.result: Optional[dict] = None

    @property
    def sample_rate(self) -> int:
        """The output rate, 0 before the first samples."""
        return self._engine.sample_rate

    @property
    def channels(self) -> int:
        """The output channels, 0 before the first samples."""
        return self._engine.channels

    def feed(self, data: Union[bytes, bytearray, memoryview]) -> np.ndarray:
        """Adds input bytes; returns the samples they completed."""
        return self._checked(self._engine.feed(data))

    def decode_frame(self, frame: Union[bytes, bytearray, memoryview], lost: bool = False) -> np.ndarray:
        """Adds one access unit (a raw one with ``config``, else an ADTS
        frame), or marks it lost; returns the samples completed so far
        (those of the frame before)."""
        return self._checked(self._engine.decode_frame(frame, bool(lost)))

    def flush(self) -> np.ndarray:
        """Ends the input; returns the remaining samples."""
        samples, _, result = self._engine.flush()
        self.result = result
        _report(result)
        return samples

    def _checked(self, samples: np.ndarray) -> np.ndarray:
        result = self._engine.stopped_result()
        if result is not None and not result['ok']:
            self.result = result
            raise _error_for(result['error'])
        return samples


def stream(path: Union[str, os.PathLike], frames_per_block: int = 64, dtype: str = 'int16',
           bits: int = 16) -> Iterator[np.ndarray]:
    """Yields the samples of a file in blocks of ``frames_per_block`` x 1024
    sample frames (the last block shorter), decoding at most two blocks
    ahead: memory does not grow with the file's length."""
    _check_format(dtype, bits)
    if frames_per_block < 1:
        raise ValueError('frames_per_block must be at least 1')
    reader = _aacd.BlockReader(os.fspath(path), dtype, bits, frames_per_block)
    try:
        while True:
            block = reader.next()
            if block is None:
                break
            yield block
        _report(reader.result())
    finally:
        reader.close()
