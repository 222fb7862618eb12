// SPDX-License-Identifier: BSD-2-Clause
// The page the browser test drives: decodes committed streams with the
// package as a web page loads it and reports the SHA-256 of the samples in
// the words the committed digests hash, plus whether the browser itself
// decodes AAC (in the Firefox run it must not: the fallback is what runs).
import { load, AacdAudioDecoder } from '../../index.mjs';
import { adtsFrames } from '../adts_frames.mjs';
import { decoderWords } from '../pcm_words.mjs';

async function sha256(bytes) {
  const d = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(d, b => b.toString(16).padStart(2, '0')).join('');
}

async function fetchBytes(url) {
  const r = await fetch(url);
  if (!r.ok) throw new Error(`${url}: ${r.status}`);
  return new Uint8Array(await r.arrayBuffer());
}

// What the browser's own decoder makes of AAC: 'decoded', or the error's name.
async function nativeDecode(bytes) {
  try {
    await new OfflineAudioContext(1, 1, 44100).decodeAudioData(bytes.slice().buffer);
    return 'decoded';
  } catch (e) {
    return e.name;
  }
}

// A stream through the AudioDecoder-shaped adapter, back to 16-bit planes.
async function throughAdapter(bytes) {
  const planes = [];
  let failure = null;
  const decoder = new AacdAudioDecoder({
    output: data => {
      for (let c = 0; c < data.numberOfChannels; ++c) {
        const f = new Float32Array(data.numberOfFrames);
        data.copyTo(f, { planeIndex: c, format: 'f32-planar' });
        (planes[c] ||= []).push(Int16Array.from(f, v => Math.round(v * 32768)));
      }
      data.close();
    },
    error: e => { failure = e; },
  });
  decoder.configure({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2 });
  let timestamp = 0;
  for (const f of adtsFrames(bytes)) {
    decoder.decode({ type: 'key', timestamp, byteLength: f.length, copyTo: d => d.set(f) });
    timestamp += 1;
  }
  await decoder.flush();
  decoder.close();
  if (failure) throw failure;
  return planes.map(parts => {
    const out = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  });
}

// cases: [{name, url, adapter}] → [{name, variant, how, sbr, samples, sha256}]
window.runCases = async cases => {
  const results = [];
  const first = await fetchBytes(cases[0].url);
  const nativeAac = await nativeDecode(first);
  for (const simd of [true, false]) {
    const aacd = await load({ simd });
    for (const c of cases) {
      const bytes = await fetchBytes(c.url);
      const { channelData, info } = aacd.decode(bytes, { pcm: 'int16' });
      results.push({ name: c.name, variant: aacd.variant, how: 'decode', sbr: info.sbr, samples: channelData[0].length,
        sha256: await sha256(decoderWords(channelData)) });
    }
  }
  for (const c of cases.filter(c => c.adapter)) {
    const channelData = await throughAdapter(await fetchBytes(c.url));
    results.push({ name: c.name, variant: 'default', how: 'AacdAudioDecoder', samples: channelData[0].length,
      sha256: await sha256(decoderWords(channelData)) });
  }
  return { nativeAac, simd: (await load()).variant, userAgent: navigator.userAgent, results };
};
window.pageReady = true;
