'use strict';
// The full edition's face in real Chromium: hosted through a stand-in bridge (what it sends the plug-in,
// how it reads the engine's report and posts) and as the browser preview, where the twin learns the noise
// from the bells' own stretch of hiss alone and Listen plays what is removed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { serve, launch, fakeBackend, until, axeFindings, lowContrast, stagePage, FULL } = require('../../../Shared/web/testkit/browser.js');
const { pageOf } = require('../../../Shared/web/testkit/sources.js');

let browser, server;
test.before(async () => { [browser, server] = await Promise.all([launch(), serve([], FULL)]); });
test.after(async () => { await browser?.close(); await server?.close(); });

async function open({ hosted, width = 900, height = 560, query = '' } = {}) {
  const ctx = await browser.newContext({ viewport: { width, height } });
  if (hosted) await ctx.addInitScript(fakeBackend);
  const page = await ctx.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  await page.goto(server.url + 'index.html' + query);
  await until(page, () => window.DenoiseFull && DenoiseFull.face && document.fonts.status === 'loaded');
  return { page, problems, close: () => ctx.close() };
}

const GROUPS = { gAmount: ['reduction', 'threshold'], gWhen: ['smoothing', 'release', 'mode'], gShape: ['tilt', 'quality'], gOut: ['mix', 'out'] };

// A state event as the plug-in sends it (values of the ten settings, the engine's report).
const state = (x = {}, p = {}) => ({ p: Object.assign({ reduction: 12, threshold: 4, smoothing: 50, release: 120, tilt: 0, mix: 100,
  out: 0, mode: 0, quality: 1, bypass: false }, p), x: Object.assign({ reduction: 0, learning: false, learnT: 0, prof: false, auto: true, size: 2048 }, x) });

const msgs = (page) => page.evaluate(() => __fake.events('msg').map((m) => m.v));
const stateText = (page) => page.locator('#learnState').textContent();

test('the program\'s table holds every file the page asks for, and each one is found', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'full-page-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  stagePage(dir, FULL);
  const served = pageOf(FULL).servedNames();
  const index = fs.readFileSync(path.join(dir, 'index.html'), 'utf8');
  const asked = [...index.matchAll(/(?:src|href)="([^":]+)"/g)].map((m) => m[1]);
  const css = served.filter((n) => n.endsWith('.css')).map((n) => fs.readFileSync(path.join(dir, n), 'utf8')).join('\n');
  asked.push(...[...css.matchAll(/url\("([^":]+)"\)/g)].map((m) => m[1]));
  assert.deepEqual(asked.filter((name) => !served.includes(name)), [], 'asked for but not served');
  assert.deepEqual(served.filter((name) => name !== 'index.html' && !asked.includes(name)), [], 'served but never asked for');
});

test('the page loads without a console error or warning, hosted and in the browser, with every control in its group', async () => {
  for (const hosted of [false, true]) {
    const { page, problems, close } = await open({ hosted });
    try {
      const groups = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.dfGroup')].map((g) =>
        [g.id, [...g.querySelectorAll('[data-id]')].map((c) => c.dataset.id)])));
      assert.deepEqual(groups, GROUPS);
      const names = await page.evaluate(() => [document.title, document.querySelector('.liteSeal').textContent,
        document.getElementById('previewBox').offsetParent !== null]);
      assert.deepEqual(names, ['Virela Denoise \u2014 Orvel Audios', 'Full edition', !hosted]);
      await page.waitForTimeout(300);
      assert.deepEqual(problems, [], hosted ? 'hosted' : 'browser');
    } finally { await close(); }
  }
});

