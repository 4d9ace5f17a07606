'use strict';
// The browser preview's denoiser against the plug-in's own processor: the same stereo sound through
// the command-line tool (32-bit float out) and through the worklet module the page builds, in
// 128-frame blocks. The preview's output one window later must equal the tool's sample for sample.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { program, lcg } = require('../../../Shared/web/testkit/build.js');
const { readWav, writeWav } = require('../../../Shared/web/testkit/wav.js');
const { twin } = require('../twin/twin.js');

const TOLERANCE = 1e-5;   // per sample, full scale 1
const SECONDS = 4;

// Noise that changes level and colour (white, then pink-ish, then dark), tones that come and go,
// and clicks: what moves the adaptive floor up and down and what its peak limit must not take.
function channel(rate, seed) {
  const n = SECONDS * rate, out = new Float32Array(n), rnd = lcg(seed);
  let low = 0, lower = 0;
  for (let i = 0; i < n; i++) {
    const t = i / rate, w = rnd();
    low = 0.97 * low + 0.03 * w;
    lower = 0.995 * lower + 0.005 * w;
    const level = t < 1 ? 0.01 : t < 2 ? 0.05 : t < 3 ? 0.003 : 0.02;
    const colour = t < 1.5 ? w : t < 2.8 ? 4 * low : 12 * lower;
    const tone1 = Math.floor(t / 0.35) % 2 === 0 ? 0.2 * Math.sin(2 * Math.PI * 440 * t) : 0;
    const tone2 = t > 1.2 && t < 3.1 ? 0.05 * Math.sin(2 * Math.PI * (3000 + 800 * t) * t) : 0;
    const click = i % Math.round(0.37 * rate) === 100 ? 0.6 : 0;
    out[i] = level * colour + tone1 + tone2 + click;
  }
  return out;
}

const CASES = [
  // rate, reduction (dB), sensitivity (dB), bypass, delay (samples)
  [48000, 12, 4, false, 2048],
  [48000, 0, 4, false, 2048],
  [48000, 40, 18, false, 2048],
  [48000, 40, -12, false, 2048],
  [48000, 25, -6, false, 2048],
  [48000, 12, 4, true, 2048],
  [44100, 12, 4, false, 2048],
  [44100, 33, 10, false, 2048],
  [96000, 12, 4, false, 4096],
  [96000, 40, -12, false, 4096]
];

test('the preview denoiser equals the plug-in\'s processor within 1e-5 per sample', (t) => {
  const exe = program('denoise-lite');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'preview-parity-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const inputs = {}, largest = {};
  for (const [rate, reduction, sensitivity, bypass, delay] of CASES) {
    const name = `${rate} Hz, Reduction ${reduction} dB, Sensitivity ${sensitivity} dB${bypass ? ', bypassed' : ''}`;
    if (!inputs[rate]) {
      inputs[rate] = [channel(rate, 11), channel(rate, 29)];
      writeWav(path.join(dir, `in${rate}.wav`), rate, inputs[rate]);
    }
    const out = path.join(dir, 'out.wav');
    execFileSync(exe, [path.join(dir, `in${rate}.wav`), out, '--float', '--reduction', String(reduction),
      '--sensitivity', String(sensitivity), ...(bypass ? ['--bypass'] : [])], { stdio: 'pipe' });
    const plugin = readWav(out).channels;

    const node = twin(rate, { reduction, sensitivity, bypass });
    const [left, right] = inputs[rate], n = left.length;
    const padded = [new Float32Array(n + delay), new Float32Array(n + delay)];
    padded[0].set(left);
    padded[1].set(right);
    const preview = node.render(padded[0], padded[1]);
    assert.equal(node.proc.lat, delay, `${name}: the preview's delay`);

    let worst = 0, at = -1;
    for (let c = 0; c < 2; c++) {
      for (let i = 0; i < n; i++) {
        const d = Math.abs(preview[c][i + delay] - plugin[c][i]);
        if (!(d <= worst)) { worst = d; at = i; }
      }
    }
    largest[rate] = Math.max(largest[rate] || 0, worst);
    assert.ok(worst <= TOLERANCE, `${name}: differs by ${worst} at sample ${at}`);
    const heard = plugin[0].some((v, i) => v !== 0 && i > delay);
    assert.ok(heard, `${name}: the plug-in's output is not silent`);
  }
  for (const rate of Object.keys(largest)) t.diagnostic(`largest difference at ${rate} Hz: ${largest[rate]}`);
});
