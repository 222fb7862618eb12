// SPDX-License-Identifier: BSD-2-Clause
// The demo: a dropped or chosen file is decoded in the page, its stream
// information shown as aacdec --info gives it, its waveform drawn, and it
// plays through Web Audio.
import { decode, info } from '../index.mjs';

const $ = id => document.getElementById(id);
const WAVE_BACKGROUND = '#ffffff';
const WAVE_COLOURS = ['#2a6f97', '#c44536', '#6a994e', '#bc6c25', '#7b2cbf', '#555555'];
let decoded = null;
let context = null;
let playing = null;

function setStatus(state, text) {
  $('status').dataset.state = state;
  $('status').textContent = text;
}

// Per pixel column, the minimum and maximum of each channel, overlaid.
function drawWaveform(channelData) {
  const canvas = $('wave');
  const g = canvas.getContext('2d');
  const { width, height } = canvas;
  g.fillStyle = WAVE_BACKGROUND;
  g.fillRect(0, 0, width, height);
  const frames = channelData[0].length;
  const perColumn = Math.max(1, Math.floor(frames / width));
  channelData.forEach((samples, c) => {
    g.strokeStyle = WAVE_COLOURS[c % WAVE_COLOURS.length];
    g.globalAlpha = channelData.length > 1 ? 0.6 : 1;
    g.beginPath();
    for (let x = 0; x < width; ++x) {
      let lo = 1, hi = -1;
      const end = Math.min(frames, (x + 1) * perColumn);
      for (let i = x * perColumn; i < end; ++i) {
        const v = samples[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      if (lo > hi) continue;
      g.moveTo(x + 0.5, (1 - hi) * height / 2);
      g.lineTo(x + 0.5, (1 - lo) * height / 2 + 1);
    }
    g.stroke();
  });
  g.globalAlpha = 1;
}

async function open(file) {
  stop();
  decoded = null;
  $('play').disabled = true;
  $('info').textContent = '';
  setStatus('busy', `Decoding ${file.name}…`);
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    $('info').textContent = await info(bytes);
    const started = performance.now();
    decoded = await decode(bytes);
    const ms = performance.now() - started;
    const seconds = decoded.channelData[0].length / decoded.sampleRate;
    drawWaveform(decoded.channelData);
    setStatus('ready', `${file.name}: ${seconds.toFixed(1)} s decoded in ${ms.toFixed(0)} ms.`);
    $('play').disabled = false;
  } catch (e) {
    setStatus('error', `${file.name}: ${e.message}`);
  }
}

function stop() {
  if (playing) playing.stop();
  playing = null;
  $('stop').disabled = true;
}

$('play').addEventListener('click', () => {
  stop();
  const { channelData, sampleRate } = decoded;
  context ||= new AudioContext();
  const buffer = context.createBuffer(channelData.length, channelData[0].length, sampleRate);
  channelData.forEach((c, k) => buffer.copyToChannel(c, k));
  playing = new AudioBufferSourceNode(context, { buffer });
  playing.connect(context.destination);
  playing.onended = stop;
  playing.start();
  $('stop').disabled = false;
});
$('stop').addEventListener('click', stop);
$('file').addEventListener('change', e => e.target.files[0] && open(e.target.files[0]));
const drop = $('drop');
drop.addEventListener('dragover', e => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', e => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files[0]) open(e.dataTransfer.files[0]);
});
