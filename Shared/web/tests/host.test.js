'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { load } = require('../testkit/vm.js');

const plain = (x) => JSON.parse(JSON.stringify(x));

function hosted() {
  const sent = [];
  const win = load('Shared/web/orvel-host.js', {
    __JUCE__: { backend: { emitEvent: (id, m) => sent.push({ id, m }), addEventListener() {} } }
  });
  return { H: win.OrvelHost, clock: win.clock, sent, win };
}

test('in a browser every call is a harmless no-op', () => {
  const win = load('Shared/web/orvel-host.js');
  const H = win.OrvelHost;
  assert.equal(H.active, false);
  H.started = true;
  H.set('reduction', 3);
  H.grab('reduction', true);
  H.saveUi('x');
  H.msg({ type: 'learn' });
  H.attach({ app: {}, width: 900, height: 560 });   // touches no document in a browser
  assert.equal(typeof H.fresh('reduction'), 'boolean');
});

test('set and saveUi are held back until the plug-in has spoken; grab and msg are not', () => {
  const { H, sent } = hosted();
  assert.equal(H.active, true);
  H.set('reduction', 3);
  H.saveUi('{}');
  H.grab('reduction', 1);
  H.msg({ type: 'x' });
  assert.deepEqual(plain(sent.map((s) => s.m)), [{ t: 'grab', id: 'reduction', v: true }, { t: 'msg', v: { type: 'x' } }]);
  H.started = true;
  H.set('reduction', 3);
  H.saveUi('{}');
  assert.deepEqual(plain(sent.slice(2).map((s) => s.m)), [{ t: 'set', id: 'reduction', v: 3 }, { t: 'ui', v: '{}' }]);
  assert.ok(sent.every((s) => s.id === 'orvel'));
});

test('freshness: a face-set value ignores the echo for 250 ms, strictly', () => {
  const { H, clock } = hosted();
  for (const [t, want] of [[0, false], [250, false], [250.5, true]]) {
    clock.t = t;
    assert.equal(H.fresh('threshold'), want, `never set, page time ${t}`);
  }
  H.started = true;
  clock.t = 1000;
  H.set('threshold', 2);
  for (const [t, want] of [[1000, false], [1100, false], [1250, false], [1250.001, true], [1300, true]]) {
    clock.t = t;
    assert.equal(H.fresh('threshold'), want, `set at 1000, asked at ${t}`);
  }
  assert.equal(H.fresh('reduction'), true, 'other ids are unaffected');
});

test('face text is cut to 8000 code units; typed arrays travel as plain arrays', () => {
  const { H, sent } = hosted();
  H.started = true;
  H.saveUi('é'.repeat(9000));
  assert.equal(sent[0].m.v.length, 8000);
  H.saveUi(42);
  assert.equal(sent[1].m.v, '42');
  const db = new Float32Array(2049).map((_, i) => -i / 4);
  H.msg({ type: 'profile', db, fs: 48000 });
  const v = sent[2].m.v;
  assert.equal(Array.isArray(v.db), true);
  assert.equal(v.db.length, 2049);
  assert.equal(v.db[2048], -512);
  assert.equal(v.fs, 48000);
});

test('clip from the state stream', () => {
  const { H } = hosted();
  const rows = [
    // current, offered, taken (null: ignored)
    [1, 0.2, null], [1, 0.5, 0.5], [1, 1.003, null], [1, 0.998, null], [1, 0.995, 0.995],
    [0.5, 1, 1], [1, '0.5', null], [1, NaN, null], [1, undefined, null]
  ];
  for (const [cur, v, want] of rows) assert.equal(H.takeClip(cur, v), want, `${cur} <- ${v}`);
});

test('fit scale and zoom requests', () => {
  const { H } = hosted();
  for (const [iw, ih, clip, want] of [[450, 280, 1, 0.5], [900, 400, 1, 400 / 560], [1800, 1120, 0.5, 1], [900, 560, 1, 1]]) {
    assert.ok(Math.abs(H.fitScale(iw, ih, clip, 900, 560) - want) < 1e-12, `${iw}x${ih} clip ${clip}`);
  }
  for (const [menu, want] of [['fit', null], ['1.25', 1.25], ['0.75', 0.75], ['0', 1], ['abc', 1], ['1', 1]]) {
    assert.equal(H.zoomOfMenu(menu), want, menu);
  }
});

