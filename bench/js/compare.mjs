// SPDX-License-Identifier: BSD-2-Clause
// Decode time in Node of one stream: the aacd package (both builds) against
// @ffmpeg/core (ffmpeg's aac decoder in wasm) and audio-decode, taken in
// turns so that the machine's load falls on all of them alike. Each is timed
// from bytes in memory to float samples in memory, after a first
// (warm-up) run; loading and compiling the wasm is timed apart.
//   node bench/js/compare.mjs STREAM [RUNS]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { load } from '../../js/index.mjs';

const [file, runsArg] = process.argv.slice(2);
const runs = Number(runsArg || 7);
const bytes = readFileSync(file);
const require = createRequire(import.meta.url);

async function timed(f) {
  const t = process.hrtime.bigint();
  const r = await f();
  return [Number(process.hrtime.bigint() - t) / 1e6, r];
}

async function aacdPeer(simd) {
  const [loadMs, aacd] = await timed(() => load({ simd }));
  return {
    name: `aacd (${aacd.variant})`, loadMs,
    decode: () => { const r = aacd.decode(bytes); return r.channelData[0].length; },
  };
}

async function ffmpegPeer() {
  // The core is built for browsers and workers: it reads a worker's location.
  globalThis.self ??= { location: { href: import.meta.url } };
  const [loadMs, core] = await timed(async () => {
    const { default: createFFmpegCore } = await import('@ffmpeg/core');
    const wasm = readFileSync(require.resolve('@ffmpeg/core').replace(/ffmpeg-core\.js$/, 'ffmpeg-core.wasm'));
    return createFFmpegCore({ wasmBinary: wasm });
  });
  core.FS.writeFile('in.aac', bytes);
  return {
    name: '@ffmpeg/core', loadMs,
    decode: () => {
      core.reset();
      if (core.exec('-i', 'in.aac', '-f', 'f32le', 'out.raw') !== 0) throw new Error('ffmpeg failed');
      const n = core.FS.readFile('out.raw').length / 8;
      core.FS.unlink('out.raw');
      return n;
    },
  };
}

async function audioDecodePeer() {
  const [loadMs, decode] = await timed(async () => (await import('audio-decode')).default);
  return { name: 'audio-decode', loadMs, decode: async () => (await decode(bytes)).channelData[0].length };
}

const peers = [await aacdPeer(true), await aacdPeer(false), await ffmpegPeer(), await audioDecodePeer()];
const times = peers.map(() => []);
const frames = peers.map(() => 0);
for (let round = 0; round <= runs; ++round) {
  for (let k = 0; k < peers.length; ++k) {
    const [ms, n] = await timed(peers[k].decode);
    frames[k] = n;
    if (round > 0) times[k].push(ms);
  }
}
const median = a => [...a].sort((x, y) => x - y)[a.length >> 1];
const base = median(times[0]);
console.log(`${file}: ${bytes.length} bytes; Node ${process.version}; medians of ${runs} runs`);
console.log('| decoder | decode (ms) | vs aacd (simd) | load + compile (ms) | sample frames |');
console.log('|---|---|---|---|---|');
peers.forEach((p, k) => {
  const m = median(times[k]);
  console.log(`| ${p.name} | ${m.toFixed(0)} | ${(m / base).toFixed(2)}x | ${p.loadMs.toFixed(0)} | ${frames[k]} |`);
});
