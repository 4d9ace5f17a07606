'use strict';
// The page under input of any shape and value: state events into the hosted face (real Chromium) and
// messages into the preview's worklet frame (its module as the face builds it). No exception escapes,
// and nothing that is not a finite number reaches a knob, a meter, the scene's canvas or the bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const fc = require('fast-check');
const { serve, launch, fakeBackend, until } = require('../../../Shared/web/testkit/browser.js');
const { page: previewPage } = require('../twin/twin.js');
const { workletNode } = require('../../../Shared/web/testkit/worklet.js');

const SEED = 20261216;   // fixed, so that a failure shows again; fast-check prints the shrunk case

// Numbers a damaged or hostile sender could put anywhere, beside every other kind of value.
const number = fc.oneof(fc.double(), fc.integer(),
  fc.constantFrom(NaN, Infinity, -Infinity, -0, 1e308, -1e308, 5e-324, 2 ** 53 + 1));
const value = fc.oneof(number, fc.boolean(), fc.string({ maxLength: 12 }), fc.constant(null), fc.constant(undefined),
  fc.array(number, { maxLength: 4 }), fc.dictionary(fc.string({ maxLength: 4 }), number, { maxKeys: 3 }));
const bands = fc.oneof(value, fc.array(value, { minLength: 96, maxLength: 96 }), fc.array(number, { minLength: 96, maxLength: 96 }),
  fc.array(number, { minLength: 0, maxLength: 200 }));
const partial = (fields) => fc.record(fields, { requiredKeys: [] });

const report = partial({ reduction: value, inPk: value, outPk: value, live: value, sNoise: bands, sGain: bands,
  prof: value, auto: value, learning: value, size: value, latency: value, post: value });
const stateEvent = fc.oneof(
  { weight: 6, arbitrary: partial({ p: fc.oneof(partial({ reduction: value, threshold: value, bypass: value }), value),
    x: fc.oneof(report, value), peak: value, rms: value, clip: value, sr: value, bpm: value, playing: value,
    ui: fc.oneof(fc.string(), fc.json(), value) }) },
  { weight: 1, arbitrary: fc.jsonValue() },
  { weight: 1, arbitrary: value });

// ---- the hosted face in Chromium ----

// Init script: records every non-finite number or "NaN"/"Infinity" text the page hands to the canvas,
// the DOM (attributes, styles, text) or the bridge, and every uncaught error.
function watch() {
  const bad = [];
  window.__watch = bad;
  const nonFinite = (v, depth = 0) => {
    if (typeof v === 'number') return !Number.isFinite(v);
    if (typeof v === 'string') return /NaN|Infinity/.test(v);
    if (v === null || typeof v !== 'object' || depth > 6 || v instanceof Node) return false;
    return Object.values(v).some((x) => nonFinite(x, depth + 1));
  };
  const show = (args) => args.map((a) => (typeof a === 'object' ? Object.prototype.toString.call(a) : String(a))).join(', ');
  function wrap(proto, where, skip = () => false) {
    for (const name of Object.getOwnPropertyNames(proto)) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (name === 'constructor' || skip(name) || !d.configurable) continue;
      if (typeof d.value === 'function') {
        const f = d.value;
        proto[name] = function (...args) {
          if (args.some((a) => nonFinite(a))) bad.push(`${where}.${name}(${show(args)})`);
          return f.apply(this, args);
        };
      } else if (d.set) {
        const set = d.set;
        Object.defineProperty(proto, name, { ...d, set(v) {
          if (nonFinite(v)) bad.push(`${where}.${name} = ${show([v])}`);
          set.call(this, v);
        } });
      }
    }
  }
  wrap(CanvasRenderingContext2D.prototype, 'canvas', (n) => n === 'fillText' || n === 'font');
  wrap(CanvasGradient.prototype, 'gradient');
  wrap(CSSStyleDeclaration.prototype, 'style');
  for (const [proto, name] of [[Element.prototype, 'setAttribute'], [Node.prototype, 'textContent']]) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (d.value) proto[name] = function (...args) { if (nonFinite(args[1])) bad.push(`${name}(${show(args)})`); return d.value.apply(this, args); };
    else Object.defineProperty(proto, name, { ...d, set(v) { if (nonFinite(v)) bad.push(`${name} = ${show([v])}`); d.set.call(this, v); } });
  }
  const backend = window.__JUCE__.backend, emit = backend.emitEvent;
  backend.emitEvent = function (id, payload) {
    if (nonFinite(payload)) bad.push(`bridge ${id} ${show([payload])}`);
    return emit.call(this, id, payload);
  };
  window.addEventListener('error', (e) => bad.push(`error ${e.message}`));
}

