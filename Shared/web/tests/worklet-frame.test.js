'use strict';
// The preview's processor frame, run as worklet module text the way the page loads it, with a small
// processor on top whose behaviour each test chooses by message.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { ROOT } = require('../testkit/vm.js');
const { workletNode } = require('../testkit/worklet.js');

const BASE = fs.readFileSync(path.join(ROOT, 'Shared/web/virela-worklet.js'), 'utf8');

// Settings of its own beside the frame's; {type: "do", ...} sets what run does: "pass", "throw",
// "nan" (one NaN sample), "huge" (1e10 everywhere); "delay" is its latency.
function probe() {
  var B = virelaWorkletBase();
  class Probe extends B.VirelaProcessor {
    constructor() {
      super({ shape: { options: ['round', 'square'], def: 'round' }, depth: { min: -10, max: 10, def: 0 },
              on: { bool: true, def: false } });
    }
    start() { this.act = 'pass'; this.delay = 0; this.resets = 0; }
    reset() { this.resets++; }
    latencyFor() { return this.delay; }
    message(d) { if (d.type === 'do') { if (d.act) this.act = d.act; if (d.delay !== undefined) this.delay = d.delay; } }
    run(L, R, n) {
      if (this.act === 'throw') throw new Error('run failed');
      if (this.act === 'nan') L[n >> 1] = NaN;
      if (this.act === 'huge') for (var i = 0; i < n; i++) { L[i] = 1e10; R[i] = 1e10; }
    }
    report() {
      if (this.act === 'badReport') throw new Error('report failed');
      return { extraField: 7 };
    }
  }
  registerProcessor('probe', Probe);
}

const CODE = `${BASE}\n(${probe})();\n`;
const RATE = 48000;
const node = () => workletNode(CODE, 'probe', RATE);

function ramp(n, scale = 0.001) {
  const a = new Float32Array(n);
  for (let i = 0; i < n; i++) a[i] = Math.fround(scale * ((i % 200) - 100));
  return a;
}

const byType = (msgs, type) => msgs.filter((m) => m.type === type);

test('settings are checked against their declaration, and a bad value keeps the old one', () => {
  const cases = [
    // setting, value sent, value held (after starting from the state below)
    ['mix', '50', 40], ['mix', 150, 100], ['mix', -3, 0], ['mix', NaN, 40], ['mix', Infinity, 40],
    ['out', -Infinity, 6], ['out', 60, 48], ['bypass', 1, false], ['bypass', 'true', false], ['bypass', true, true],
    ['shape', 'Square', 'square'], ['shape', 'round', 'round'], ['shape', 3, 'square'], ['depth', null, -2],
    ['on', {}, false]
  ];
  for (const [name, sent, held] of cases) {
    const n = node();
    n.send({ type: 'state', state: { mix: 40, out: 6, bypass: false, shape: 'square', depth: -2, on: true } });
    n.send({ type: 'state', state: { ...n.proc.p, [name]: sent } });
    assert.equal(n.proc.p[name], held, `${name}: ${String(sent)}`);
  }
  const n = node();
  n.send({ type: 'state', state: 'mix=50' });
  n.send(42);
  n.send(null);
  assert.equal(n.proc.ready, false, 'anything but an object of settings is ignored');
  assert.deepEqual(n.messages(), []);
});

test('meters: none before the first settings, then one per 512 samples with the processor\'s fields', () => {
  const n = node();
  for (let b = 0; b < 400; b++) n.render(ramp(128));
  assert.deepEqual(n.messages(), [], 'no meter however long audio runs');

  n.send({ type: 'state', state: {} });
  n.render(ramp(128));
  n.messages();
  const perBlock = [];
  for (let b = 0; b < 16; b++) { n.render(ramp(128)); perBlock.push(byType(n.messages(), 'meter')); }
  assert.deepEqual(perBlock.map((m) => m.length), [0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1]);
  const m = perBlock[3][0];
  assert.equal(m.span, 512);
  assert.equal(m.latency, 0);
  assert.equal(m.extraField, 7);
  assert.ok(Math.abs(m.inPk - 0.1) < 1e-6 && Math.abs(m.outPk - 0.1) < 1e-6, `peaks ${m.inPk} ${m.outPk}`);
  assert.ok(m.load >= 0 && m.overruns >= 0);
});

