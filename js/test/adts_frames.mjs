// SPDX-License-Identifier: BSD-2-Clause
// The ADTS frames of a committed stream, one subarray each, as a page or a
// test feeds them one by one. Shared by the Node tests and the browser page.
export function adtsFrames(bytes) {
  const frames = [];
  for (let p = 0; p + 7 <= bytes.length;) {
    if (bytes[p] !== 0xff || (bytes[p + 1] & 0xf6) !== 0xf0) throw new Error(`no ADTS sync at ${p}`);
    const length = ((bytes[p + 3] & 3) << 11) | (bytes[p + 4] << 3) | (bytes[p + 5] >> 5);
    if (length < 7) throw new Error(`ADTS frame length ${length} at ${p}`);
    frames.push(bytes.subarray(p, p + length));
    p += length;
  }
  return frames;
}
