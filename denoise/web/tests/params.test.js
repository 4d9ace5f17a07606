'use strict';
// The page's own tables against the product's C++ description, which the build writes out.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../../Shared/web/testkit/vm.js');
const { buildJson } = require('../../../Shared/web/testkit/build.js');
const { twin } = require('../twin/twin.js');

test('the face knows the knobs as the plug-in describes them', () => {
  const product = buildJson('product-params.json');
  // Through JSON: the page's arrays belong to another realm and would never compare equal.
  const knobs = JSON.parse(JSON.stringify(load('denoise/web/denoise-lite.js').DenoiseLite.PARAMS));
  const numbers = product.filter((p) => p.kind === 'number');
  assert.deepEqual(knobs.map((k) => k.id), numbers.map((p) => p.id), 'the same number parameters, in order');
  for (const knob of knobs) {
    const p = numbers.find((n) => n.id === knob.id);
    assert.deepEqual([knob.label, knob.min, knob.max, knob.def, knob.unit, knob.step || 0],
      [p.name, p.min, p.max, p.def, p.unit, p.step], knob.id);
  }
  assert.ok(product.some((p) => p.id === 'bypass' && p.kind === 'toggle'), 'the power button is the bypass toggle');
});

// The browser preview's twin declares the denoiser's settings a second time, in the worklet; the build
// writes the plug-in's list (fxp::list()) beside the product's parameters.
test('the preview twin declares the denoiser\'s ten settings as the plug-in lists them', () => {
  const settings = buildJson('denoise-settings.json');
  const decl = JSON.parse(JSON.stringify(twin(48000, {}).proc.decl));
  assert.equal(settings.length, 10);
  for (const s of settings) {
    const d = decl[s.id];
    assert.ok(d, `the twin declares "${s.id}"`);
    if (s.kind === 'number') {
      assert.deepEqual([d.min, d.max, d.def, d.unit], [s.min, s.max, s.def, s.unit], s.id);
    } else if (s.kind === 'choice') {
      assert.deepEqual(d.names, s.choices, `${s.id}: the choices, in order`);
      assert.equal(d.options.length, s.choices.length, `${s.id}: one option text per choice`);
      assert.equal(d.options.indexOf(d.def), s.def, `${s.id}: the default choice`);
    } else {
      assert.deepEqual([d.bool, d.def], [true, s.def > 0.5], s.id);
    }
  }
  const extra = Object.keys(decl).filter((id) => !settings.some((s) => s.id === id));
  assert.deepEqual(extra, ['learn', 'listen'], 'besides them only the face\'s learning and listening switches');
});
