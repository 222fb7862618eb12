// SPDX-License-Identifier: BSD-2-Clause
// Streaming: bytes pushed in pieces give the whole decode's samples and
// summary; access units with an AudioSpecificConfig give the committed
// digests, also with frames concealed; the AudioDecoder-shaped adapter gives
// the same samples with their times.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { AacdAudioDecoder, AacdError, load } from '../index.mjs';
import { adtsFrames } from './adts_frames.mjs';
import { committedDigests, committedStreams, decoderWords, sha256, streamFile, vectors } from './helpers.mjs';

function concat(pieces) {
  const n = pieces.find(p => p.length > 0)?.length ?? 0;
  const out = [];
  for (let c = 0; c < n; ++c) {
    const total = pieces.reduce((s, p) => s + (p.length ? p[c].length : 0), 0);
    const a = new Int16Array(total);
    let at = 0;
    for (const p of pieces) {
      if (!p.length) continue;
      a.set(p[c], at);
      at += p[c].length;
    }
    out.push(a);
  }
  return out;
}

// Piece sizes that start below a header and grow past a frame, so that
// frames and boxes are cut everywhere.
function* pieces(bytes) {
  let at = 0;
  for (let k = 0; at < bytes.length; ++k) {
    const n = [1, 5, 333, 2048, 7, 40000][k % 6];
    yield bytes.subarray(at, at + n);
    at += n;
  }
}

// Whether the top-level boxes of an MP4 put moov before mdat (true for
// anything else): from a pipe aacdec reads an MP4 only then.
function moovFirst(bytes) {
  if (bytes.length < 8 || bytes.toString('latin1', 4, 8) !== 'ftyp') return true;
  for (let at = 0; at + 8 <= bytes.length;) {
    const type = bytes.toString('latin1', at + 4, at + 8);
    if (type === 'moov') return true;
    if (type === 'mdat') return false;
    at += bytes.readUInt32BE(at);
  }
  return true;
}
const pipeable = committedStreams().filter(f => moovFirst(readFileSync(f)));

test('bytes pushed in pieces decode as the whole stream', async t => {
  const aacd = await load();
  for (const file of pipeable) {
    await t.test(path.relative(vectors, file), async () => {
      const bytes = readFileSync(file);
      const whole = aacd.decode(bytes, { pcm: 'int16' });
      const d = await aacd.createDecoder({ pcm: 'int16' });
      const got = [];
      for (const piece of pieces(bytes)) {
        d.push(piece);
        got.push(d.pull().channelData);
      }
      const last = d.flush();
      got.push(last.channelData);
      assert.equal(last.sampleRate, whole.sampleRate);
      assert.deepEqual(last.info, { ...whole.info, streamBytes: last.info.streamBytes });
      assert.deepEqual(concat(got), whole.channelData);
    });
  }
});

test('a pushed MP4 whose moov box follows the media fails as aacdec reading a pipe does', async () => {
  const aacd = await load();
  const d = await aacd.createDecoder();
  d.push(readFileSync(path.join(vectors, 'm4a_music_stereo_44k.m4a')));
  assert.throws(() => d.flush(), e => e instanceof AacdError && /must be a file, not a pipe/.test(e.message));
  assert.throws(() => d.push(new Uint8Array(4)), AacdError);
});

test('pushed streams decode side by side, each in its own instance', async () => {
  const aacd = await load();
  const names = ['b_music_stereo_44k.aac', 'containers/latm_speech_mono_8k.latm'];
  const bytes = names.map(n => readFileSync(path.join(vectors, n)));
  const decoders = await Promise.all(names.map(() => aacd.createDecoder({ pcm: 'int16' })));
  const got = names.map(() => []);
  const at = [0, 0];
  while (at.some((a, k) => a < bytes[k].length)) {
    for (let k = 0; k < 2; ++k) {
      decoders[k].push(bytes[k].subarray(at[k], at[k] + 1000));
      at[k] += 1000;
      got[k].push(decoders[k].pull().channelData);
    }
  }
  for (let k = 0; k < 2; ++k) {
    got[k].push(decoders[k].flush().channelData);
    assert.deepEqual(concat(got[k]), aacd.decode(bytes[k], { pcm: 'int16' }).channelData, names[k]);
  }
});

