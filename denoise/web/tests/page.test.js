'use strict';
// The Denoise Lite page in real Chromium: hosted (a stand-in bridge injected before the
// page loads) and as an ordinary browser page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { serve, launch, fakeBackend, until, decodeShots } = require('../../../Shared/web/testkit/browser.js');

let browser, server;
test.before(async () => { [browser, server] = await Promise.all([launch(), serve()]); });
test.after(async () => { await browser?.close(); await server?.close(); });

const STATE = { p: { reduction: 12, threshold: 4, bypass: false }, x: {}, peak: 0, rms: 0, clip: 1 };

// Opens the page; returns { page, errors, close }. errors collects uncaught page errors.
async function open({ hosted, width = 900, height = 560, dpr = 1, context } = {}) {
  const ctx = context || await browser.newContext({ viewport: { width, height }, deviceScaleFactor: dpr });
  if (hosted && !context) await ctx.addInitScript(fakeBackend);
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url + 'index.html');
  await until(page, () => window.DenoiseLite && DenoiseLite.face && document.getElementById('lifted'));
  return { page, errors, ctx, close: () => (context ? page.close() : ctx.close()) };
}

const sent = (page, t) => page.evaluate((t) => __fake.events(t), t);
const emit = (page, d) => page.evaluate((d) => __fake.emit('orvelState', d), d);
const valueText = (page, id) => page.locator(`.liteKnob[data-id="${id}"] .liteVal`).textContent();
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function knobCentre(page, id) {
  const b = await page.locator(`.liteKnob[data-id="${id}"] svg`).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
}

async function drag(page, id, dy, steps = 10) {
  const c = await knobCentre(page, id);
  await page.mouse.move(c.x, c.y);
  await page.mouse.down();
  await page.mouse.move(c.x, c.y - dy, { steps });
  await page.mouse.up();
}

test('hosted: "ready" once, then nothing but the size request until the plug-in speaks', async () => {
  const { page, errors, close } = await open({ hosted: true });
  try {
    await until(page, () => __fake.events('zoom').length === 1);
    await page.focus('.liteKnob[data-id="reduction"]');
    await page.keyboard.press('ArrowUp');
    await page.locator('#litePower').click();
    await frame(page);
    assert.deepEqual(await sent(page), [{ t: 'ready' }, { t: 'zoom', v: 1 }]);
    assert.equal(await valueText(page, 'reduction'), '12.8 dB', 'the face still moves locally');

    await emit(page, STATE);
    await until(page, () => document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent === '12.0 dB');
    assert.equal(await page.locator('#litePower').textContent(), 'On', 'the plug-in\'s values win');
    await page.focus('.liteKnob[data-id="reduction"]');
    await page.keyboard.press('ArrowDown');
    assert.deepEqual((await sent(page, 'set')).map((m) => [m.id, Math.round(m.v * 1000) / 1000]), [['reduction', 11.2]]);
    assert.equal((await sent(page, 'ready')).length, 1);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('hosted: a drag sends grab true, rising values and grab false', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await emit(page, STATE);
    await drag(page, 'reduction', 90);
    const ev = (await sent(page)).filter((m) => m.t === 'grab' || m.t === 'set');
    assert.deepEqual(ev[0], { t: 'grab', id: 'reduction', v: true });
    assert.deepEqual(ev[ev.length - 1], { t: 'grab', id: 'reduction', v: false });
    const sets = ev.slice(1, -1);
    assert.ok(sets.length >= 5 && sets.every((m) => m.t === 'set' && m.id === 'reduction'));
    assert.ok(sets.every((m, i) => i === 0 || m.v > sets[i - 1].v), 'values rise');
    assert.ok(Math.abs(sets[sets.length - 1].v - 32) < 1e-9, '90 face pixels from 12 give 32');
    assert.equal(await valueText(page, 'reduction'), '32.0 dB');
    const aria = await page.locator('.liteKnob[data-id="reduction"]').evaluate((k) => [k.getAttribute('role'), k.getAttribute('aria-label'), k.getAttribute('aria-valuetext'), k.tabIndex]);
    assert.deepEqual(aria, ['slider', 'Reduction', '32.0 dB', 0]);

    await drag(page, 'threshold', 400);
    const last = (await sent(page, 'set')).filter((m) => m.id === 'threshold');
    assert.equal(last[last.length - 1].v, 18, 'held at the end');
    assert.equal(last.filter((m) => m.v === 18).length, 1, 'nothing more sent while held there');
    assert.equal(await valueText(page, 'threshold'), '+18.0 dB');
  } finally { await close(); }
});

test('hosted: state moves the knobs unless the user moved them within 250 ms', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await emit(page, { ...STATE, p: { reduction: 20, threshold: -3.5, bypass: false } });
    await until(page, () => document.querySelector('.liteKnob[data-id="threshold"] .liteVal').textContent === '-3.5 dB');
    assert.equal(await valueText(page, 'reduction'), '20.0 dB');

    // The echo is sent and read in the page, timed from the user's move; a machine too busy to send it within
    // 250 ms gets the move made again.
    await page.focus('.liteKnob[data-id="reduction"]');
    let echo;
    for (let attempt = 0; attempt < 5 && !(echo && echo.after < 250); ++attempt) {
      await page.keyboard.press('ArrowUp');
      echo = await page.evaluate(() => {
        const text = () => document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent;
        const setAt = OrvelHost.touched.reduction, moved = text();
        __fake.emit('orvelState', { p: { reduction: 5, threshold: -3.5, bypass: false }, x: {} });
        return { setAt, after: performance.now() - setAt, moved, shown: text() };
      });
    }
    assert.ok(echo.after < 250, `the echo could not be sent within 250 ms of the move (${echo.after} ms)`);
    assert.notEqual(echo.moved, '20.0 dB', 'the arrow key moved the knob');
    assert.equal(echo.shown, echo.moved, 'the echo does not overwrite the user');
    const setAt = echo.setAt;

    // keep streaming the plug-in's value until it wins; it must not win before 250 ms
    const wonAt = await until(page, () => {
      __fake.emit('orvelState', { p: { reduction: 5, threshold: -3.5, bypass: false }, x: {} });
      return document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent === '5.0 dB' && performance.now();
    });
    assert.ok(wonAt - setAt > 250, `plug-in value taken after ${wonAt - setAt} ms`);
  } finally { await close(); }
});

