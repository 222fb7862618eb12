// SPDX-License-Identifier: BSD-2-Clause
// The ES module entry: the wasm files are found next to this module, read
// from the file system in Node and fetched relative to its URL elsewhere.
import createAacdModule from './dist/glue.mjs';
import createApi from './dist/api.mjs';

const dist = new URL('./dist/', import.meta.url);

async function loadBinary(name) {
  const url = new URL(name, dist);
  if (url.protocol === 'file:' && typeof process === 'object' && process.versions && process.versions.node) {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`aacd: cannot load ${url}: ${response.status} ${response.statusText}`);
  return response.arrayBuffer();
}

const api = createApi(createAacdModule, loadBinary);
export const { AacdError, AacdAudioDecoder, load, simdSupported, decode, info, createDecoder } = api;
export default api;