// ADTS frames of one raw data block, and the AudioSpecificConfig their
// headers stand for (object type = profile + 1).
function adtsUnits(bytes) {
  const frames = adtsFrames(bytes);
  const f = frames[0];
  const objectType = (f[2] >> 6) + 1;
  const rateIndex = (f[2] >> 2) & 15;
  const channels = ((f[2] & 1) << 2) | (f[3] >> 6);
  const config = new Uint8Array([(objectType << 3) | (rateIndex >> 1), ((rateIndex & 1) << 7) | (channels << 3)]);
  // Past each header: 7 bytes, or 9 with its CRC word.
  const units = frames.map(u => u.subarray((u[1] & 1) ? 7 : 9));
  return { config, units };
}

function parseDrop(list) {
  const lost = new Set();
  for (const item of list.split(',')) {
    const [a, b = a] = item.split('-').map(Number);
    for (let k = a; k <= b; ++k) lost.add(k);
  }
  return lost;
}

// The ADTS streams of the digests but the one whose layout comes in a
// program_config_element of its first block (an AudioSpecificConfig of
// channel configuration 0 carries it itself).
const unitLines = committedDigests().filter(d => (d.run === '16' || d.run === '16-lost') &&
  streamFile(d.name).endsWith('.aac') && d.name !== 'b_pce_stereo_16k');

test('access units give the committed digests, lost ones concealed', async t => {
  const aacd = await load();
  for (const d of unitLines) {
    await t.test(`${d.name} ${d.run}`, async () => {
      const { config, units } = adtsUnits(readFileSync(streamFile(d.name)));
      const lost = d.run === '16-lost' ? parseDrop('5,11-12') : new Set();
      const dec = await aacd.createDecoder({ config, pcm: 'int16' });
      const got = [];
      units.forEach((u, k) => {
        if (lost.has(k)) dec.conceal();
        else dec.push(u);
        got.push(dec.pull().channelData);
      });
      got.push(dec.flush().channelData);
      dec.close();
      assert.equal(sha256(decoderWords(concat(got))), d.all);
    });
  }
});

test('a bad AudioSpecificConfig is refused with the reader\'s message', async t => {
  const aacd = await load();
  const cases = [
    ['empty', [], /AudioSpecificConfig/],
    ['AAC Main', [0x0a, 0x10], /AAC Main/],
    ['reserved rate index', [0x16, 0x90], /AudioSpecificConfig/],
    ['960-sample frames', [0x12, 0x14], /960/],
  ];
  for (const [name, bytes, message] of cases) {
    await t.test(name, async () => {
      await assert.rejects(aacd.createDecoder({ config: new Uint8Array(bytes) }), e => e instanceof AacdError && message.test(e.message));
    });
  }
});

// EncodedAudioChunk-like objects, as a demuxer hands them to WebCodecs.
function chunk(data, timestamp) {
  return { type: 'key', timestamp, duration: 0, byteLength: data.length, copyTo: dest => new Uint8Array(dest.buffer ?? dest, dest.byteOffset ?? 0).set(data) };
}

test('AudioDecoder adapter: the chunks of a stream give its samples and times', async t => {
  const cases = [
    ['b_music_stereo_44k.aac', 'mp4a.40.2'],
    ['he-aac/he1_st48_48.aac', 'mp4a.40.5'],
    ['he-aac/he2_st44_40.aac', 'mp4a.40.29'],
  ];
  const aacd = await load();
  for (const [name, codec] of cases) {
    await t.test(name, async () => {
      const bytes = readFileSync(path.join(vectors, name));
      const { config, units } = adtsUnits(bytes);
      const whole = aacd.decode(bytes);
      const outputs = [];
      const errors = [];
      const decoder = new AacdAudioDecoder({ output: a => outputs.push(a), error: e => errors.push(e) });
      const support = await AacdAudioDecoder.isConfigSupported({ codec, sampleRate: 44100, numberOfChannels: 2, description: config });
      assert.equal(support.supported, true);
      decoder.configure({ codec, sampleRate: whole.sampleRate, numberOfChannels: whole.channelData.length, description: config });
      assert.equal(decoder.state, 'configured');
      units.forEach((u, k) => decoder.decode(chunk(u, 1000000 + k * 23219)));
      await decoder.flush();
      assert.deepEqual(errors, []);
      let frames = 0;
      const planes = whole.channelData.map(() => []);
      for (const a of outputs) {
        assert.equal(a.format, 'f32-planar');
        assert.equal(a.sampleRate, whole.sampleRate);
        assert.equal(a.numberOfChannels, whole.channelData.length);
        assert.equal(a.timestamp, 1000000 + Math.round(frames * 1e6 / a.sampleRate));
        for (let c = 0; c < a.numberOfChannels; ++c) {
          const plane = new Float32Array(a.allocationSize({ planeIndex: c }) / 4);
          a.copyTo(plane, { planeIndex: c });
          planes[c].push(plane);
        }
        frames += a.numberOfFrames;
        a.close();
      }
      for (let c = 0; c < planes.length; ++c) {
        const joined = new Float32Array(frames);
        let at = 0;
        for (const p of planes[c]) { joined.set(p, at); at += p.length; }
        assert.deepEqual(joined, whole.channelData[c]);
      }
      decoder.close();
      assert.equal(decoder.state, 'closed');
    });
  }
});

