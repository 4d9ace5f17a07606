'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../testkit/vm.js');

const L = load('Shared/web/orvel-lite.js').OrvelLite;
const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a} vs ${b}`);

const RED = { id: 'reduction', min: 0, max: 40, def: 12, unit: 'dB' };
const FREQ = { id: 'freq', min: 20, max: 20000, log: true };
const STEPPED = { id: 'st', min: 0, max: 10, step: 0.5 };

test('knob position and value, linear, logarithmic and stepped', () => {
  const rows = [
    // spec, value, position
    [RED, 0, 0], [RED, 40, 1], [RED, 12, 0.3],
    [FREQ, 20, 0], [FREQ, 20000, 1], [FREQ, 632.4555320336759, 0.5],
    [{ min: -12, max: 18 }, 4, 16 / 30]
  ];
  for (const [spec, v, t] of rows) {
    near(L.posOf(spec, v), t, 1e-12, `pos of ${v}`);
    near(L.valueAt(spec, t), v, 1e-9, `value at ${t}`);
  }
  for (const [t, v] of [[-0.5, 0], [1.7, 40]]) assert.equal(L.valueAt(RED, t), v, 'positions are clamped');
  for (const [t, v] of [[0.33, 3.5], [0.36, 3.5], [0.38, 4], [1, 10]]) assert.equal(L.valueAt(STEPPED, t), v, `step at ${t}`);
  const TILT = { min: -6, max: 6, step: 0.5 };
  const nudges = [[0, 0.52, 0.5], [0, 0.48, -0.5], [6, 1.02, 6], [-6, -0.02, -6], [0, 0.5 + 0.1, 1], [0, 0.5, 0]];
  for (const [cur, t, want] of nudges) assert.equal(L.nudge(TILT, cur, t), want, `nudge ${cur} towards ${t}`);
  assert.equal(L.nudge(RED, 12, 0.31), 12.4, 'unstepped knobs just follow the position');
});

test('drag, wheel and key arithmetic on a 0..40 knob', () => {
  const drag = (dy, scale, fine) => L.valueAt(RED, L.dragPos(0, 500, 500 - dy, scale, fine));
  near(drag(90, 1, false), 20, 1e-9, '90 face pixels up');
  near(drag(90, 1, true), 40 * 90 / 700, 1e-9, '90 pixels with Shift');
  near(drag(90, 1, true), 5.14, 0.01, 'about 5.14');
  near(drag(270, 1.5, false), 40, 1e-9, '270 screen pixels at 150 %');
  near(drag(135, 1.5, false), 20, 1e-9, 'half of that, half the range');
  assert.equal(drag(400, 1, false), 40, 'held at the top');
  assert.equal(drag(-50, 1, false), 0, 'held at the bottom');

  const t = L.posOf(RED, 12);
  near(L.valueAt(RED, L.wheelPos(t, -100)), 12.4, 1e-9, 'wheel away from the user');
  near(L.valueAt(RED, L.wheelPos(t, 3)), 11.6, 1e-9, 'wheel towards the user');
  assert.equal(L.wheelPos(t, 0), t, 'a sideways wheel or swipe (no vertical movement) leaves the knob');
  assert.equal(L.wheelPos(t, -0), t);
  const keys = [['ArrowUp', false, 12.8], ['ArrowRight', false, 12.8], ['ArrowDown', false, 11.2],
    ['ArrowLeft', false, 11.2], ['ArrowUp', true, 12.2], ['ArrowDown', true, 11.8],
    ['PageUp', false, 16], ['PageDown', false, 8], ['Home', false, 0], ['End', false, 40]];
  for (const [key, shift, want] of keys) near(L.valueAt(RED, L.keyPos(t, key, shift)), want, 1e-9, `${key} shift=${shift}`);
  assert.equal(L.keyPos(t, 'Enter', false), null);
});

test('default value text', () => {
  const rows = [[RED, 12, '12 dB'], [RED, 12.34, '12.3 dB'], [{ min: 0, max: 1 }, 0.25, '0.3'],
    [{ min: 0, max: 9, fmt: (v) => 'x' + v }, 3, 'x3']];
  for (const [spec, v, want] of rows) assert.equal(L.fmtValue(spec, v), want);
});

test('knob arcs: sweep ends, large-arc flag, nothing under 0.01 rad', () => {
  assert.equal(L.arcPath(30, -2.36, 2.36), 'M-21.13 21.29A30 30 0 1 1 21.13 21.29', 'the whole track');
  assert.equal(L.arcPath(30, -2.36, 0), 'M-21.13 21.29A30 30 0 0 1 0 -30', 'start to top: small arc');
  assert.equal(L.arcPath(30, 0, -1), L.arcPath(30, -1, 0), 'bipolar arcs below centre run the same way');
  assert.equal(L.arcPath(30, -2.36, L.angleOf(0)), '', 'minimum: no value arc');
  assert.equal(L.arcPath(30, 0, L.angleOf(0.5)), '', 'bipolar centre: no value arc');
  assert.equal(L.arcPath(30, 0, 0.009), '');
  near(L.angleOf(1), 2.36, 1e-12, 'sweep end');
});

test('chassis gradient stops along the gradient line', () => {
  const at = (stops, len) => Array.from(L.chassis.stopPositions(stops, len));
  assert.deepEqual(at([['a'], ['b', '55%'], ['c']], 200), [0, 0.55 * 200, 200], 'missing ends at 0 and the full length');
  assert.deepEqual(at([['a', '0px'], ['b'], ['c'], ['d', '30px']], 100), [0, 10, 20, 30], 'missing ones spread evenly');
  assert.deepEqual(at([['a', '20px'], ['b', '10px'], ['c', '50%']], 100), [20, 20, 50], 'none before the one ahead of it');
});