test('hosted, every control sends its setting, and the face follows the plug-in\'s values', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await page.evaluate((s) => __fake.emit('orvelState', s), state());
    await page.waitForTimeout(300);   // the face's own values are not held back any more
    for (const id of ['reduction', 'threshold', 'smoothing', 'release', 'tilt', 'mix', 'out']) {
      await page.focus(`.liteKnob[data-id="${id}"]`);
      await page.keyboard.press('ArrowUp');
    }
    await page.selectOption('[data-id="mode"] select', '1');
    await page.selectOption('[data-id="quality"] select', '2');
    await page.click('#litePower');
    const sent = await page.evaluate(() => __fake.events('set').map((m) => m.id + '=' + (typeof m.v === 'number' ? Number(m.v.toFixed(9)) : m.v)));
    assert.deepEqual(sent, ['reduction=12.8', 'threshold=4.6', 'smoothing=52', 'release=130', 'tilt=4', 'mix=100', 'out=0.96',
      'mode=1', 'quality=2', 'bypass=true'].filter((s) => s !== 'mix=100'), 'mix at its top does not move up');
    // The plug-in's values drive the controls once the face has left them alone for 250 ms.
    await page.waitForTimeout(300);
    await page.evaluate((s) => __fake.emit('orvelState', s), state({}, { release: 333, mode: 1, quality: 0, out: -7.5 }));
    const shown = await page.evaluate(() => [document.querySelector('[data-id="release"] .liteVal').textContent,
      document.querySelector('[data-id="out"] .liteVal').textContent, DenoiseFull.face.kit.v.mode, DenoiseFull.face.kit.v.quality]);
    assert.deepEqual(shown, ['333 ms', '-7.5 dB', 1, 0]);
  } finally { await close(); }
});

test('hosted, Learn, Finish, the outcomes in words, Clear and Listen go to the engine as messages', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await page.evaluate((s) => __fake.emit('orvelState', s), state());
    assert.deepEqual(await msgs(page), [{ type: 'set', k: 'listen', v: false }, { type: 'wantProfile' }],
      'a face that opens turns listening off and asks for the engine\'s profile');
    await page.click('#learn');
    assert.equal(await page.locator('#learn').getAttribute('aria-pressed'), 'true');
    for (const [heard, want] of [[0.3, /0\.3 s heard$/], [0.55, /0\.6 s heard · enough, press Finish$/]]) {
      await page.evaluate((s) => __fake.emit('orvelState', s), state({ learning: true, learnT: heard }));
      assert.match(await stateText(page), want);
    }
    await page.click('#learn');
    assert.equal(await page.locator('#learn').textContent(), 'Learn');
    const outcomes = [
      [{ type: 'profile', empty: true }, 'Nothing heard: play the noise alone while learning'],
      [{ type: 'profile', empty: true, short: true, seconds: 0.32, need: 0.5 }, 'Too short: 0.3 s heard, 0.5 s needed']
    ];
    for (const [post, words] of outcomes) {
      await page.evaluate((s) => __fake.emit('orvelState', s), state({ post: [post] }));
      assert.equal(await stateText(page), words);
      assert.equal(await page.locator('#learnSay').textContent(), words, 'and a screen reader hears it');
    }
    const db = Array.from({ length: 2049 }, (_, i) => -70 - 10 * Math.log10(1 + i / 30));
    await page.evaluate((s) => __fake.emit('orvelState', s), state({ prof: true, auto: false, post: [{ type: 'profile', fs: 48000, db, seconds: 1.24 }] }));
    assert.equal(await stateText(page), 'Learned from 1.2 s of noise \u00b7 in use');
    assert.equal(await page.locator('#clear').isEnabled(), true);
    await page.selectOption('[data-id="mode"] select', '1');
    assert.equal(await stateText(page), 'Learned from 1.2 s of noise \u00b7 not in use: Noise is Adaptive');

    await page.click('#listen');
    await page.click('#listen');
    await page.click('#clear');
    const after = (await msgs(page)).slice(2);
    assert.deepEqual(after, [{ type: 'set', k: 'learn', v: true }, { type: 'set', k: 'learn', v: false },
      { type: 'set', k: 'listen', v: true }, { type: 'set', k: 'listen', v: false }, { type: 'profile', clear: true }]);
    assert.equal(await page.locator('#clear').isEnabled(), false, 'nothing left to clear');
  } finally { await close(); }
});