test('hosted: bypass from the plug-in and from the button', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await emit(page, { ...STATE, p: { ...STATE.p, bypass: true } });
    await until(page, () => document.getElementById('litePower').textContent === 'Off');
    assert.equal(await page.locator('#litePower').getAttribute('aria-pressed'), 'false');
    await page.locator('#litePower').click();
    assert.equal(await page.locator('#litePower').textContent(), 'On');
    assert.equal(await page.locator('#litePower').getAttribute('aria-pressed'), 'true');
    assert.deepEqual(await sent(page, 'set'), [{ t: 'set', id: 'bypass', v: false }]);
  } finally { await close(); }
});

test('hosted: the size menu asks for zooms and is remembered per face', async () => {
  const ctx = await browser.newContext({ viewport: { width: 900, height: 560 } });
  await ctx.addInitScript(fakeBackend);
  try {
    let { page } = await open({ hosted: true, context: ctx });
    assert.deepEqual(await page.locator('#winSize option').allTextContents(), ['75 %', '90 %', '100 %', '110 %', '125 %', '150 %', 'Fit']);
    await page.selectOption('#winSize', '1.25');
    await page.selectOption('#winSize', 'fit');
    await page.selectOption('#winSize', '0.75');
    assert.deepEqual((await sent(page, 'zoom')).map((m) => m.v), [1, 1.25, 0.75], '"fit" asks for no size');
    assert.equal(await page.evaluate(() => localStorage.getItem('orvelwin2.orvel-denoise-lite')), '0.75');
    await page.close();

    ({ page } = await open({ hosted: true, context: ctx }));
    assert.equal(await page.locator('#winSize').inputValue(), '0.75');
    assert.deepEqual((await sent(page, 'zoom')).map((m) => m.v), [0.75], 'reopens at the remembered size');
    await page.close();
  } finally { await ctx.close(); }
});

