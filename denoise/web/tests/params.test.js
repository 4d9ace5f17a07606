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

// The full edition's face shows the ten settings themselves: the same ids, ranges, defaults, units and
// choices as fxp::list(), the knobs and drop-downs in the plug-in's order, the on/off button its bypass.
test('the full face knows the ten settings as the plug-in lists them', () => {
  const settings = buildJson('denoise-settings.json');
  const face = load(['Shared/web/virela.js', 'denoise/web/full/denoise-full.js']).DenoiseFull;
  const controls = JSON.parse(JSON.stringify(face.PARAMS));
  assert.deepEqual(controls.map((c) => c.id), settings.filter((s) => s.kind !== 'toggle').map((s) => s.id));
  for (const c of controls) {
    const s = settings.find((x) => x.id === c.id);
    if (s.kind === 'choice') {
      assert.deepEqual([c.choices, c.min, c.max, c.def], [s.choices, s.min, s.max, s.def], c.id);
    } else {
      assert.deepEqual([c.min, c.max, c.def, c.unit], [s.min, s.max, s.def, s.unit], c.id);
    }
  }
  assert.deepEqual(settings.filter((s) => s.kind === 'toggle').map((s) => s.id), ['bypass'], 'the power button is the one toggle');
  const decl = twin(48000, {}).proc.decl;
  assert.deepEqual(JSON.parse(JSON.stringify([face.MODES, face.QUALITIES])), JSON.parse(JSON.stringify([decl.mode.options, decl.quality.options])),
    'the twin\'s option texts for the choices, by index');
});
