// SPDX-License-Identifier: BSD-2-Clause
// The package against the native aacdec: every committed stream (all
// containers), damaged and hostile input, and --info, give aacdec's bytes,
// exit status and messages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { AacdError, load } from '../index.mjs';
import { aacdec, aacdecError, committedStreams, noAacdec, rawPcm, runAacdec, vectors } from './helpers.mjs';

const scratch = mkdtempSync(path.join(tmpdir(), 'aacd-js-'));

// Decodes like aacdec --raw: status 0 or 2 with the samples, or 1 with the
// message and what was decoded before.
function outcome(aacd, bytes, options = {}) {
  try {
    const { channelData, info } = aacd.decode(bytes, { pcm: 'int16', ...options });
    return { status: info.status, pcm: rawPcm(channelData), message: '', info };
  } catch (e) {
    if (!(e instanceof AacdError)) throw e;
    return { status: 1, pcm: rawPcm(e.result ? e.result.channelData : []), message: e.message };
  }
}

function sameAsAacdec(aacd, file, bytes = readFileSync(file)) {
  const want = runAacdec(file);
  const got = outcome(aacd, bytes);
  assert.equal(got.status, want.status, `exit status (aacdec: ${want.stderr.join(' | ')})`);
  if (want.status === 1) assert.equal(got.message, aacdecError(want.stderr));
  assert.equal(got.pcm.length, want.pcm.length, 'bytes of PCM');
  assert.ok(got.pcm.equals(want.pcm), 'PCM equals aacdec --raw');
  if (got.info && got.info.summary) assert.ok(want.stderr.includes(`aacdec: ${got.info.summary}`), got.info.summary);
}

for (const simd of [true, false]) {
  test(`${simd ? 'SIMD' : 'plain'} build: every committed stream as aacdec --raw`, { skip: noAacdec }, async t => {
    const aacd = await load({ simd });
    for (const file of committedStreams()) {
      await t.test(path.relative(vectors, file), () => sameAsAacdec(aacd, file));
    }
  });
}

test('float32 samples are the int16 ones / 2^15', async () => {
  const aacd = await load();
  for (const name of ['b_surround_6ch_22k.aac', 'he-aac/he2_st44_32.m4a']) {
    const bytes = readFileSync(path.join(vectors, name));
    const ints = aacd.decode(bytes, { pcm: 'int16' }).channelData;
    const floats = aacd.decode(bytes).channelData;
    assert.equal(floats.length, ints.length);
    for (let c = 0; c < ints.length; ++c) {
      assert.ok(floats[c] instanceof Float32Array);
      assert.equal(floats[c].length, ints[c].length);
      for (let i = 0; i < ints[c].length; ++i) {
        if (floats[c][i] * 32768 !== ints[c][i]) assert.fail(`${name} channel ${c} sample ${i}: ${floats[c][i]} vs ${ints[c][i]}`);
      }
    }
  }
});

// A seeded generator, so that every run damages the same bytes.
function lcg(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 4294967296;
}

function damaged(name, change) {
  const bytes = Buffer.from(readFileSync(path.join(vectors, name)));
  return change(bytes);
}

