'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../testkit/vm.js');

const plain = (x) => JSON.parse(JSON.stringify(x));
const W = load('Shared/web/orvel-window.js').OrvelWindow;

test('size table: values and labels in menu order', () => {
  assert.deepEqual(plain(W.SIZES.map((s) => [s.value, s.label])), [
    ['0.75', '75 %'], ['0.9', '90 %'], ['1', '100 %'], ['1.1', '110 %'],
    ['1.25', '125 %'], ['1.5', '150 %'], ['fit', 'Fit']]);
});

test('zoom for a mode in a window, design 900 x 560', () => {
  const rows = [
    // mode, window w, h, expected
    ['1', 700, 500, Math.min(700 / 916, 500 / 576)],
    ['1', 1920, 1080, 1],
    ['1.25', 700, 500, 1.25],
    ['0.75', 4000, 3000, 0.75],
    ['fit', 4000, 3000, 2],
    ['fit', 300, 200, 300 / 916],
    ['1', 390, 844, 390 / 916],          // a phone-sized window: the whole face, side to side
    ['fit', 200, 100, 0.25],
    ['fit', 1832, 1152, 2],
    ['fit', 1374, 864, 1.5],
    ['fit', 0, 0, 0.25]
  ];
  for (const [mode, iw, ih, want] of rows) {
    assert.ok(Math.abs(W.zoomFor(mode, iw, ih, 900, 560) - want) < 1e-9, `${mode} in ${iw}x${ih}`);
  }
  assert.ok(Math.abs(W.zoomFor('1', 700, 500, 900, 560) - 0.764) < 0.001);
});

test('stored choice outside the table opens at 100 %', () => {
  for (const [raw, want] of [['2', '1'], [null, '1'], ['', '1'], ['FIT', '1'], ['fit', 'fit'], ['0.9', '0.9']]) {
    assert.equal(W.storedMode(raw), want, String(raw));
  }
});
