'use strict';
// The preview's test sounds, measured: made with a stand-in for the audio context's buffer factory
// (the buffers are plain channel arrays either way).
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../../Shared/web/testkit/vm.js');

const page = load(['Shared/web/virela.js', 'Shared/web/virela-audio.js', 'denoise/web/denoise-lite.js']);

function context(sampleRate) {
  return {
    sampleRate,
    createBuffer(count, length, rate) {
      const data = Array.from({ length: count }, () => new Float32Array(length));
      return { numberOfChannels: count, length, sampleRate: rate, duration: length / rate, getChannelData: (c) => data[c] };
    }
  };
}

const rmsDb = (a, from = 0, to = a.length) => {
  let sum = 0;
  for (let i = from; i < to; i++) sum += a[i] * a[i];
  return 10 * Math.log10(sum / (to - from));
};
const peakOf = (b) => Math.max(...[0, 1].map((c) => b.getChannelData(c).reduce((m, v) => Math.max(m, Math.abs(v)), 0)));

test('pink noise: eight seconds, each channel its own at -18 dB RMS', () => {
  const b = page.Virela.sounds.pinkNoise(context(48000));
  assert.equal(b.length, 8 * 48000);
  for (let c = 0; c < 2; c++) assert.ok(Math.abs(rmsDb(b.getChannelData(c)) + 18) < 1e-3, `channel ${c}`);
  assert.notDeepEqual(b.getChannelData(0).subarray(0, 100), b.getChannelData(1).subarray(0, 100));
  // Pink: about 3 dB less power per octave. Compare the power of a 1-pole low band with the whole.
  const d = b.getChannelData(0);
  let low = 0, lowSum = 0;
  for (let i = 0; i < d.length; i++) { low += (d[i] - low) * 0.01; lowSum += low * low; }
  const lowShare = 10 * Math.log10(lowSum / d.length) - rmsDb(d);
  assert.ok(lowShare > -10 && lowShare < -3, `below about 76 Hz: ${lowShare.toFixed(1)} dB of the whole (white gives -24)`);
});

test('drum loop: two bars at 104 bpm, the same every time, largest sample 0.7', () => {
  for (const rate of [44100, 48000, 96000]) {
    const b = page.Virela.sounds.drumLoop(context(rate));
    assert.equal(b.length, Math.round(8 * 60 / 104 * rate), `${rate} Hz`);
    assert.ok(Math.abs(peakOf(b) - 0.7) < 1e-6, `peak ${peakOf(b)}`);
    const again = page.Virela.sounds.drumLoop(context(rate));
    assert.deepEqual(again.getChannelData(1), b.getChannelData(1));
    // The kick on the first beat is loud right away; the hats make the right channel differ from the left.
    assert.ok(rmsDb(b.getChannelData(0), 0, Math.round(0.05 * rate)) > -15);
    assert.notDeepEqual(b.getChannelData(0), b.getChannelData(1));
  }
});

test('bells in tape hiss: twelve seconds, two of hiss alone at -40 dB RMS, then the tune', () => {
  const rate = 48000, b = page.DenoiseLite.bells(context(rate));
  assert.equal(b.length, 12 * rate);
  for (let c = 0; c < 2; c++) {
    const d = b.getChannelData(c);
    assert.ok(Math.abs(rmsDb(d, 0, 2 * rate) + 40) < 1, `channel ${c}: hiss alone at ${rmsDb(d, 0, 2 * rate).toFixed(2)} dB`);
    assert.ok(rmsDb(d, 2 * rate, 3 * rate) > -30, 'the first bell sounds at two seconds');
  }
  const hiss = page.DenoiseLite.hiss(context(rate).createBuffer(2, 12 * rate, rate), -40);
  for (let c = 0; c < 2; c++) assert.ok(Math.abs(rmsDb(hiss.getChannelData(c)) + 40) < 1e-3);
  assert.notDeepEqual(hiss.getChannelData(0).subarray(0, 50), hiss.getChannelData(1).subarray(0, 50));
});

test('drums in hiss: a second and a half of hiss, then the loop twice at 0.8 of its level', () => {
  const rate = 48000, ctx = context(rate), b = page.DenoiseLite.drums(ctx);
  const loop = page.Virela.sounds.drumLoop(ctx).length;
  assert.equal(b.length, Math.round(1.5 * rate) + 2 * loop);
  assert.ok(Math.abs(rmsDb(b.getChannelData(0), 0, Math.round(1.5 * rate)) + 38) < 1.5);
  assert.ok(Math.abs(peakOf(b) - 0.56) < 0.01, `peak ${peakOf(b)}`);
});