test('a throwing run passes its input through, and the page hears of at most three faults', () => {
  const n = node();
  n.send({ type: 'state', state: {} });
  const input = ramp(128 * 8, 0.002);
  n.render(input);
  n.send({ type: 'do', act: 'throw' });
  const resetsBefore = n.proc.resets;
  const out = n.render(input);
  assert.deepEqual(Array.from(out[0]), Array.from(input), 'left passes unchanged');
  assert.deepEqual(Array.from(out[1]), Array.from(input), 'right passes unchanged');
  assert.equal(n.proc.resets - resetsBefore, 8, 'the processor is reset after every fault');
  const faults = byType(n.messages(), 'fault');
  assert.equal(faults.length, 3);
  assert.deepEqual(faults[0], { type: 'fault', message: 'run failed' });
  assert.equal(n.proc.faults, 8);
});

test('a throwing report is a fault; the audio goes on', () => {
  const n = node();
  n.send({ type: 'state', state: {} });
  n.send({ type: 'do', act: 'badReport' });
  const input = ramp(128 * 12, 0.002);
  const out = n.render(input);
  assert.deepEqual(Array.from(out[0]), Array.from(input));
  assert.deepEqual(byType(n.messages(), 'fault'), [1, 2, 3].map(() => ({ type: 'fault', message: 'report failed' })));
  n.send({ type: 'do', act: 'pass' });
  n.render(input);
  assert.equal(byType(n.messages(), 'meter').length, 3);
});

test('a broken output silences its whole block and counts as a fault', () => {
  for (const act of ['nan', 'huge']) {
    const n = node();
    n.send({ type: 'state', state: {} });
    n.render(ramp(256));
    n.send({ type: 'do', act });
    const out = n.render(ramp(128, 0.3));
    assert.ok(out[0].every((v) => v === 0) && out[1].every((v) => v === 0), `${act}: the block is silent`);
    assert.deepEqual(byType(n.messages(), 'fault'), [{ type: 'fault', message: 'output was not a number' }]);
    n.send({ type: 'do', act: 'pass' });
    const after = n.render(ramp(128, 0.3));
    assert.ok(after[0].some((v) => v !== 0), `${act}: the next good block is heard`);
  }
});

test('cleaned input: NaN and dust become 0, loud samples are held at 64', () => {
  const n = node();
  n.send({ type: 'state', state: {} });
  const input = Float32Array.from([NaN, 1e-25, -1e-25, 100, -1e30, 0.5, Infinity, -Infinity]);
  const out = n.render(input, input);
  assert.deepEqual(Array.from(out[0].subarray(0, 8)), [0, 0, 0, 64, -64, 0.5, 64, -64]);
});

test('delay: the first applies at once, a change fades out, waits one delay and fades back in', () => {
  const n = node();
  n.send({ type: 'do', delay: 300 });
  n.send({ type: 'state', state: { mix: 0 } });   // all dry: the frame's own delay line is heard
  const ones = new Float32Array(128 * 40).fill(0.5);
  const first = n.render(ones);
  assert.equal(first[0][299], 0);
  assert.equal(first[0][300], 0.5, 'the dry path runs 300 samples late from the start, no fade');
  assert.equal(n.messages().find((m) => m.type === 'meter').latency, 300);

  n.send({ type: 'do', delay: 1000 });
  const out = n.render(ones)[0];
  const fade = Math.ceil(0.01 * RATE / 128) * 128;   // 10 ms, in whole blocks
  assert.ok(out[64] < 0.5 && out[64] > 0.4, 'the gate falls smoothly');
  assert.equal(out[fade + 128], 0, 'silent while the new delay fills');
  assert.equal(out[out.length - 1], 0.5, 'back at full level');
  assert.equal(n.proc.lat, 1000);
  const meters = byType(n.messages(), 'meter');
  assert.equal(meters[meters.length - 1].latency, 1000);
});

