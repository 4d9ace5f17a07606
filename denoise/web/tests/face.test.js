'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../../Shared/web/testkit/vm.js');

const D = load(['Shared/web/virela.js', 'denoise/web/denoise-lite.js']).DenoiseLite;
const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b}`);
const fill = (v) => new Array(96).fill(v);

test('knob value texts', () => {
  const red = [[12, '12.0 dB'], [0, '0.0 dB'], [40, '40.0 dB'], [3.25, '3.3 dB']];
  for (const [v, want] of red) assert.equal(D.fmtReduction(v), want);
  const thr = [[4, '+4.0 dB'], [0, '+0.0 dB'], [-3.5, '-3.5 dB'], [-0.04, '+0.0 dB'], [18, '+18.0 dB'], [-12, '-12.0 dB']];
  for (const [v, want] of thr) assert.equal(D.fmtThreshold(v), want);
  assert.deepEqual(JSON.parse(JSON.stringify(D.PARAMS.map((p) => [p.id, p.label, p.min, p.max, p.def, p.unit]))),
    [['reduction', 'Reduction', 0, 40, 12, 'dB'], ['threshold', 'Sensitivity', -12, 18, 4, 'dB']]);
});

test('at-rest share from the knobs', () => {
  for (const [red, sens, want, tol] of [[12, 4, 0.443, 0.001], [0, 4, 1, 1e-12], [0, -12, 1, 1e-12], [40, 18, 0.01, 1e-12], [40, -12, 1 - 0.99 * 0.45, 1e-12]]) {
    near(D.restShare(red, sens), want, tol, `R ${red} S ${sens}`);
  }
});

test('meter scale and reading text', () => {
  for (const [x, want] of [[1, 1], [0.001, 0], [0, 0], [0.1, 2 / 3], [2, 1], [0.031622776601683794, 0.5]]) near(D.meterShare(x), want, 1e-12, `meter ${x}`);
  for (const [r, want] of [[0, '0.0 dB'], [0.04, '0.0 dB'], [0.06, '\u22120.1 dB'], [12.34, '\u221212.3 dB'], [-1, '0.0 dB']]) {
    assert.equal(D.readingText(r), want, String(r));
  }
});

test('the reading takes a new text at most every 100 ms, and only a different one', () => {
  const M = '\u2212';
  for (const [shown, at, text, now, want] of [
    [`${M}3.0 dB`, 1000, `${M}3.0 dB`, 5000, Infinity],   // the same text is never written again
    [`${M}3.0 dB`, 1000, `${M}3.1 dB`, 1040, 60],         // too soon: held until 100 ms after the last
    [`${M}3.0 dB`, 1000, `${M}3.1 dB`, 1100, 0],
    [`${M}3.0 dB`, 1000, '0.0 dB', 1250, 0],
    ['0.0 dB', -Infinity, `${M}0.1 dB`, 0, 0]             // never written: at once
  ]) assert.equal(D.readingWait(shown, at, text, now), want, `${shown} -> ${text} at ${now}`);
});

const STATE_MS = 1000 / 30, FRAME_MS = 1000 / 60;

test('ingest: smoothing per state interval, first band data taken whole, bad fields skipped', () => {
  const live = D.newLive();
  D.ingest(live, { reduction: 10, inPk: 0.5, outPk: 0.2 }, 100);
  near(live.red, 3.5, 1e-12, 'the first report moves the reading 35 %');
  assert.equal(live.at, 100);
  assert.equal(live.got, false, 'no bands yet');
  D.ingest(live, { inPk: 0.3, outPk: 0.4, live: false }, 100 + STATE_MS);
  assert.deepEqual([live.inPk, live.outPk, live.at], [0.5, 0.4, 100], 'peaks keep the largest; live false does not count');

  const noise = fill(-60); noise[5] = NaN;
  D.ingest(live, { sNoise: noise, sGain: fill(-10) }, 100 + 2 * STATE_MS);
  assert.equal(live.got, true);
  assert.equal(live.noise[0], -60, 'first data replaces the noise curve');
  assert.equal(live.noise[5], -200, 'a non-finite value leaves its band');
  near(live.gain[0], -3, 1e-12, 'gain is smoothed from 0');
  D.ingest(live, { sNoise: fill(-100), sGain: fill(-10) }, 100 + 3 * STATE_MS);
  near(live.noise[0], -70, 1e-12, 'later data moves a quarter of the way per state interval');
  near(live.gain[0], -5.1, 1e-12);

  const before = JSON.stringify(live);
  for (const bad of [null, 5, 'x', { reduction: 'x', inPk: NaN, sNoise: fill(0), sGain: fill(0).slice(1), live: false },
    { sNoise: 'a'.repeat(96), sGain: fill(0), live: false }]) {
    D.ingest(live, bad, 999);
  }
  assert.equal(JSON.stringify(live), before, 'malformed reports change nothing');
});

test('ingest: huge levels of opposite sign keep the smoothing finite', () => {
  const live = D.newLive();
  for (const v of [1e308, -1e308, 1e308, -1e308]) D.ingest(live, { reduction: v, sNoise: fill(v), sGain: fill(-v) }, 1);
  assert.ok([live.red, ...live.noise, ...live.gain].every(Number.isFinite), JSON.stringify([live.red, live.noise[0], live.gain[0]]));
});

test('band targets: noise presence while playing, bypass, morning fog at rest', () => {
  const live = D.newLive();
  live.got = true;
  for (const [db, n] of [[-120, 0], [-105, 0], [-80, 0.5], [-55, 1], [-20, 1]]) {
    live.noise[0] = db;
    near(D.bandTarget(live, 0, true, false, 0.4).n, n, 1e-12, `noise ${db} dB`);
  }
  live.gain[0] = -20;
  near(D.bandTarget(live, 0, true, false, 0.4).rest, 0.1, 1e-12, 'lying share from the band gain');
  live.gain[0] = 6;
  assert.equal(D.bandTarget(live, 0, true, false, 0.4).rest, 1, 'gain above 0 dB clamps to 1');
  assert.equal(D.bandTarget(live, 0, true, true, 0.4).rest, 1, 'bypass: all fog lies');
  const rest = D.bandTarget(live, 10, false, false, 0.443);
  near(rest.n, 0.55 + 0.18 * Math.sin(10 / 9 + 1) + 0.1 * Math.sin(10 / 3.3), 1e-12, 'morning fog');
  assert.equal(rest.rest, 0.443);
  live.got = false;
  assert.equal(D.bandTarget(live, 10, true, false, 0.443).rest, 0.443, 'playing without band data stays at rest');
});

test('densities ease towards their targets, per 1/60 s', () => {
  const d = D.newDens();
  D.stepDens(d, 3, 1, 0.5, FRAME_MS);
  near(d.n[3], 0.12, 1e-12, 'n');
  near(d.rest[3], 0.06, 1e-12, 'rest follows n times rest');
  near(d.gone[3], 0.05, 1e-12, 'gone');
  let left = 1;
  for (let i = 0; i < 400; i++) left = D.stepDens(d, 3, 1, 0.5, FRAME_MS);
  near(d.rest[3], 0.5, 1e-9, 'settles');
  near(d.gone[3], 0.5, 1e-9, 'settles');
  assert.ok(left < 1e-9, 'and says how far it still is');
});

// The same stretch of time, cut into frames or reports at different rates, gives the same picture:
// the browser preview's meter messages come every ~11 ms, the plug-in's state every 33 ms, and the
// scene is drawn at 60, 30 or 5 frames a second.
test('every easing depends on elapsed time only, not on the frame or message rate', () => {
  const report = (t) => ({ reduction: 20, sNoise: fill(-50 + (t % 7)), sGain: fill(-12), live: true });
  const run = (step) => {
    const live = D.newLive();
    D.ingest(live, { reduction: 0, sNoise: fill(-80), sGain: fill(0) }, 0);
    for (let t = step; t <= 400 + 1e-9; t += step) D.ingest(live, { ...report(0), sNoise: fill(-50) }, t);
    return live;
  };
  const slow = run(STATE_MS), fast = run(STATE_MS / 3);
  near(fast.red, slow.red, 1e-9, 'reading');
  near(fast.noise[7], slow.noise[7], 1e-9, 'noise curve');
  near(fast.gain[7], slow.gain[7], 1e-9, 'band gain');
  assert.ok(slow.red > 10 && slow.red < 20, 'still on its way');

  const dens = (step) => {
    const d = D.newDens();
    for (let i = Math.round(600 / step); i > 0; i--) D.stepDens(d, 0, 0.8, 0.3, step);
    return d;
  };
  for (const rate of [30, 5, 120]) {
    const a = dens(FRAME_MS), b = dens(1000 / rate);
    for (const k of ['n', 'rest', 'gone']) near(b[k][0], a[k][0], 1e-9, `${k} at ${rate} frames/s`);
  }

  const meters = (step) => {
    const live = D.newLive();
    live.lev = 1; live.inLev = 0.5;
    for (let i = Math.round(400 / step); i > 0; i--) D.decayMeters(live, step);
    return live;
  };
  const m60 = meters(FRAME_MS);
  near(m60.lev, Math.pow(0.93, 24), 1e-9, 'the level falls by 0.93 per 1/60 s');
  for (const rate of [30, 5]) {
    near(meters(1000 / rate).lev, m60.lev, 1e-9, `output level at ${rate} frames/s`);
    near(meters(1000 / rate).inLev, m60.inLev, 1e-9, `input level at ${rate} frames/s`);
  }
  assert.equal(D.ease(0.5, 1e9, 10), D.ease(0.5, 1000, 10), 'a long gap counts as one second');
});

test('landscape: deterministic, sampled every 6 px, cloister on the middle ridge crest', () => {
  const a = D.landscape(860, 302), b = D.landscape(860, 302);
  assert.equal(a.count, 145, 'x = 0..864');
  assert.deepEqual(Array.from(a.ridges[3]), Array.from(b.ridges[3]));
  assert.deepEqual(a.cloister, b.cloister);
  const mid = a.ridges[2];
  const from = Math.round(0.55 * 860 / 6), to = Math.round(0.82 * 860 / 6);
  const i = a.cloister.x / 6;
  assert.ok(i >= from && i < to, 'inside the search span');
  for (let k = from; k < to; k++) assert.ok(mid[k] >= mid[i], 'highest point of the span');
  assert.equal(a.cloister.y, mid[i] + 3);
  a.ridges.forEach((ys, j) => {
    const r = D.RIDGES[j];
    for (const y of ys) assert.ok(y <= 302 * r.base - r.relief * (0.5 - 0.55) + 1e-9 && y >= 302 * r.base - r.relief * 1.05 - 1e-9, `ridge ${j} within its relief`);
  });
  assert.notDeepEqual(Array.from(D.landscape(600, 302).ridges[0]).slice(0, 5), Array.from(a.ridges[0]).slice(0, 5), 'follows the size');
  const r = D.mulberry32(4242), s = D.mulberry32(4242);
  for (let k = 0; k < 20; k++) { const x = r(); assert.equal(x, s()); assert.ok(x >= 0 && x < 1); }
});

test('preview test sounds: hiss level per channel, bell length', () => {
  const ctx = {
    sampleRate: 8000,
    createBuffer(ch, len, rate) {
      const data = Array.from({ length: ch }, () => new Float32Array(len));
      return { numberOfChannels: ch, length: len, sampleRate: rate, getChannelData: (c) => data[c] };
    }
  };
  const buf = D.hiss(ctx.createBuffer(2, 16000, 8000), -40);
  const rmsDb = (x) => 10 * Math.log10(x.reduce((s, v) => s + v * v, 0) / x.length);
  near(rmsDb(buf.getChannelData(0)), -40, 0.01, 'left hiss');
  near(rmsDb(buf.getChannelData(1)), -40, 0.01, 'right hiss');
  assert.notEqual(buf.getChannelData(0)[100], buf.getChannelData(1)[100], 'channels differ');
  const bells = D.bells(ctx);
  assert.equal(bells.length, 12 * 8000);
  const L = bells.getChannelData(0);
  assert.ok(L.every(Number.isFinite));
  near(rmsDb(L.slice(0, 2 * 8000)), -40, 0.5, 'two seconds of hiss alone first');
});
