// SPDX-License-Identifier: BSD-2-Clause
// What the package's tests share: the committed streams and digests, the
// native aacdec to compare with, and the samples as aacdec --raw writes them.
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { decoderWords as wordsOf } from './pcm_words.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const vectors = path.join(root, 'tests/vectors');

// aacdec built for this machine (tools/test_js.sh passes the test build's);
// the tests that compare with it are skipped, and say so, without one.
export const aacdec = process.env.AACDEC && existsSync(process.env.AACDEC) ? process.env.AACDEC : null;
export const noAacdec = aacdec ? false : 'AACDEC (a native aacdec) not set';

// The runs of tests/digest/digests.txt this package can give (its samples
// are 16-bit) and the aacdec options they stand for.
export const digestRuns = { 16: {}, '16-lost': { drop: '5,11-12' } };

// Lines of the committed digests: stream, run, frames, SHA-256 of all words,
// and the first 4 bytes of each frame's SHA-256.
export function committedDigests() {
  const text = readFileSync(path.join(root, 'tests/digest/digests.txt'), 'utf8');
  return text.split('\n').filter(l => l && !l.startsWith('#')).map(l => {
    const [name, run, frames, all, ...perFrame] = l.split(' ');
    return { name, run, frames: Number(frames), all, perFrame };
  });
}

// The file of a stream named in the digests (top-level ADTS streams and the
// HE-AAC ones).
export function streamFile(name) {
  for (const dir of [vectors, path.join(vectors, 'he-aac')]) {
    for (const ext of ['.aac', '.m4a']) {
      const f = path.join(dir, name + ext);
      if (existsSync(f)) return f;
    }
  }
  throw new Error(`no stream file for ${name}`);
}

// The words the digests hash, as a Buffer (the browser page shares the table).
export function decoderWords(channelData) {
  return Buffer.from(wordsOf(channelData).buffer);
}

export function sha256(bytes) {
  return createHash('sha256').update(bytes).digest('hex');
}

// The first frame whose digest differs, for the message of a mismatch.
export function firstDifferentFrame(words, channels, frameSamples, perFrame) {
  const frameBytes = frameSamples * channels * 4;
  for (let k = 0; k < perFrame.length; ++k) {
    const got = sha256(words.subarray(k * frameBytes, (k + 1) * frameBytes)).slice(0, 8);
    if (got !== perFrame[k]) return k;
  }
  return -1;
}

// Interleaved 16-bit little-endian samples in WAV order: aacdec --raw's bytes.
export function rawPcm(channelData) {
  const n = channelData.length;
  const frames = n ? channelData[0].length : 0;
  const out = new Int16Array(frames * n);
  for (let c = 0; c < n; ++c) {
    const ch = channelData[c];
    for (let i = 0; i < frames; ++i) out[i * n + c] = ch[i];
  }
  return Buffer.from(out.buffer);
}

// aacdec --raw on a file (or on bytes, written to a scratch file first):
// exit status, its raw bytes, its stderr lines.
// Runs are kept by the input's content, so that both builds compare with one run.
const aacdecRuns = new Map();
export function runAacdec(file, args = []) {
  const key = `${sha256(readFileSync(file))} ${args.join(' ')}`;
  if (!aacdecRuns.has(key)) {
    const r = spawnSync(aacdec, ['--raw', ...args, file, '-'], { maxBuffer: 1 << 30, encoding: 'buffer' });
    aacdecRuns.set(key, { status: r.status, pcm: r.stdout, stderr: r.stderr.toString('utf8').split('\n').filter(Boolean) });
  }
  return aacdecRuns.get(key);
}

// aacdec's own message of a failed run: its last line without the program's name.
export function aacdecError(stderr) {
  const last = stderr.filter(l => l.startsWith('aacdec: ') && !l.startsWith('aacdec: warning: ')).pop();
  return last === undefined ? '' : last.slice('aacdec: '.length);
}

// Every committed stream aacdec decodes, by folder.
export function committedStreams() {
  const out = [];
  const walk = dir => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const f = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (e.name !== 'foreign') walk(f);
      } else if (/\.(aac|m4a|mp4|latm|ts|m2ts|adif|loas)$/.test(e.name)) {
        out.push(f);
      }
    }
  };
  walk(vectors);
  return out.sort();
}