test('hosted: the face fills the window by transform and measures drags in face pixels', async () => {
  const { page, close } = await open({ hosted: true, width: 450, height: 280 });
  try {
    const r = await page.evaluate(() => {
      const app = document.getElementById('app');
      return { t: app.style.transform, z: getComputedStyle(app).zoom, sz: app.style.zoom, w: app.getBoundingClientRect().width, x: app.getBoundingClientRect().x,
        hidden: getComputedStyle(document.getElementById('previewBox')).display, status: getComputedStyle(document.getElementById('liteStatus')).display };
    });
    assert.deepEqual(r, { t: 'scale(0.5)', z: '0.5', sz: '0.5', w: 450, x: 0, hidden: 'none', status: 'none' });
    await emit(page, STATE);
    await drag(page, 'reduction', 45, 5);
    assert.equal(await valueText(page, 'reduction'), '32.0 dB', '45 screen pixels at half size are 90 face pixels');

    await emit(page, { ...STATE, clip: 0.5 });
    assert.equal(await page.evaluate(() => document.body.style.width), '225px');
    assert.equal(await page.evaluate(() => document.getElementById('app').style.transform), 'scale(0.25)');
  } finally { await close(); }
});

test('hosted: malformed state events change nothing and do not stop the stream', async () => {
  const { page, errors, close } = await open({ hosted: true });
  try {
    await emit(page, { ...STATE, p: { reduction: 20, threshold: 2, bypass: false } });
    await until(page, () => document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent === '20.0 dB');
    const before = await page.evaluate(() => JSON.stringify(DenoiseLite.face.live));
    for (const bad of [null, 7, 'text', [], { p: 'x' }, { p: { reduction: 'loud', threshold: NaN, bypass: 'yes' } },
      { p: null, x: 5 }, { x: { sNoise: [1, 2], sGain: [3], reduction: '4', inPk: Infinity, live: false } },
      { clip: 7, sr: 'fast', ui: 5 }]) {
      await emit(page, bad);
    }
    assert.equal(await valueText(page, 'reduction'), '20.0 dB');
    assert.equal(await valueText(page, 'threshold'), '+2.0 dB');
    assert.equal(await page.locator('#litePower').textContent(), 'On');
    assert.equal(await page.evaluate(() => JSON.stringify(DenoiseLite.face.live)), before);
    assert.equal(await page.evaluate(() => [OrvelHost.clip, OrvelHost.sr].join()), '1,0');

    await emit(page, { ...STATE, p: { reduction: 30, threshold: 2, bypass: true }, sr: 48000 });
    await until(page, () => document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent === '30.0 dB');
    assert.equal(await page.locator('#litePower').textContent(), 'Off');
    assert.equal(await page.evaluate(() => OrvelHost.sr), 48000);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

// Mean brightness of the scene's lower valleys, where the fog lies.
const valleyLight = (page) => page.evaluate(() => {
  const c = document.getElementById('scene');
  const d = c.getContext('2d').getImageData(0, Math.round(c.height * 0.6), c.width, Math.round(c.height * 0.3)).data;
  let s = 0;
  for (let i = 0; i < d.length; i += 4) s += d[i] + d[i + 1] + d[i + 2];
  return s / (d.length / 4) / 3;
});

test('hosted: the fog follows the engine and returns to rest 600 ms after the last live state', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await emit(page, STATE);
    // at rest: the morning fog thinned by the at-rest share (0.443 for 12 dB / +4 dB)
    await until(page, () => Math.abs(DenoiseLite.face.dens.rest[40] - 0.443 * DenoiseLite.face.dens.n[40]) < 0.01 &&
      Math.abs(DenoiseLite.face.dens.n[40] - DenoiseLite.bandTarget(DenoiseLite.face.live, 40, false, false, 0.443).n) < 0.01);
    const restLight = await valleyLight(page);

    // a live stream with no noise in the low half and loud noise, mostly lifted, in the high half
    await page.evaluate(() => {
      const sNoise = Array.from({ length: 96 }, (_, b) => (b < 48 ? -150 : -30));
      const sGain = Array.from({ length: 96 }, () => -20);
      window.__stream = setInterval(() => __fake.emit('orvelState', { p: { reduction: 12, threshold: 4, bypass: false },
        x: { reduction: 18, inPk: 0.5, outPk: 0.25, sNoise, sGain, live: true } }), 33);
    });
    await until(page, () => {
      const d = DenoiseLite.face.dens;
      return d.n[10] < 0.01 && d.n[80] > 0.99 && Math.abs(d.rest[80] - 0.1) < 0.01 && d.gone[80] > 0.89;
    });
    await until(page, () => document.getElementById('lifted').textContent === '\u221218.0 dB' &&
      Number(document.querySelector('#mCut .liteMeterBar').dataset.share) === 0.45);
    assert.ok(await valleyLight(page) < restLight - 2, 'no noise on the left: the valleys clear');
    const meters = await page.evaluate(() => ['mIn', 'mOut'].map((id) => Number(document.querySelector('#' + id + ' .liteMeterBar').dataset.share)));
    assert.ok(meters[0] > meters[1] && meters[1] > 0.7, `In ${meters[0]} above Out ${meters[1]}`);

    const lastLive = await page.evaluate(() => { clearInterval(window.__stream); return DenoiseLite.face.live.at; });
    const restAt = await until(page, () => document.getElementById('lifted').textContent === '0.0 dB' && performance.now());
    assert.ok(restAt - lastLive >= 600 && restAt - lastLive < 1000, `back at rest ${restAt - lastLive} ms after the last live state`);
    await until(page, () => DenoiseLite.face.dens.n[10] > 0.3);
  } finally { await close(); }
});

// While live the meters move at every frame, the slower scene at every other one.
test('hosted: a live stream moves the meters at every frame and draws the scene at every other one', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await page.evaluate((p) => {
      let k = 0;
      window.__stream = setInterval(() => __fake.emit('orvelState', { p, x: { reduction: 10 + (k % 7), inPk: 0.2 + 0.1 * (k++ % 5), outPk: 0.1,
        sNoise: new Array(96).fill(-40 - (k % 3)), sGain: new Array(96).fill(-10), live: true } }), 33);
    }, STATE.p);
    await page.waitForTimeout(1000);
    const at = () => page.evaluate(() => DenoiseLite.face.drawn());
    const a = await at();
    await page.waitForTimeout(3000);
    const b = await at();
    const frames = b.count - a.count, scenes = b.scenes - a.scenes;
    assert.ok(frames >= 24, `${frames} frames in 3 s`);
    assert.ok(scenes >= 8 && scenes <= Math.ceil(frames / 2) + 1, `${scenes} scenes in ${frames} frames`);
    await page.evaluate(() => clearInterval(window.__stream));
  } finally { await close(); }
});

