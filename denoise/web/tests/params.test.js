'use strict';
// The face's own parameter table against the product's C++ description, which the build writes out.
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../../../Shared/web/testkit/vm.js');
const { buildJson } = require('../../../Shared/web/testkit/build.js');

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