test('host messages: tempo and position only when they make sense; the position runs while playing', () => {
  const n = node();
  n.send({ type: 'host', bpm: 3000, playing: 'yes', ppq: NaN });
  assert.deepEqual({ ...n.proc.host }, { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 });
  n.send({ type: 'host', bpm: 90, playing: true, ppq: 2 });
  n.render(new Float32Array(RATE));
  assert.ok(Math.abs(n.proc.host.ppq - (2 + (Math.ceil(RATE / 128) * 128 / RATE) * 1.5)) < 1e-9);
  n.send({ type: 'host', bpm: null, ppq: null });
  assert.equal(n.proc.host.hasBpm, false);
  assert.equal(n.proc.host.hasPosition, false);
});

test('forward and inverse transforms match a direct transform and return the input', () => {
  const { fft } = require('node:vm').runInNewContext(`${BASE}; virelaWorkletBase()`);
  for (const size of [1, 2, 8, 64, 1024]) {
    const re = new Float64Array(size), im = new Float64Array(size);
    for (let i = 0; i < size; i++) { re[i] = Math.sin(i * 1.3) + (i % 3); im[i] = Math.cos(i * 0.7) - 0.2; }
    const x = [Float64Array.from(re), Float64Array.from(im)];
    fft(re, im, false);
    for (const k of new Set([0, size >> 1, size - 1])) {
      let sr = 0, si = 0;
      for (let j = 0; j < size; j++) {
        const a = -2 * Math.PI * j * k / size;
        sr += x[0][j] * Math.cos(a) - x[1][j] * Math.sin(a);
        si += x[0][j] * Math.sin(a) + x[1][j] * Math.cos(a);
      }
      assert.ok(Math.abs(re[k] - sr) < 1e-9 * size && Math.abs(im[k] - si) < 1e-9 * size, `size ${size}, bin ${k}`);
    }
    fft(re, im, true);
    for (let j = 0; j < size; j++) assert.ok(Math.abs(re[j] - x[0][j]) < 1e-12 && Math.abs(im[j] - x[1][j]) < 1e-12);
  }
});

// The scrambled pair against fft: bins where plan.rev puts them, a window over rings read from any place,
// and the inverse's gains per place, its overlap-add into what the rings held, n times the signal.
test('the scrambled transforms over rings equal fft with the bins in bit-reversed order', () => {
  const B = require('node:vm').runInNewContext(`${BASE}; virelaWorkletBase()`);
  for (const size of [1, 2, 4, 8, 16, 32, 64, 2048, 4096]) {
    const wave = (i, f) => Math.sin(i * f) + (i % 5) * 0.1;
    const l = Float64Array.from({ length: size }, (_, i) => wave(i, 1.3)), r = l.map((_, i) => wave(i, 0.37));
    const win = l.map((_, i) => 0.5 + 0.5 * Math.cos(i));
    const at = (size * 3) >> 2, from = (k) => (at + k) % size;
    const re = win.map((w, k) => l[from(k)] * w), im = win.map((w, k) => r[from(k)] * w);
    B.fft(re, im, false);
    const plan = B.scrambledFft(size), sr = new Float64Array(size), si = new Float64Array(size);
    B.forwardFromRings(plan, l, r, at, win, sr, si);
    for (let k = 0; k < size; k++) {
      assert.ok(Math.abs(sr[plan.rev[k]] - re[k]) < 1e-12 * size && Math.abs(si[plan.rev[k]] - im[k]) < 1e-12 * size,
        `size ${size}, bin ${k}`);
    }
    const gains = Float64Array.from({ length: size }, (_, k) => 1 / (1 + k)), gainOf = new Int32Array(size);
    for (let k = 0; k < size; k++) {
      gainOf[plan.rev[k]] = k;
      re[k] *= gains[k];
      im[k] *= gains[k];
    }
    B.fft(re, im, true);
    const outL = l.slice(), outR = r.slice(), one = new Float64Array(size).fill(1 / size);
    B.inverseAddToRings(plan, sr, si, gains, gainOf, one, outL, outR, at);
    for (let k = 0; k < size; k++) {
      const j = from(k);
      assert.ok(Math.abs(outL[j] - l[j] - re[k]) < 1e-12 && Math.abs(outR[j] - r[j] - im[k]) < 1e-12, `size ${size}, value ${k}`);
    }
  }
});