// The application's engine reports "live" 30 times a second even in silence; a picture that does not
// change is not drawn again, but for the slow drift of the fog.
test('hosted: a silent live stream draws the scene once a second for the drift, and never under reduced motion', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await page.evaluate((p) => {
      window.__stream = setInterval(() => __fake.emit('orvelState', { p, x: { reduction: 0, inPk: 0, outPk: 0, live: true } }), 33);
    }, STATE.p);
    const draws = async (ms) => {
      const from = await page.evaluate(() => DenoiseLite.face.drawn().count);
      await page.waitForTimeout(ms);
      return (await page.evaluate(() => DenoiseLite.face.drawn().count)) - from;
    };
    await page.waitForTimeout(3000);             // the fog settles
    const drift = await draws(4000);
    assert.ok(drift >= 3 && drift <= 5, `${drift} pictures in 4 s`);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.waitForTimeout(500);
    assert.equal(await draws(3000), 0, 'reduced motion: nothing moves, nothing is drawn');
    await page.evaluate(() => clearInterval(window.__stream));
  } finally { await close(); }
});

test('hosted: "live" false keeps the face playing for at most 600 ms; bypass lays all fog down', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    const x = { reduction: 10, sNoise: new Array(96).fill(-40), sGain: new Array(96).fill(-30), live: true };
    await emit(page, { ...STATE, p: { ...STATE.p, bypass: true }, x });
    const at = await page.evaluate(() => DenoiseLite.face.live.at);
    await page.evaluate((x) => { window.__stream = setInterval(() => __fake.emit('orvelState', { p: { bypass: true }, x: { ...x, live: false } }), 33); }, x);
    await until(page, () => DenoiseLite.face.dens.rest[50] > 0.9 * DenoiseLite.face.dens.n[50] && DenoiseLite.face.dens.gone[50] < 0.1);
    assert.equal(await page.locator('#lifted').textContent(), '0.0 dB', 'bypassed: nothing shown as lifted');
    const veil = await page.evaluate(() => { const c = document.getElementById('scene'); return Array.from(c.getContext('2d').getImageData(2, 2, 1, 1).data); });
    await until(page, () => performance.now() - DenoiseLite.face.live.at > 700);
    assert.equal(await page.evaluate(() => DenoiseLite.face.live.at), at, 'reports with "live" false do not count as live');
    await page.evaluate(() => clearInterval(window.__stream));
    assert.ok(veil[0] < 40 && veil[2] < 60, `dark veil over the sky: ${veil}`);
  } finally { await close(); }
});

