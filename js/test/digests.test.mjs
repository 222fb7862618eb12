// SPDX-License-Identifier: BSD-2-Clause
// Every stream of the committed digests, on both builds, against the digests
// of the scalar ARM build (tools/make_digests.py).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { load } from '../index.mjs';
import { committedDigests, decoderWords, digestRuns, firstDifferentFrame, sha256, streamFile } from './helpers.mjs';

const lines = committedDigests().filter(d => d.run in digestRuns);

for (const simd of [true, false]) {
  test(`${simd ? 'SIMD' : 'plain'} build: committed digests`, async t => {
    const aacd = await load({ simd });
    assert.equal(aacd.variant, simd ? 'simd' : 'plain');
    for (const d of lines) {
      await t.test(`${d.name} ${d.run}`, () => {
        const { channelData, info } = aacd.decode(readFileSync(streamFile(d.name)), { pcm: 'int16', ...digestRuns[d.run] });
        const words = decoderWords(channelData);
        const frameSamples = info.sbr ? 2048 : 1024;
        assert.equal(channelData[0].length, d.frames * frameSamples, 'sample frames');
        const got = sha256(words);
        if (got !== d.all) {
          const k = firstDifferentFrame(words, channelData.length, frameSamples, d.perFrame);
          assert.fail(`digest ${got} is not the committed ${d.all}; first different frame ${k}`);
        }
      });
    }
  });
}
