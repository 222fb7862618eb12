// SPDX-License-Identifier: BSD-2-Clause
// The words the committed digests hash, from planar channels in WAV order:
// 32-bit little-endian, interleaved in the decoder's order (C L R Ls Rs LFE,
// absent ones left out). Shared by the Node tests and the browser page.

// For decoder channel k, its place in a WAV sample frame (FL FR FC LFE BL BR),
// by channel count: the table of tools/make_digests.py.
const WAV_POSITION = { 1: [0], 2: [0, 1], 3: [2, 0, 1], 6: [2, 0, 1, 4, 5, 3] };

export function decoderWords(channelData) {
  const n = channelData.length;
  const frames = n ? channelData[0].length : 0;
  const where = WAV_POSITION[n];
  const words = new Int32Array(frames * n);
  for (let k = 0; k < n; ++k) {
    const ch = channelData[where[k]];
    for (let i = 0; i < frames; ++i) words[i * n + k] = ch[i];
  }
  return new Uint8Array(words.buffer);
}