test('browser: the page runs on its own with its preview box', async () => {
  const { page, errors, close } = await open({ hosted: false, width: 1400, height: 900 });
  try {
    const r = await page.evaluate(() => ({
      hosted: document.body.classList.contains('hosted'), active: OrvelHost.active,
      box: getComputedStyle(document.getElementById('previewBox')).display,
      status: document.getElementById('liteStatus').textContent,
      name: document.querySelector('.liteName').textContent, seal: document.querySelector('.liteSeal').textContent,
      full: document.querySelector('.liteFull').title, lifted: document.getElementById('lifted').textContent,
      order: [...document.querySelectorAll('#controls > *')].map((e) => e.className),
      canvas: [document.getElementById('scene').width, document.getElementById('scene').height]
    }));
    assert.deepEqual(r, {
      hosted: false, active: false, box: 'flex', status: 'Preview: press Play to hear it',
      name: 'DenoiseAdaptive noise reduction \u00b7 Lite', seal: 'Lite \u00b7 Free',
      full: 'Virela Denoise: learns the noise, keeps the performance; learned profiles, tilt, presets',
      lifted: '0.0 dB', order: ['liteKnob', 'reading', 'liteKnob'], canvas: [860, 302]
    });
    await page.locator('#play').click();
    await page.focus('.liteKnob[data-id="threshold"]');
    await page.keyboard.press('Shift+ArrowDown');
    assert.equal(await valueText(page, 'threshold'), '+3.9 dB');
    await page.locator('.liteKnob[data-id="threshold"]').dblclick();
    assert.equal(await valueText(page, 'threshold'), '+4.0 dB', 'double-click restores the default');
    await page.locator('.liteKnob[data-id="reduction"]').hover();
    await page.mouse.wheel(0, -100);
    await until(page, () => document.querySelector('.liteKnob[data-id="reduction"] .liteVal').textContent === '12.4 dB');

    await page.selectOption('#winSize', '1.5');
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('app')).zoom), '1.5');
    await until(page, () => document.getElementById('scene').width === 1290);
    await frame(page);
    const corner = await page.evaluate(() => { const c = document.getElementById('scene'); return Array.from(c.getContext('2d').getImageData(c.width - 1, 0, 1, 1).data); });
    assert.deepEqual(corner, [24, 34, 48, 255], 'the sky is drawn again at the new size, out to the far corner');
    await drag(page, 'reduction', 270, 12);
    assert.equal(await valueText(page, 'reduction'), '40.0 dB', '270 screen pixels at 150 % sweep the range');
    await frame(page);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('browser: a phone-sized window, 390 px wide, shows the whole face', async () => {
  const { page, errors, close } = await open({ hosted: false, width: 390, height: 844 });
  try {
    const box = await page.locator('#app').boundingBox();
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 390 && box.y + box.height <= 844, JSON.stringify(box));
    assert.ok(box.width > 370, `and as large as fits: ${JSON.stringify(box)}`);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

// The page's scripts are joined from modules by the build; each served script still defines only its one
// global (the preview's worklet sources are functions the page turns into text).
test('the page defines its own globals and no others', async () => {
  const { page, close } = await open({ hosted: false });
  try {
    const ours = await page.evaluate(async () => {
      const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));
      frame.remove();
      return Object.getOwnPropertyNames(window).filter((k) => !blank.has(k));
    });
    assert.deepEqual(ours.sort(), ['DenoiseLite', 'OrvelHost', 'OrvelLite', 'OrvelWindow', 'Virela',
      'virelaDenoiseMath', 'virelaDenoiseWorklet', 'virelaWorkletBase']);
  } finally { await close(); }
});

