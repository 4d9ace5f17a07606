'use strict';
// The full face's chart draws a learned profile on the scale of the engine's live noise floor: once the
// twin has learned coloured noise and uses the profile, the contour the chart works out from the posted
// profile must lie on the "sNoise" the engine reports for the same bands, at every window size.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../../Shared/web/testkit/vm.js');
const { workletNode } = require('../../../Shared/web/testkit/worklet.js');
const { lcg } = require('../../../Shared/web/testkit/build.js');

const TOLERANCE_DB = 1;   // the contour reads the profile at each band's centre; the engine averages its bins

// Hiss that falls 6 dB per octave above 1 kHz, different on the two channels.
function hiss(rate, seconds, seed) {
  const n = Math.round(rate * seconds), out = new Float32Array(n), rnd = lcg(seed);
  const k = 1 - Math.exp(-2 * Math.PI * 1000 / rate);
  let low = 0;
  for (let i = 0; i < n; i++) { low += k * (rnd() - low); out[i] = 0.3 * low + 0.001 * rnd(); }
  return out;
}

test('the learned contour lies on the engine\'s noise floor, Fast, Balanced and Fine, 48 and 96 kHz', () => {
  const page = load(['Shared/web/virela.js', 'Shared/web/virela-worklet.js', 'denoise/web/denoise-dsp.js', 'denoise/web/full/denoise-full.js']);
  const chart = page.Virela.chart, code = page.DenoiseFull.workletCode();
  for (const rate of [48000, 96000]) {
    for (const quality of ['fast', 'balanced', 'fine']) {
      const node = workletNode(code, 'virela-denoise', rate);
      const state = { mode: 'learn', quality, reduction: 12, learn: true };
      const left = hiss(rate, 2, 3), right = hiss(rate, 2, 9);
      node.send({ type: 'state', state });
      node.render(left.subarray(0, rate), right.subarray(0, rate));
      node.send({ type: 'state', state: Object.assign({}, state, { learn: false }) });
      node.render(left.subarray(rate), right.subarray(rate));
      const sent = node.messages();
      const profile = sent.find((m) => m.type === 'profile' && m.db);
      assert.ok(profile, `${rate} Hz, ${quality}: a profile`);
      const meter = sent.filter((m) => m.type === 'meter' && m.sNoise && m.prof && !m.auto).pop();
      const contour = chart.profileBands(profile.db, profile.fs, meter.size);
      let worst = 0, at = -1;
      for (let b = 0; b < 96; b++) {
        if (meter.sNoise[b] <= -200) { assert.ok(Number.isNaN(contour[b]), `band ${b} out of range on both`); continue; }
        const d = Math.abs(contour[b] - meter.sNoise[b]);
        if (d > worst) { worst = d; at = b; }
      }
      assert.ok(worst <= TOLERANCE_DB, `${rate} Hz, ${quality}: the contour is ${worst.toFixed(2)} dB off the floor at band ${at}`);
    }
  }
});
