'use strict';
// The browser preview's twin against the noise reducer itself with all ten settings, as the full edition
// drives both: a learned profile in use, a learning pass (the profile it learns and what comes after),
// Listen turned on and off, a pass too short to learn from. The same stereo sound goes through the C++
// engine (a helper program of the build, 128-frame blocks, the face's switches at block boundaries) and
// through the worklet module the page builds, with the same switches between the same blocks.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { program, lcg } = require('../../../Shared/web/testkit/build.js');
const { workletNode, QUANTUM } = require('../../../Shared/web/testkit/worklet.js');
const { load } = require('../../../Shared/web/testkit/vm.js');

const TOLERANCE = 1e-5;   // per sample, full scale 1
const SECONDS = 3;
const POINTS = 2049;
const ORDER = ['reduction', 'threshold', 'smoothing', 'release', 'tilt', 'mix', 'out', 'mode', 'quality', 'bypass'];
const MODES = ['learn', 'adaptive'], QUALITIES = ['fast', 'balanced', 'fine'];

// One second of steady hiss alone (what a person learns from), then the hiss under tones that come and go
// and a click now and then.
function channel(rate, seed) {
  const n = SECONDS * rate, out = new Float32Array(n), rnd = lcg(seed);
  let low = 0;
  for (let i = 0; i < n; i++) {
    const t = i / rate, w = rnd();
    low = 0.9 * low + 0.1 * w;
    const hiss = 0.01 * w + 0.03 * low;
    const tone = t > 1 && Math.floor(t / 0.3) % 2 === 0 ? 0.15 * Math.sin(2 * Math.PI * 523.25 * t) + 0.05 * Math.sin(2 * Math.PI * 2093 * t) : 0;
    const click = t > 1 && i % Math.round(0.41 * rate) === 50 ? 0.5 : 0;
    out[i] = hiss + tone + click;
  }
  return out;
}

// A profile as a face would hand it over: a sloping hiss floor, levels rounded to 0.01 dB.
function profileAt(fs) {
  const db = [];
  for (let i = 0; i < POINTS; i++) db.push(Math.round(100 * (-62 - 8 * Math.log10(1 + i / 40))) / 100);
  return { fs, db };
}

const TEN = { reduction: 12, threshold: 4, smoothing: 50, release: 120, tilt: 0, mix: 100, out: 0, mode: 0, quality: 1, bypass: 0 };
const blockAt = (rate, seconds) => Math.round(seconds * rate / QUANTUM);

// name, settings over the defaults, a profile given first, switch events [seconds, key, on] (at the block
// boundary nearest), what the learning passes come to
function cases(rate) {
  return [
    ['adaptive, every setting away from its default',
      { reduction: 30, threshold: -3, smoothing: 80, release: 300, tilt: 60, mix: 70, out: -6, mode: 1, quality: 2 }, null, [], []],
    ['adaptive, fast, no smoothing or release, tilt to the bottom',
      { reduction: 40, threshold: 10, smoothing: 0, release: 0, tilt: -100, mix: 100, out: 4.5, mode: 1, quality: 0 }, null, [], []],
    ['learned mode with a profile', { reduction: 24, tilt: 30 }, profileAt(48000), [], []],
    ['a learning pass over the hiss alone, then the profile in use',
      { reduction: 20, smoothing: 65 }, null, [[0.1, 'learn', true], [0.95, 'learn', false]], ['learned']],
    ['listen on and off', { reduction: 18, mode: 1 }, null, [[1.2, 'listen', true], [2.1, 'listen', false]], []],
    ['a pass too short to learn from keeps the profile', { reduction: 15 }, profileAt(44100), [[0.2, 'learn', true], [0.45, 'learn', false]], ['too short']],
    ['bypassed while learning and listening', { bypass: 1, mode: 0 }, null, [[0.1, 'learn', true], [0.8, 'learn', false], [1.5, 'listen', true]], ['learned']]
  ].map(([name, settings, profile, events, outcomes]) => ({
    name, settings: Object.assign({}, TEN, settings), profile, outcomes,
    events: events.map(([s, key, on]) => [blockAt(rate, s), key, on])
  }));
}

function twinState(ten, switches) {
  const state = {};
  for (const id of ORDER) state[id] = ten[id];
  state.mode = MODES[ten.mode];
  state.quality = QUALITIES[ten.quality];
  state.bypass = ten.bypass > 0.5;
  return Object.assign(state, switches);
}