test('browser: the scene at rest follows the knobs, and the landscape is the same at every size', async () => {
  const { page, close } = await open({ hosted: false, dpr: 2, width: 1000, height: 700 });
  try {
    assert.deepEqual(await page.evaluate(() => [scene.width, scene.height]), [1720, 604]);
    await drag(page, 'reduction', -80, 4);   // 12 dB -> 0 dB: nothing lifted
    assert.equal(await valueText(page, 'reduction'), '0.0 dB');
    await until(page, () => Math.abs(DenoiseLite.face.dens.rest[30] - DenoiseLite.face.dens.n[30]) < 0.005 && DenoiseLite.face.dens.gone[30] < 0.005);
    const lev = await page.evaluate(() => [...document.querySelectorAll('.liteMeterBar')].map((b) => b.getBoundingClientRect().height));
    assert.deepEqual(lev, [0, 0, 0], 'meters empty at rest');
    const same = await page.evaluate(() => JSON.stringify(DenoiseLite.landscape(860, 302)) === JSON.stringify(DenoiseLite.landscape(860, 302)));
    assert.equal(same, true);
  } finally { await close(); }
});

// The dark pixels of a screenshot clip, decoded by the page: their bounding box in the clip.
async function inkBox(page, clip) {
  await decodeShots(page, { ink: await page.screenshot({ clip }) });
  return page.evaluate(() => {
    const c = __shots.ink, d = c.data;
    const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) {
        const i = 4 * (y * c.width + x);
        if (d[i] + d[i + 1] + d[i + 2] >= 180) continue;
        box.left = Math.min(box.left, x); box.right = Math.max(box.right, x + 1);
        box.top = Math.min(box.top, y); box.bottom = Math.max(box.bottom, y + 1);
      }
    }
    return box;
  });
}

test('the maker\'s initials sit in the centre of their medallion', async () => {
  const { page, close } = await open({ hosted: true, dpr: 2 });
  try {
    const m = await page.locator('.liteMark .orvel').boundingBox();
    const inset = 5;   // inside the medallion's dark edge
    const ink = await inkBox(page, { x: m.x + inset, y: m.y + inset, width: m.width - 2 * inset, height: m.height - 2 * inset });
    const size = m.width - 2 * inset;
    assert.ok(ink.right > ink.left, 'the initials are drawn');
    const dx = ((ink.left + ink.right) / 2) / 2 - size / 2, dy = ((ink.top + ink.bottom) / 2) / 2 - size / 2;
    assert.ok(Math.abs(dx) <= 0.75 && Math.abs(dy) <= 0.75, `initials off centre by ${dx}, ${dy} px (ink ${JSON.stringify(ink)})`);
  } finally { await close(); }
});

// A hosted face at the device pixel ratio, its clock stopped at 3 s so that nothing moves between screenshots.
async function stillFace(dpr) {
  const ctx = await browser.newContext({ viewport: { width: 900, height: 560 }, deviceScaleFactor: dpr });
  await ctx.addInitScript(fakeBackend);
  const page = await ctx.newPage();
  await page.clock.install({ time: 0 });
  await page.goto(server.url + 'index.html');
  await page.clock.pauseAt(3000);
  return { page, ctx };
}

