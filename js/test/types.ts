// SPDX-License-Identifier: BSD-2-Clause
// Compiled (not run) by tools/test_js.sh with tsc --noEmit: the calls of the
// README and the tests, typed against index.d.ts.
import { decode, createDecoder, load, AacdAudioDecoder, AacdError, info } from '../index.js';
async function main() {
  const r = await decode(new Uint8Array(4), { pcm: 'int16' });
  const a: Int16Array = r.channelData[0];
  const f = await decode(new Uint8Array(4));
  const b: Float32Array = f.channelData[0];
  const d = await createDecoder({ pcm: 'int16' });
  d.push(new Uint8Array(1)); const p = d.pull(); const x: Int16Array = p.channelData[0]; d.flush();
  const u = await createDecoder({ config: new Uint8Array([0x12, 0x10]) });
  u.conceal(); const s: number = u.push(new Uint8Array(3)); u.pull(); u.flush().info.sbr;
  const e = await load({ simd: false }); e.decode(new Uint8Array(1)).info.summary; const t: string = e.info(new Uint8Array(1));
  const ad = new AacdAudioDecoder({ output: o => o.copyTo(new Float32Array(o.allocationSize({ planeIndex: 0 }) / 4), { planeIndex: 0 }), error: err => console.log(err) });
  ad.configure({ codec: 'mp4a.40.2', sampleRate: 44100, numberOfChannels: 2 });
  await ad.flush(); const ok: boolean = (await AacdAudioDecoder.isConfigSupported({ codec: 'x', sampleRate: 1, numberOfChannels: 1 })).supported;
  try { await info(new Uint8Array(1)); } catch (err) { if (err instanceof AacdError) console.log(err.message); }
  void a; void b; void x; void s; void t; void ok;
}
main();
