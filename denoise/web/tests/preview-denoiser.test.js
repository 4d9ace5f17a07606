'use strict';
// The preview's denoiser in its worklet module, as the face builds and drives it: settings, the
// messages it sends and takes, and what its meters carry.
const test = require('node:test');
const assert = require('node:assert/strict');
const { twin, page } = require('../twin/twin.js');
const { workletNode } = require('../../../Shared/web/testkit/worklet.js');

const RATE = 48000;
const byType = (msgs, type) => msgs.filter((m) => m.type === type);

function noise(seconds, level = 0.05, seed = 5) {
  const n = Math.round(seconds * RATE), out = new Float32Array(n);
  let s = seed;
  for (let i = 0; i < n; i++) { s = (s * 16807) % 2147483647; out[i] = level * (s / 1073741823.5 - 1); }
  return out;
}

test('hello once after the first settings; the first meter says adaptive and no profile', () => {
  const face = page();
  const node = workletNode(face.DenoiseLite.workletCode(), 'virela-denoise', RATE);
  node.render(noise(0.1));
  assert.deepEqual(node.messages(), [], 'nothing before the settings');
  const state = Object.assign({}, face.DenoiseLite.FIXED, { reduction: 12, threshold: 4, bypass: false });
  node.send({ type: 'state', state });
  node.send({ type: 'state', state: { ...state, reduction: 20 } });
  node.render(noise(0.5));
  const msgs = node.messages();
  assert.deepEqual(byType(msgs, 'hello'), [{ type: 'hello' }]);
  const meter = byType(msgs, 'meter')[0];
  assert.equal(meter.auto, true);
  assert.equal(meter.prof, false);
  assert.equal(meter.size, 2048);
  assert.equal(meter.latency, 2048);
  assert.equal(meter.learning, false);
});

test('the fixed settings give a window of 2048 samples up to 70 kHz and 4096 above', () => {
  for (const [rate, size] of [[44100, 2048], [48000, 2048], [88200, 4096], [96000, 4096]]) {
    const node = twin(rate, {});
    node.render(new Float32Array(1024));
    assert.equal(node.proc.lat, size, `${rate} Hz`);
  }
});

test('option texts that are not offered keep the previous choice', () => {
  const node = twin(RATE, {});
  const state = { ...node.proc.p };
  node.send({ type: 'state', state: { ...state, quality: 'Fine', mode: 'Adaptive' } });
  node.render(noise(0.2));
  assert.equal(node.proc.p.quality, 'balanced');
  assert.equal(node.proc.p.mode, 'adaptive');
  assert.equal(node.proc.lat, 2048);
  node.send({ type: 'state', state: { ...state, quality: 'fine', mode: 'learn' } });
  node.render(noise(0.3));
  assert.equal(node.proc.lat, 4096, 'a real option text changes the window, behind a fade');
  assert.equal(node.proc.p.mode, 'learn');
});

test('meters carry band arrays only when a window was analysed: none for digital silence', () => {
  const node = twin(RATE, {});
  node.render(new Float32Array(RATE));
  const silent = byType(node.messages(), 'meter');
  assert.ok(silent.length >= 90);
  assert.ok(silent.every((m) => m.sIn === undefined && m.sNoise === undefined && m.reduction === 0));

  node.render(noise(1));
  const heard = byType(node.messages(), 'meter').filter((m) => m.sNoise);
  assert.ok(heard.length >= 80, `${heard.length} meters with bands`);
  const last = heard[heard.length - 1];
  for (const key of ['sIn', 'sOut', 'sNoise', 'sGain']) assert.equal(last[key].length, 96, key);
  assert.ok(last.reduction > 6 && last.reduction <= 12.01, `white noise alone is reduced: ${last.reduction} dB`);
});

function profileOf(level) { return Array.from({ length: 2049 }, () => level); }