// Two screenshots compared in the page: the largest difference of a channel away from and in the corners
// (squares of `corner` device pixels), pixels more than 2 levels apart, pixels of the second darker than
// `shadedBelow` in red, and pixels of the second's first row that differ from their left neighbour.
async function compareShots(page, a, b, corner, shadedBelow) {
  await decodeShots(page, { a, b });
  return page.evaluate(([corner, shadedBelow]) => {
    const p = { w: __shots.a.width, h: __shots.a.height, data: __shots.a.data }, q = { data: __shots.b.data };
    const r = { max: 0, cornerMax: 0, over: 0, shaded: 0, edges: 0, of: p.w * p.h };
    for (let y = 0; y < p.h; y++) {
      for (let x = 0; x < p.w; x++) {
        const i = 4 * (y * p.w + x), P = p.data, Q = q.data;
        const diff = Math.max(Math.abs(P[i] - Q[i]), Math.abs(P[i + 1] - Q[i + 1]), Math.abs(P[i + 2] - Q[i + 2]));
        const inCorner = (x < corner || x >= p.w - corner) && (y < corner || y >= p.h - corner);
        if (inCorner) r.cornerMax = Math.max(r.cornerMax, diff); else r.max = Math.max(r.max, diff);
        if (diff > 2) r.over++;
        if (Q[i] < shadedBelow) r.shaded++;
        if (y === 0 && x > 0 && Q[i] !== Q[i - 4]) r.edges++;
      }
    }
    return r;
  }, [corner, shadedBelow]);
}

// The scene's frame (hairline and soft inner shadow) is painted into the canvas from a bitmap made once;
// it must match what the style sheet draws, but for the anti-aliasing of the rounded corners' very edge.
test('the frame painted into the scene matches the style sheet\'s', async () => {
  for (const dpr of [1, 1.5]) {
    const { page, ctx } = await stillFace(dpr);
    try {
      const box = await page.locator('.liteScene').boundingBox();
      const flat = (painted) => page.evaluate((painted) => {
        const c = document.getElementById('scene'), g = c.getContext('2d'), sceneBox = c.parentNode;
        const frame = getComputedStyle(sceneBox);
        sceneBox.classList.toggle('framePainted', painted);
        g.setTransform(1, 0, 0, 1, 0, 0);
        g.fillStyle = '#5a6b7c';
        g.fillRect(0, 0, c.width, c.height);
        if (painted) {
          const ratio = c.width / sceneBox.clientWidth;
          const C = OrvelLite.chassis;
          const l = C.frameLayer(sceneBox.clientWidth, sceneBox.clientHeight, ratio, parseFloat(frame.borderTopLeftRadius), C.FRAME, sceneBox);
          for (const p of l.pieces) g.drawImage(l.canvas, p[0], p[1], p[2], p[3], p[0], p[1], p[2], p[3]);
        }
      }, painted);
      await flat(false);
      const css = await page.screenshot({ clip: box });
      await flat(true);
      const own = await page.screenshot({ clip: box });
      const d = await compareShots(page, own, css, Math.ceil(12 * dpr) + 1, 0x5a - 8);
      assert.ok(d.shaded > 5000 * dpr * dpr, `the style sheet's shadow is there to compare with (${d.shaded} shaded pixels)`);
      assert.ok(d.max <= 2, `at ${dpr}x, away from the corners: ${JSON.stringify(d)}`);
      assert.ok(d.cornerMax <= 12, `at ${dpr}x, on the corners' curved edge: ${JSON.stringify(d)}`);
    } finally { await ctx.close(); }
  }
});

// The chassis's background (its gradients and the slate lines) is shown from a bitmap painted once per size.
test('the chassis\'s face painted from a bitmap matches the style sheet\'s', async () => {
  for (const dpr of [1, 1.5]) {
    const { page, ctx } = await stillFace(dpr);
    try {
      const bitmap = await page.evaluate(() => document.getElementById('app').style.backgroundImage);
      assert.match(bitmap, /^url\("data:image\/png/, 'the face shows its bitmap');
      const own = await page.screenshot();
      await page.evaluate(() => ['backgroundImage', 'backgroundSize', 'backgroundRepeat'].forEach((k) => { document.getElementById('app').style[k] = ''; }));
      const css = await page.screenshot();
      const d = await compareShots(page, own, css, 0, 0);
      assert.ok(d.edges > 10, `the style sheet's slate lines are there to compare with: ${JSON.stringify(d)}`);
      // the same within 2 levels, but for the odd pixel that rounds one level further at 1.5x
      assert.ok(d.max <= 3 && d.over <= 0.0001 * d.of, `at ${dpr}x: ${JSON.stringify(d)}`);
    } finally { await ctx.close(); }
  }
});