test('AudioDecoder adapter: which configurations it takes', async t => {
  const cases = [
    [{ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2 }, true],
    [{ codec: 'mp4a.40.5', sampleRate: 48000, numberOfChannels: 2 }, true],
    [{ codec: 'mp4a.40.29', sampleRate: 48000, numberOfChannels: 2 }, true],
    [{ codec: 'mp4a.40.1', sampleRate: 48000, numberOfChannels: 2 }, false],
    [{ codec: 'mp4a.67', sampleRate: 48000, numberOfChannels: 2 }, true],
    [{ codec: 'mp4a.40.02', sampleRate: 48000, numberOfChannels: 2 }, true],
    [{ codec: 'opus', sampleRate: 48000, numberOfChannels: 2 }, false],
    [{ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 8 }, false],
  ];
  for (const [config, supported] of cases) {
    await t.test(`${config.codec} ${config.numberOfChannels} channels`, async () => {
      assert.equal((await AacdAudioDecoder.isConfigSupported(config)).supported, supported);
    });
  }
  const errors = [];
  const decoder = new AacdAudioDecoder({ output: () => {}, error: e => errors.push(e) });
  assert.throws(() => decoder.configure({ codec: 'opus', sampleRate: 48000, numberOfChannels: 2 }), /NotSupportedError|not supported/);
  assert.throws(() => decoder.decode(chunk(new Uint8Array(4), 0)), /InvalidStateError|not configured/);
});

test('AudioDecoder adapter: decoding goes on after flush, reset drops what was queued', async () => {
  const bytes = readFileSync(path.join(vectors, 'a_music_stereo_22k.aac'));
  const { config, units } = adtsUnits(bytes);
  const aacd = await load();
  const whole = aacd.decode(bytes);
  let frames = 0;
  const errors = [];
  const decoder = new AacdAudioDecoder({ output: a => { frames += a.numberOfFrames; a.close(); }, error: e => errors.push(e) });
  const configuration = { codec: 'mp4a.40.2', sampleRate: 22050, numberOfChannels: 2, description: config };
  decoder.configure(configuration);
  for (let round = 0; round < 2; ++round) {
    units.forEach((u, k) => decoder.decode(chunk(u, k * 46440)));
    await decoder.flush();
    assert.equal(frames, (round + 1) * whole.channelData[0].length);
  }
  units.forEach((u, k) => decoder.decode(chunk(u, k * 46440)));
  decoder.reset();
  assert.equal(decoder.state, 'unconfigured');
  assert.equal(decoder.decodeQueueSize, 0);
  decoder.configure(configuration);
  await decoder.flush();
  assert.equal(frames, 2 * whole.channelData[0].length, 'nothing of the reset chunks came out');
  assert.deepEqual(errors, []);
});

test('damaged and hostile access units are concealed, one frame each', async () => {
  const aacd = await load();
  const { config, units } = adtsUnits(readFileSync(path.join(vectors, 'b_music_stereo_44k.aac')));
  let seed = 9;
  const random = n => Uint8Array.from({ length: n }, () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 24);
  const hostile = [
    ...units.slice(20, 30).map(u => u.subarray(0, 3)),      // cut short
    ...Array.from({ length: 10 }, (_, k) => random(50 + 40 * k)),  // noise
    new Uint8Array(0),
    new Uint8Array(6000).fill(0xff),
  ];
  const sequence = [...units.slice(0, 20), ...hostile, ...units.slice(20)];
  const dec = await aacd.createDecoder({ config, pcm: 'int16' });
  let samples = 0;
  let failed = 0;
  for (const u of sequence) {
    if (dec.push(u) !== 0) ++failed;
    const { channelData } = dec.pull();
    if (channelData.length) samples += channelData[0].length;
  }
  const rest = dec.flush();
  samples += rest.channelData[0].length;
  assert.equal(samples, sequence.length * 1024, 'one frame out per unit in');
  assert.ok(failed >= 10, `the library rejected ${failed} of ${hostile.length} hostile units`);
  // The empty unit is concealed before the library sees it; it counts as bad too.
  assert.equal(rest.info.badFrames, failed + 1);
  assert.equal(rest.info.status, 2);
});