test('profile messages: a good one is taken, malformed ones are ignored, clear forgets it', () => {
  const cases = [
    // message, profile held afterwards
    [{ type: 'profile', fs: 48000, db: profileOf(-90) }, true],
    [{ type: 'profile', fs: 48000, db: profileOf(-90).slice(1) }, false],
    [{ type: 'profile', fs: 500, db: profileOf(-90) }, false],
    [{ type: 'profile', fs: '48000', db: profileOf(-90) }, false],
    [{ type: 'profile', fs: 48000, db: profileOf(-90).map((v, i) => (i === 7 ? '-90' : v)) }, false],
    [{ type: 'profile', fs: 48000, db: profileOf(-90).map((v, i) => (i === 7 ? 1e6 : v)) }, false],
    [{ type: 'profile', fs: 48000, db: profileOf(-90).map((v, i) => (i === 7 ? NaN : v)) }, false],
    [{ type: 'profile', fs: 48000 }, false],
    [{ type: 'profile', clear: 'yes' }, false]
  ];
  for (const [msg, held] of cases) {
    const node = twin(RATE, {});
    node.send(msg);
    node.render(noise(0.2));
    const meters = byType(node.messages(), 'meter');
    assert.equal(meters[meters.length - 1].prof, held, JSON.stringify(msg).slice(0, 80));
    assert.equal(node.proc.faults, 0);
  }
  const node = twin(RATE, {});
  node.send({ type: 'profile', fs: 44100, db: profileOf(-300).map((v, i) => (i === 1 ? 75.123 : i === 2 ? -12.345 : v)) });
  assert.deepEqual(Array.from(node.proc.profileDb.subarray(0, 3)), [-200, 60, Math.fround(-12.35)]);
  node.send({ type: 'profile', clear: true });
  node.render(noise(0.1));
  assert.equal(byType(node.messages(), 'meter').pop().prof, false);
});

test('a learning pass posts the learned profile, which the learned mode then uses', () => {
  const node = twin(RATE, {});
  const state = { ...node.proc.p, mode: 'learn' };
  node.render(noise(0.3));
  node.send({ type: 'state', state: { ...state, learn: true } });
  node.render(noise(1.5, 0.02));
  node.send({ type: 'state', state: { ...state, learn: false } });
  node.render(noise(0.2));
  const msgs = node.messages();
  const [learned] = byType(msgs, 'profile');
  assert.equal(learned.fs, RATE);
  assert.equal(learned.db.length, 2049);
  assert.ok(learned.seconds > 1.3 && learned.seconds < 1.6, `${learned.seconds} s heard`);
  // Both channels' power per bin over the window length: for white noise that is the variance of one
  // channel, 0.02^2 / 3 for uniform noise of peak 0.02, -38.8 dB.
  const mid = learned.db[1000];
  assert.ok(Math.abs(mid + 38.8) < 1.5, `learned level ${mid} dB`);
  const last = byType(msgs, 'meter').pop();
  assert.equal(last.prof, true);
  assert.equal(last.auto, false, 'the learned mode uses the profile now that one is held');

  node.send({ type: 'state', state: { ...state, learn: true } });
  node.render(noise(0.1));
  node.send({ type: 'state', state: { ...state, learn: false } });
  node.render(noise(0.05));
  assert.deepEqual(byType(node.messages(), 'profile'), [{ type: 'profile', empty: true, short: true,
    seconds: node.proc.current.cnt * node.proc.current.hopT, need: 0.5 }]);
});

test('a learning pass that moves to another window size learns only what it hears there', () => {
  const node = twin(RATE, {});
  const base = { ...node.proc.p, mode: 'learn' };
  const pass = (quality, level, seconds) => {
    node.send({ type: 'state', state: { ...base, quality, learn: true } });
    node.render(noise(seconds, level));
  };
  // An earlier, loud pass at Fine (after the move there) leaves its segments in that window state.
  pass('fine', 0.2, 3.5);
  node.send({ type: 'state', state: { ...base, quality: 'fine', learn: false } });
  node.render(noise(0.1, 0.2));
  // A quiet pass begun at Balanced moves to Fine half way.
  node.send({ type: 'state', state: { ...base, quality: 'balanced', learn: false } });
  node.render(noise(0.5, 0.01));
  pass('balanced', 0.01, 1);
  pass('fine', 0.01, 1.5);
  node.send({ type: 'state', state: { ...base, quality: 'fine', learn: false } });
  node.render(noise(0.1, 0.01));
  const learned = byType(node.messages(), 'profile').pop();
  // 0.01^2 / 3 for uniform noise of peak 0.01: -44.8 dB; the loud pass would stand 26 dB higher.
  assert.ok(Math.abs(learned.db[1000] + 44.8) < 1.5, `learned ${learned.db[1000]} dB`);
});