test('one-knob helper: saved slots are clamped, echoes are not sent back', () => {
  const { H, sent, clock } = hosted();
  clock.t = 10000;
  H.started = true;
  const S = { slot: 'A', slots: { A: { amt: 0.5, preset: 0 }, B: { amt: 0.2, preset: 1 } }, bypass: false };
  let paints = 0;
  const k = H.oneKnob({ S, count: 4, paint: () => paints++ });

  k.onUi(JSON.stringify({ slot: 'B', slots: { A: { amt: 7, preset: 2.6 }, B: { amt: -1, preset: 99 } } }));
  assert.deepEqual(plain(S), { slot: 'B', slots: { A: { amt: 1, preset: 3 }, B: { amt: 0, preset: 3 } }, bypass: false });
  k.onUi('not json');
  k.onUi('3');
  assert.equal(S.slot, 'B');

  k.push();
  assert.deepEqual(plain(sent.map((s) => s.m.id)), ['amount', 'character', 'bypass']);
  k.push();
  assert.equal(sent.length, 3, 'unchanged values are not sent again');

  k.onState({ p: { amount: 0.75, character: 1.4, bypass: true } });
  assert.deepEqual(plain(S.slots.B), { amt: 0, preset: 3 }, 'just pushed: the echo is ignored');
  assert.equal(paints, 0);
  clock.t += 300;
  k.onState({ p: { amount: 0.75, character: 1.4, bypass: true } });
  assert.deepEqual(plain(S.slots.B), { amt: 0.75, preset: 1 });
  assert.equal(S.bypass, true);
  assert.equal(paints, 1);
  k.push();
  assert.equal(sent.length, 3, 'the plug-in\'s own values are not echoed');

  k.onState({ p: { amount: 'x', character: NaN } });
  assert.equal(paints, 1, 'nothing changed, nothing painted');
});

// attach() against a minimal document: enough for its styles, scaling and listeners.
function attached(opts = {}, size = { w: 900, h: 560 }) {
  const sent = [];
  const state = [];
  const winListeners = {};
  const el = () => ({ style: {}, classList: { add() {} }, setAttribute() {}, appendChild() {} });
  const app = { style: { removeProperty() {} }, setAttribute() {} };
  const menu = { value: '1' };
  const win = load('Shared/web/orvel-host.js', {
    innerWidth: size.w, innerHeight: size.h,
    __JUCE__: { backend: {
      emitEvent: (id, m) => sent.push(JSON.parse(JSON.stringify(m))),
      addEventListener: (id, fn) => { if (id === 'orvelState') state.push(fn); }
    } },
    addEventListener: (id, fn) => (winListeners[id] = winListeners[id] || []).push(fn),
    getComputedStyle: () => ({ zoom: '1', getPropertyValue() { return ''; } }),
    document: {
      createElement: el, head: el(), body: el(), documentElement: {},
      querySelectorAll: () => [], getElementById: (id) => (id === 'winSize' ? menu : null)
    }
  });
  win.OrvelHost.attach({ app, width: 900, height: 560, ...opts });
  return {
    H: win.OrvelHost, win, app, menu, sent,
    state: (d) => state.forEach((fn) => fn(d)),
    fire: (id) => (winListeners[id] || []).forEach((fn) => fn())
  };
}

test('attach: fits the root by transform and reports the scale as its zoom', () => {
  for (const [w, h, z] of [[450, 280, 0.5], [900, 400, 400 / 560], [1800, 1120, 2]]) {
    const { app, win } = attached({}, { w, h });
    assert.equal(app.style.transform, `scale(${z})`, `${w}x${h}`);
    assert.equal(app.style.transformOrigin, '0 0');
    app.style.zoom = '3';
    assert.equal(app.style.zoom, String(z), 'the zoom property reads the scale and ignores writes');
    assert.equal(win.getComputedStyle(app).zoom, String(z));
    assert.equal(win.getComputedStyle({}).zoom, '1', 'other elements are untouched');
  }
  const tiny = attached({}, { w: 30, h: 20 });
  assert.equal(tiny.app.style.transform, undefined, 'never below 0.05');
});

test('attach: "ready" once, zoom requests follow the menu, clip rescales', () => {
  const { sent, menu, fire, state, win, app } = attached();
  assert.deepEqual(sent, [{ t: 'ready' }]);
  fire('orvelwindow');
  fire('orvelwindow');
  menu.value = '1.5'; fire('orvelwindow');
  menu.value = 'fit'; fire('orvelwindow');
  menu.value = 'fit'; fire('orvelwindow');
  menu.value = '1.5'; fire('orvelwindow');
  assert.deepEqual(sent.slice(1), [{ t: 'zoom', v: 1 }, { t: 'zoom', v: 1.5 }, { t: 'zoom', v: 1.5 }],
    '"fit" keeps the window as it is, and the size chosen after it is asked for again');
  state({ clip: 0.5 });
  assert.equal(win.document.body.style.width, '450px');
  assert.equal(app.style.transform, 'scale(0.5)');
});

test('attach: the first state starts the face only after its callbacks, even when they throw', () => {
  const calls = [];
  let h;
  const a = attached({
    onUi: (t) => { calls.push(['ui', t]); throw new Error('face fault'); },
    onState: (d) => { calls.push(['state', d.n]); h.set('reduction', 5); }
  });
  h = a.H;
  a.state('not an object');
  a.state(null);
  assert.equal(h.started, false, 'non-objects are ignored');
  a.state({ n: 1 });
  assert.equal(h.started, true);
  assert.deepEqual(a.sent.filter((m) => m.t === 'set'), [], 'a set from the first onState is dropped');
  a.state({ n: 2, ui: 'saved', sr: 44100 });
  assert.deepEqual(calls, [['state', 1], ['ui', 'saved']], 'a throwing onUi skips onState for that event only');
  assert.equal(h.sr, 44100);
  a.state({ n: 3 });
  assert.deepEqual(a.sent.filter((m) => m.t === 'set'), [{ t: 'set', id: 'reduction', v: 5 }]);
});
