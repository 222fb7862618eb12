// SPDX-License-Identifier: BSD-2-Clause
// Decodes committed streams in headless Chromium and Firefox through the
// package as a page loads it, and checks every result against the committed
// digests. Firefox runs with its FFmpeg decoders switched off, as a build
// without the system's libavcodec is: its own AAC must fail there, so the
// package is the decoder that runs.
// Then the demo page in Chromium: a committed stream chosen in its file
// input shows its information and waveform; the screenshot is kept.
//   node --test js/test/browser/run.mjs   (AACD_BROWSERS=chromium,firefox: which ones)
// AACD_SCREENSHOT: where the demo's screenshot goes (default
// build/browser/demo.png below the tree).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { committedDigests, root, streamFile } from '../helpers.mjs';
import { serveFiles } from './serve.mjs';

const BROWSERS = {
  chromium: { browser: 'chrome', executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--headless=new'] },
  firefox: { browser: 'firefox', executablePath: '/usr/bin/firefox-esr', extraPrefsFirefox: { 'media.ffmpeg.enabled': false } },
};
const wanted = (process.env.AACD_BROWSERS || '').split(/[ ,]+/).filter(Boolean);
for (const a of wanted) if (!(a in BROWSERS)) throw new Error(`AACD_BROWSERS: no browser '${a}' (${Object.keys(BROWSERS).join(', ')})`);

const digests = committedDigests().filter(d => d.run === '16');
const cases = digests.map(d => {
  const file = streamFile(d.name);
  return { name: d.name, url: '/' + file.slice(root.length + 1), adapter: file.endsWith('.aac') };
});

for (const [name, options] of Object.entries(BROWSERS)) {
  if (wanted.length && !wanted.includes(name)) continue;
  test(`${name}: committed streams decode to the committed digests`, async t => {
    const server = await serveFiles(root, ['js/', 'tests/vectors/']);
    const browser = await puppeteer.launch({ headless: true, protocolTimeout: 300000, ...options });
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', e => errors.push(String(e)));
      await page.goto(`${server.url}/js/test/browser/page.html`);
      await page.waitForFunction('window.pageReady === true', { timeout: 60000 });
      const report = await page.evaluate(c => window.runCases(c), cases);
      assert.deepEqual(errors, []);
      t.diagnostic(`${await browser.version()}; default build ${report.simd}; native AAC ${report.nativeAac}`);
      assert.equal(report.simd, 'simd', 'the SIMD build is the default where SIMD128 validates');
      // As a Firefox without the system's libavcodec fails: an EncodingError, not some other fault.
      if (name === 'firefox') assert.equal(report.nativeAac, 'EncodingError', 'Firefox\'s own decoder must refuse AAC: the fallback is not exercised');
      const expected = new Map(digests.map(d => [d.name, d]));
      // The adapter's results take the SBR flag of the same stream's decode.
      const sbr = new Map(report.results.filter(r => r.how === 'decode').map(r => [r.name, r.sbr]));
      for (const r of report.results) {
        const d = expected.get(r.name);
        const samples = d.frames * (sbr.get(r.name) ? 2048 : 1024);
        assert.equal(r.samples, samples, `${r.name} ${r.variant} ${r.how}: sample frames`);
        assert.equal(r.sha256, d.all, `${r.name} ${r.variant} ${r.how}: digest`);
      }
      const key = r => `${r.name} ${r.variant} ${r.how}`;
      const wantedRuns = [...cases.flatMap(c => [`${c.name} simd decode`, `${c.name} plain decode`]),
        ...cases.filter(c => c.adapter).map(c => `${c.name} default AacdAudioDecoder`)];
      assert.deepEqual(report.results.map(key).sort(), wantedRuns.sort(), 'a result for every case');
    } finally {
      await browser.close();
      server.close();
    }
  });
}

const DEMO_STREAM = 'tests/vectors/he-aac/he2_st44_32.m4a';
const screenshot = process.env.AACD_SCREENSHOT || path.join(root, 'build/browser/demo.png');

test('chromium: the demo page shows a chosen file\'s information and waveform', { skip: wanted.length > 0 && !wanted.includes('chromium') }, async () => {
  const server = await serveFiles(root, ['js/', 'tests/vectors/']);
  const browser = await puppeteer.launch({ headless: true, ...BROWSERS.chromium });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1100, height: 800 });
    const errors = [];
    page.on('pageerror', e => errors.push(String(e)));
    await page.goto(`${server.url}/js/demo/index.html`);
    const input = await page.waitForSelector('#file');
    await input.uploadFile(path.join(root, DEMO_STREAM));
    await page.waitForFunction("document.getElementById('status').dataset.state !== 'busy' && document.getElementById('status').dataset.state !== 'idle'", { timeout: 60000 });
    const shown = await page.evaluate(() => {
      const canvas = document.getElementById('wave');
      const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      // Columns where the waveform left a mark on the white background.
      let marked = 0;
      for (let x = 0; x < width; ++x) {
        for (let y = 0; y < height; ++y) {
          const i = (y * width + x) * 4;
          if (data[i] !== 255 || data[i + 1] !== 255 || data[i + 2] !== 255) { ++marked; break; }
        }
      }
      return { state: document.getElementById('status').dataset.state, status: document.getElementById('status').textContent,
        info: document.getElementById('info').textContent, markedColumns: marked, width,
        playable: !document.getElementById('play').disabled };
    });
    assert.deepEqual(errors, []);
    assert.equal(shown.state, 'ready', shown.status);
    assert.match(shown.info, /codec: +HE-AAC v2/);
    assert.match(shown.info, /output: +44100 Hz \(core 22050 Hz\), 2 channels \(core 1\)/);
    assert.match(shown.status, /15\.0 s decoded/);
    // Music: the waveform reaches across the canvas, with no gap of note.
    assert.ok(shown.markedColumns > 0.95 * shown.width, `waveform in ${shown.markedColumns} of ${shown.width} columns`);
    assert.ok(shown.playable, 'the play button is enabled');
    mkdirSync(path.dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot, fullPage: true });
    const png = readFileSync(screenshot);
    assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  } finally {
    await browser.close();
    server.close();
  }
});