test('hosted, a profile the engine holds and the face does not (a project loaded) is asked for and drawn', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    const chartLit = () => page.evaluate(() => {
      const c = document.getElementById('chart'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let bronze = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 120 && d[i] > 200 && d[i] - d[i + 2] > 40) bronze++;
      return bronze;
    });
    await page.evaluate((s) => __fake.emit('orvelState', s), state());
    await page.waitForTimeout(1100);
    // 0.7 s of reports from an engine that holds a profile: the face asks once they have disagreed 0.5 s.
    await page.evaluate((s) => new Promise((done) => {
      let k = 0;
      const timer = setInterval(() => { __fake.emit('orvelState', s); if (++k === 15) { clearInterval(timer); done(); } }, 50);
    }), state({ prof: true, auto: false }));
    const asked = (await msgs(page)).filter((m) => m.type === 'wantProfile').length;
    assert.equal(asked, 2, 'once at the start, once more when the engine said it holds a profile');
    assert.equal(await chartLit(), 0, 'no contour before the profile arrives');
    const db = Array.from({ length: 2049 }, (_, i) => -60 - 12 * Math.log10(1 + i / 20));
    await page.evaluate((s) => __fake.emit('orvelState', s), state({ prof: true, auto: false, post: [{ type: 'profile', fs: 44100, db, quiet: true }] }));
    await until(page, () => DenoiseFull.face.learn.profile !== null);
    assert.equal(await stateText(page), 'Profile held \u00b7 in use');
    await page.waitForTimeout(200);
    assert.ok(await chartLit() > 200, 'the learned contour is drawn in bronze');
    await page.evaluate((s) => __fake.emit('orvelState', Object.assign(s, { ui: '' })), state({ prof: true, auto: false }));
    assert.equal((await msgs(page)).filter((m) => m.type === 'wantProfile').length, 3, 'and again at once after a state load');
  } finally { await close(); }
});

test('in the browser, Learn over the bells\' hiss alone gives a profile the face shows; Listen plays what is removed and back', async () => {
  const { page, problems, close } = await open({ hosted: false, query: '?rate=48000' });
  try {
    await page.evaluate(() => {
      window.__posted = [];
      const face = DenoiseFull.face;
      const wrap = () => { const p = face.preview(); const post = p.post; p.post = (m) => { __posted.push(JSON.parse(JSON.stringify(m))); post(m); }; };
      wrap();
    });
    await page.selectOption('#source', 'bells');
    await page.click('#play');
    await until(page, () => DenoiseFull.face.preview().playing && DenoiseFull.face.live.got);
    await page.click('#learn');
    await until(page, () => DenoiseFull.face.learn.heard >= 0.5, undefined, 5000);
    assert.match(await stateText(page), /enough, press Finish$/);
    await page.click('#learn');
    const profile = await until(page, () => DenoiseFull.face.learn.profile && [DenoiseFull.face.learn.profile.fs,
      DenoiseFull.face.learn.profile.db.length, DenoiseFull.face.learn.profile.seconds], undefined, 5000);
    assert.equal(profile[0], 48000);
    assert.equal(profile[1], 2049);
    assert.ok(profile[2] >= 0.49, `learned from ${profile[2]} s of hiss`);
    assert.match(await stateText(page), /^Learned from \d\.\d s of noise · in use$/);
    // Read through a copy: repeated reads of the chart's own context would make the browser warn, and the
    // page is held to no console messages.
    await until(page, () => {
      const chart = document.getElementById('chart'), copy = document.createElement('canvas');
      copy.width = chart.width; copy.height = chart.height;
      const g = copy.getContext('2d', { willReadFrequently: true });
      g.drawImage(chart, 0, 0);
      return DenoiseFull.face.live.got && g.getImageData(0, 0, 1700, 200).data.some((v, i) => i % 4 === 0 && v > 230);
    });

    await page.click('#listen');
    await until(page, () => document.getElementById('listenBadge').classList.contains('on'));
    await page.click('#listen');
    const states = await page.evaluate(() => __posted.filter((m) => m.type === 'state').map((m) => [m.state.learn, m.state.listen]));
    const changes = states.filter((s, i) => i === 0 || s.join() !== states[i - 1].join());
    assert.deepEqual(changes.slice(-4), [[true, false], [false, false], [false, true], [false, false]]);
    assert.equal(await page.locator('#listenBadge').evaluate((e) => e.classList.contains('on')), false);

    await page.click('#clear');
    const last = await page.evaluate(() => __posted[__posted.length - 1]);
    assert.deepEqual(last, { type: 'profile', clear: true });
    await until(page, () => DenoiseFull.face.live.got && DenoiseFull.face.live.at > 0);
    assert.deepEqual(problems, []);
  } finally { await close(); }
});