// Inputs aacdec treats as damage (exit 2) or refuses (exit 1).
const hostile = [
  ['empty input', () => Buffer.alloc(0)],
  ['three bytes', () => Buffer.from([0xff, 0xf1, 0x50])],
  ['random bytes', () => { const r = lcg(7); return Buffer.from(Array.from({ length: 5000 }, () => Math.floor(r() * 256))); }],
  ['ADTS cut inside a frame', () => damaged('b_music_stereo_44k.aac', b => b.subarray(0, Math.floor(b.length * 0.6) + 3))],
  ['ADTS with junk between frames', () => damaged('a_music_stereo_44k.aac', b => {
    const r = lcg(3);
    const junk = Buffer.from(Array.from({ length: 700 }, () => Math.floor(r() * 256)));
    return Buffer.concat([b.subarray(0, 5000), junk, b.subarray(5000)]);
  })],
  ['ADTS with bytes overwritten', () => damaged('b_speech_stereo_32k.aac', b => {
    const r = lcg(11);
    for (let k = 0; k < 40; ++k) b[200 + Math.floor(r() * (b.length - 200))] = Math.floor(r() * 256);
    return b;
  })],
  ['ADTS with zeroed runs', () => damaged('b_surround_6ch_22k.aac', b => { b.fill(0, 3000, 3400); b.fill(0, 9000, 9100); return b; })],
  ['MP4 cut in half', () => damaged('m4a_music_stereo_44k.m4a', b => b.subarray(0, b.length >> 1))],
  ['MP4 with its sample table damaged', () => damaged('m4a_speech_mono_8k.m4a', b => {
    const at = b.indexOf('stsz');
    for (let k = 8; k < 40; ++k) b[at + k] = 0xff;
    return b;
  })],
  ['fragmented MP4 with a fragment damaged', () => damaged('fmp4/frag_keyframe_44k.mp4', b => {
    const at = b.indexOf('moof', 2000);
    b.fill(0x5a, at + 16, at + 64);
    return b;
  })],
  ['transport stream with packets lost', () => damaged('containers/ts_music_stereo_44k.ts', b =>
    Buffer.concat([b.subarray(0, 188 * 40), b.subarray(188 * 47, 188 * 120), b.subarray(188 * 121)]))],
  ['LATM cut inside a frame', () => damaged('containers/latm_music_stereo_44k.latm', b => b.subarray(0, b.length - 101))],
  ['HE-AAC with bytes overwritten', () => damaged('he-aac/he1_st44_48.aac', b => {
    const r = lcg(5);
    for (let k = 0; k < 30; ++k) b[100 + Math.floor(r() * (b.length - 100))] ^= 0x55;
    return b;
  })],
  ...readdirSync(path.join(vectors, 'foreign')).map(f => [`foreign format ${f}`, () => readFileSync(path.join(vectors, 'foreign', f))]),
];

for (const simd of [true, false]) {
  test(`${simd ? 'SIMD' : 'plain'} build: damaged and hostile input as aacdec`, { skip: noAacdec }, async t => {
    const aacd = await load({ simd });
    for (const [name, make] of hostile) {
      await t.test(name, () => {
        const bytes = make();
        const file = path.join(scratch, 'input');
        writeFileSync(file, bytes);
        sameAsAacdec(aacd, file, bytes);
      });
    }
  });
}

test('drop lists are aacdec --drop lists', { skip: noAacdec }, async t => {
  const aacd = await load();
  const file = path.join(vectors, 'containers/latm_speech_mono_8k.latm');
  for (const drop of ['0', '3-9,15', '0-1000', '2-1', 'x']) {
    await t.test(drop, () => {
      const want = runAacdec(file, ['--drop', drop]);
      const got = outcome(aacd, readFileSync(file), { drop });
      assert.equal(got.status, want.status);
      if (want.status === 1) assert.equal(got.message, aacdecError(want.stderr));
      assert.ok(got.pcm.equals(want.pcm));
    });
  }
});

test('info() is aacdec --info', { skip: noAacdec }, async t => {
  const aacd = await load();
  const files = [...committedStreams(), path.join(vectors, 'foreign/tone.mp3')];
  for (const file of files) {
    await t.test(path.relative(vectors, file), () => {
      const want = spawnSync(aacdec, ['--info', file], { encoding: 'utf8' });
      let text;
      try {
        text = aacd.info(readFileSync(file));
        assert.equal(want.status, 0, 'aacdec --info succeeds too');
      } catch (e) {
        assert.ok(e instanceof AacdError);
        assert.equal(want.status, 1);
        assert.equal(e.message, aacdecError(want.stderr.split('\n').filter(Boolean)));
        text = e.result.text;
      }
      // aacdec names the file; the package has bytes only.
      assert.equal(text, want.stdout);
    });
  }
});