test('hosted face: state events of any shape and value', async () => {
  const [browser, server] = await Promise.all([launch(), serve()]);
  try {
    const ctx = await browser.newContext({ viewport: { width: 900, height: 560 } });
    await ctx.addInitScript(fakeBackend);
    await ctx.addInitScript(watch);
    const page = await ctx.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(server.url + 'index.html');
    await until(page, () => window.DenoiseLite && DenoiseLite.face && document.getElementById('lifted'));

    // A few events, then two animation frames, so that the knobs, the meters and the scene draw them;
    // then the user turns a knob and presses the button, which sends values over the bridge.
    const drive = (events) => page.evaluate(async (events) => {
      for (const e of events) __fake.emit('orvelState', e);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const knob = document.querySelector('.liteKnob[data-id="reduction"]');
      knob.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
      await new Promise((r) => requestAnimationFrame(r));
      return __watch.splice(0);
    }, events);

    await fc.assert(fc.asyncProperty(fc.array(stateEvent, { minLength: 1, maxLength: 4 }), async (events) => {
      const bad = await drive(events);
      const found = bad.concat(errors.splice(0));
      assert.deepEqual(found, [], found.join('\n'));
    }), { seed: SEED, numRuns: 150, endOnFailure: true });   // one page for all runs: a failure may need the runs before it
  } finally {
    await browser.close();
    await server.close();
  }
});

// ---- the preview's worklet frame ----

const previewMessage = fc.oneof(
  { weight: 3, arbitrary: fc.record({ type: fc.constant('state'), state: fc.oneof(value, partial({
    reduction: value, threshold: value, bypass: value, mix: value, out: value, mode: value, quality: value,
    smoothing: value, release: value, tilt: value, learn: value, listen: value })) }, { requiredKeys: ['type'] }) },
  { weight: 2, arbitrary: fc.record({ type: fc.constant('host'), bpm: value, playing: value, ppq: value, sr: value }, { requiredKeys: ['type'] }) },
  { weight: 2, arbitrary: fc.record({ type: fc.constant('profile'), fs: fc.oneof(number, fc.constantFrom(48000, 8000, 768000)),
    db: fc.oneof(value, fc.array(number, { minLength: 2049, maxLength: 2049 })), clear: value }, { requiredKeys: ['type'] }) },
  { weight: 1, arbitrary: fc.anything() });

function sound(n) {
  const out = new Float32Array(n);
  let s = 5;
  for (let i = 0; i < n; i++) { s = (s * 16807) % 2147483647; out[i] = 0.05 * (s / 1073741823.5 - 1) + 0.2 * Math.sin(i / 7); }
  return out;
}

function nonFiniteIn(v, depth = 0) {
  if (typeof v === 'number') return !Number.isFinite(v);
  if (v === null || typeof v !== 'object' || depth > 6) return false;
  return Object.values(v).some((x) => nonFiniteIn(x, depth + 1));
}

test('preview frame: messages of any shape and value', () => {
  const face = previewPage();
  const input = sound(512);
  const settings = Object.assign({}, face.DenoiseLite.FIXED, { reduction: 12, threshold: 4, bypass: false });
  // One processor for all runs, as one lives for a whole preview: a failure may need the runs before it.
  const node = workletNode(face.DenoiseLite.workletCode(), 'virela-denoise', 48000);
  node.send({ type: 'state', state: settings });
  fc.assert(fc.property(fc.array(previewMessage, { minLength: 1, maxLength: 5 }), (messages) => {
    for (const m of messages) {
      node.send(m);
      const [left, right] = node.render(input);
      assert.ok(left.every(Number.isFinite) && right.every(Number.isFinite), 'the output stays finite');
    }
    for (const m of node.messages()) {
      assert.notEqual(m.type, 'fault', `no exception inside: ${m.message}`);
      assert.ok(!nonFiniteIn(m), `only finite numbers go to the page: ${JSON.stringify(m)}`);
    }
  }), { seed: SEED, numRuns: 300, endOnFailure: true });
});