// The twin over the sound, block by block, the switches sent as the face's settings messages.
function runTwin(code, rate, input, c) {
  const node = workletNode(code, 'virela-denoise', rate);
  const switches = { learn: false, listen: false };
  node.send({ type: 'state', state: twinState(c.settings, switches) });
  if (c.profile) node.send(Object.assign({ type: 'profile' }, c.profile));
  const n = input[0].length, out = [new Float32Array(n), new Float32Array(n)];
  for (let at = 0, block = 0; at < n; at += QUANTUM, block++) {
    const due = c.events.filter((e) => e[0] === block);
    if (due.length) {
      for (const [, key, on] of due) switches[key] = on;
      node.send({ type: 'state', state: twinState(c.settings, switches) });
    }
    const part = node.render(input[0].subarray(at, at + QUANTUM), input[1].subarray(at, at + QUANTUM));
    out[0].set(part[0], at);
    out[1].set(part[1], at);
  }
  const posts = node.messages().filter((m) => m.type === 'profile');
  return { out, posts };
}

function runEngine(exe, dir, rate, input, c) {
  const n = input[0].length, inter = new Float32Array(2 * n);
  for (let i = 0; i < n; i++) { inter[2 * i] = input[0][i]; inter[2 * i + 1] = input[1][i]; }
  const inFile = path.join(dir, `in${rate}.f32`), outFile = path.join(dir, 'out.f32'), script = path.join(dir, 'script.json');
  fs.writeFileSync(inFile, Buffer.from(inter.buffer));
  fs.writeFileSync(script, JSON.stringify({ settings: ORDER.map((id) => c.settings[id]), profile: c.profile, events: c.events }));
  const posts = JSON.parse(execFileSync(exe, [inFile, outFile, String(rate), script], { stdio: ['ignore', 'pipe', 'pipe'] }).toString());
  const raw = fs.readFileSync(outFile), all = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
  const out = [new Float32Array(n), new Float32Array(n)];
  for (let i = 0; i < n; i++) { out[0][i] = all[2 * i]; out[1][i] = all[2 * i + 1]; }
  return { out, posts };
}

// A post as both sides should agree on it: the profile's levels to 0.01 dB, seconds to the microsecond.
function postShape(m) {
  const shape = {};
  for (const k of ['empty', 'short', 'need', 'fs']) if (m[k] !== undefined) shape[k] = m[k];
  if (m.seconds !== undefined) shape.seconds = Math.round(m.seconds * 1e6);
  if (m.db) shape.db = Array.from(m.db, (v) => Math.round(v * 100));
  return shape;
}

const outcome = (m) => (m.db ? 'learned' : m.short ? 'too short' : m.empty ? 'nothing heard' : '?');

test('the preview twin equals the engine within 1e-5 with all ten settings, a profile, learning and Listen', (t) => {
  const exe = program('denoise_engine_script');
  const code = load(['Shared/web/virela.js', 'Shared/web/virela-worklet.js', 'denoise/web/denoise-dsp.js',
    'denoise/web/full/denoise-full.js']).DenoiseFull.workletCode();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'engine-parity-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  for (const rate of [44100, 48000, 96000]) {
    const input = [channel(rate, 5), channel(rate, 17)];
    let largest = 0;
    for (const c of cases(rate)) {
      const name = `${rate} Hz, ${c.name}`;
      const engine = runEngine(exe, dir, rate, input, c), twin = runTwin(code, rate, input, c);
      let worst = 0, at = -1;
      for (let ch = 0; ch < 2; ch++) {
        for (let i = 0; i < input[0].length; i++) {
          const d = Math.abs(twin.out[ch][i] - engine.out[ch][i]);
          if (!(d <= worst)) { worst = d; at = i; }
        }
      }
      largest = Math.max(largest, worst);
      assert.ok(worst <= TOLERANCE, `${name}: differs by ${worst} at sample ${at}`);
      assert.ok(engine.out[0].some((v) => Math.abs(v) > 1e-3), `${name}: the engine's output is not silent`);
      assert.deepEqual(engine.posts.map(outcome), c.outcomes, `${name}: the engine's outcomes`);
      assert.deepEqual(twin.posts.map(postShape), engine.posts.map(postShape), `${name}: the twin's outcomes, profiles and seconds`);
    }
    t.diagnostic(`largest difference at ${rate} Hz: ${largest}`);
  }
});