test('in the browser, every control reaches the twin\'s settings', async () => {
  const { page, close } = await open({ hosted: false });
  try {
    await page.click('#learn');
    await page.click('#learn');
    assert.equal(await stateText(page), 'Nothing heard: play the noise alone while learning', 'before any sound played');
    await page.click('#play');
    await until(page, () => DenoiseFull.face.preview().playing);
    await page.evaluate(() => {
      window.__states = [];
      const p = DenoiseFull.face.preview(), post = p.post;
      p.post = (m) => { if (m.type === 'state') __states.push(m.state); post(m); };
    });
    const moves = [['reduction', 12.8], ['threshold', 4.6], ['smoothing', 52], ['release', 130], ['tilt', 4], ['out', 0.96]];
    for (const [id] of moves) {
      await page.focus(`.liteKnob[data-id="${id}"]`);
      await page.keyboard.press('ArrowUp');
    }
    await page.focus('.liteKnob[data-id="mix"]');
    await page.keyboard.press('ArrowDown');
    await page.selectOption('[data-id="mode"] select', '1');
    await page.selectOption('[data-id="quality"] select', '0');
    await page.click('#litePower');
    const last = await page.evaluate(() => __states[__states.length - 1]);
    for (const [id, v] of moves) assert.ok(Math.abs(last[id] - v) < 1e-9, `${id}: ${last[id]}`);
    assert.deepEqual([last.mix, last.mode, last.quality, last.bypass, last.learn, last.listen], [98, 'adaptive', 'fast', true, false, false]);
  } finally { await close(); }
});

test('keyboard: Tab reaches Learn, Listen and every control in the plate; Space learns and finishes', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    await page.evaluate((s) => __fake.emit('orvelState', s), state());
    const seen = [];
    for (let i = 0; i < 20; i++) {
      await page.keyboard.press('Tab');
      seen.push(await page.evaluate(() => {
        const e = document.activeElement;
        return e.id || (e.closest('[data-id]') && e.closest('[data-id]').dataset.id) || e.tagName;
      }));
    }
    for (const want of ['learn', 'listen', 'reduction', 'threshold', 'smoothing', 'release', 'mode', 'tilt', 'quality', 'mix', 'out', 'litePower', 'winSize']) {
      assert.ok(seen.includes(want), `${want} in the tab order: ${seen.join(' ')}`);
    }
    assert.ok(seen.indexOf('learn') < seen.indexOf('listen') && seen.indexOf('listen') < seen.indexOf('reduction'), seen.join(' '));
    await page.focus('#learn');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#learn').getAttribute('aria-pressed'), 'true');
    await page.keyboard.press('Space');
    assert.deepEqual((await msgs(page)).slice(-2), [{ type: 'set', k: 'learn', v: true }, { type: 'set', k: 'learn', v: false }]);
  } finally { await close(); }
});

test('axe-core finds nothing of moderate impact or above, hosted and in the browser', async () => {
  for (const hosted of [true, false]) {
    const { page, close } = await open({ hosted });
    try {
      const found = await axeFindings(page);
      assert.deepEqual(found, [], hosted ? 'hosted' : 'browser');
    } finally { await close(); }
  }
});

test('small text stands out from its real background by 4.5:1 or more', async () => {
  const { page, close } = await open({ hosted: false });
  try {
    assert.deepEqual(await lowContrast(page, ['.liteName span', '.liteMeterLbl', '#liteStatus', '#learnState', '.dfGroupT',
      '.liteLbl', '.dfReading .cap', '.dfLegend .key span', '.litePreview .mon span', '.liteFoot .liteFull']), []);
  } finally { await close(); }
});

test('sizes 75 to 150 % and fit scale the face as a whole, and the scene\'s bitmaps follow', async () => {
  const { page, close } = await open({ hosted: false, width: 1500, height: 900 });
  try {
    for (const size of ['0.75', '1.5']) {
      await page.selectOption('#winSize', size);
      await page.waitForTimeout(150);
      const r = await page.evaluate(() => [getComputedStyle(document.getElementById('app')).zoom,
        document.getElementById('chart').width / document.getElementById('chart').clientWidth]);
      assert.deepEqual(r, [size, Number(size)], `at ${size}`);
    }
  } finally { await close(); }
  const hosted = await open({ hosted: true, width: 450, height: 280 });
  try {
    const box = await hosted.page.locator('#app').boundingBox();
    assert.deepEqual([Math.round(box.width), Math.round(box.height)], [450, 280], 'the plug-in\'s window fits the face');
  } finally { await hosted.close(); }
});
