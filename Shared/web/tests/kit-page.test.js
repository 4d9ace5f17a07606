'use strict';
// The Lite kit's controls on a fixture face in real Chromium, hosted through a stand-in bridge.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { serve, launch, fakeBackend, until } = require('../testkit/browser.js');

let browser, server, ctx, page;
test.before(async () => {
  [browser, server] = await Promise.all([launch(), serve([path.join(__dirname, 'fixtures')])]);
  ctx = await browser.newContext({ viewport: { width: 900, height: 560 } });
  await ctx.addInitScript(fakeBackend);
  page = await ctx.newPage();
  await page.goto(server.url + 'kit.html');
  await page.evaluate(() => __fake.emit('orvelState', { p: { freq: 20, tilt: 0, hq: false, mode: 1, bypass: false } }));
});
test.after(async () => { await browser?.close(); await server?.close(); });

const sets = () => page.evaluate(() => __fake.events('set').map((m) => [m.id, m.v]));
const arc = (id) => page.locator(`.liteKnob[data-id="${id}"] .kArc`).getAttribute('d');

test('header, footer and knob drawing at the ends and the centre', async () => {
  const r = await page.evaluate(() => ({
    name: document.querySelector('.liteName').innerHTML, seal: document.querySelector('.liteSeal').textContent,
    full: document.querySelector('.liteFull').getAttribute('title'), status: document.getElementById('liteStatus').textContent,
    freq: document.querySelector('.liteKnob[data-id="freq"] .liteVal').textContent
  }));
  assert.deepEqual(r, { name: '<h1>Fixture</h1><span>Lite</span>', seal: 'Lite \u00b7 Free', full: 'Say "hi"',
    status: 'Preview: a sound to hear it with, in the browser', freq: '20 Hz' });
  assert.equal(await arc('freq'), null, 'minimum: no value arc');
  assert.equal(await arc('tilt'), null, 'bipolar centre: no value arc');
});

test('knob keys on log and stepped bipolar knobs; pointer rotates with the value', async () => {
  await page.focus('.liteKnob[data-id="freq"]');
  for (let i = 0; i < 25; i++) await page.keyboard.press('ArrowUp');
  const v = await page.evaluate(() => kit.v.freq);
  assert.ok(Math.abs(v - 20 * Math.pow(1000, 0.5)) < 1e-6, `half way on a log knob: ${v}`);
  assert.match(await arc('freq'), /^M-21\.13 21\.29A30 30 0 0 1 0 -30$/);
  assert.equal(await page.locator('.liteKnob[data-id="freq"] .kPtr').getAttribute('transform'), 'rotate(0.00)');

  await page.focus('.liteKnob[data-id="tilt"]');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => kit.v.tilt), -0.5, 'a key moves a coarse-stepped knob by one step');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => kit.v.tilt), -0.5);
  assert.match(await arc('tilt'), / 0 1 0 -30$/, 'a bipolar arc ends at the top');
});

test('Page Up/Down move a knob a tenth of its travel, Home and End to its ends; the page does not scroll', async () => {
  await page.evaluate(() => {
    window.__kept = [];
    window.addEventListener('keydown', (e) => window.__kept.push(e.defaultPrevented));
  });
  await page.focus('.liteKnob[data-id="freq"]');
  const steps = [['Home', 20], ['PageUp', 20 * Math.pow(1000, 0.1)], ['PageUp', 20 * Math.pow(1000, 0.2)],
    ['PageDown', 20 * Math.pow(1000, 0.1)], ['End', 20000], ['PageUp', 20000], ['Home', 20]];
  for (const [key, want] of steps) {
    await page.keyboard.press(key);
    const v = await page.evaluate(() => kit.v.freq);
    assert.ok(Math.abs(v - want) < 1e-6 * want, `${key}: ${v} vs ${want}`);
  }
  assert.deepEqual(await page.evaluate(() => window.__kept), steps.map(() => true), 'each key\'s own action is suppressed');
});

test('switch sends a boolean, drop-down an index, power button the bypass', async () => {
  await page.evaluate(() => { __fake.sent.length = 0; changes.length = 0; });
  const hq = page.locator('.liteSwitch button');
  assert.equal(await hq.textContent(), 'HQ');
  await hq.click();
  assert.equal(await hq.getAttribute('aria-pressed'), 'true');
  await page.selectOption('.liteSwitch select', '2');
  await page.locator('#litePower').click();
  assert.deepEqual(await sets(), [['hq', true], ['mode', 2], ['bypass', true]]);
  assert.deepEqual(await page.evaluate(() => changes), [['hq', 1], ['mode', 2], ['bypass', 1]]);

  await page.focus('.liteSwitch select');
  await until(page, () => ['hq', 'mode', 'bypass'].every((id) => OrvelHost.fresh(id)));
  assert.equal(await page.evaluate(() => {
    __fake.emit('orvelState', { p: { freq: 20, tilt: 0, hq: false, mode: 0, bypass: false } });
    return kit.waiting();
  }), false, 'the plug-in is talking');
  assert.equal(await page.evaluate(() => kit.v.mode), 0, 'the plug-in\'s choice is taken');
  assert.equal(await page.locator('.liteSwitch select').inputValue(), '2', 'not shown while the drop-down has focus');
  await page.focus('.liteKnob[data-id="freq"]');
  await page.evaluate(() => kit.set('tilt', 1));
  assert.equal(await page.locator('.liteSwitch select').inputValue(), '0', 'shown at the next repaint');
  assert.equal(await hq.getAttribute('aria-pressed'), 'false');
  assert.equal(await page.locator('#litePower').textContent(), 'On');
  await until(page, () => kit.waiting());
});

test('plug-in values beyond a knob\'s range are held at its ends', async () => {
  await until(page, () => OrvelHost.fresh('freq') && OrvelHost.fresh('tilt'));
  const r = await page.evaluate(() => {
    __fake.emit('orvelState', { p: { freq: 1e300, tilt: -1e300 } });
    return { got: [kit.v.freq, kit.v.tilt], ends: [kit.specs.freq.max, kit.specs.tilt.min] };
  });
  assert.deepEqual(r.got, r.ends);
});

test('a sideways wheel or swipe leaves a knob alone; a vertical one moves it', async () => {
  await page.evaluate(() => { kit.set('freq', 600); __fake.sent.length = 0; });
  const box = await page.locator('.liteKnob[data-id="freq"] svg').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const before = await page.evaluate(() => kit.v.freq);
  for (const dx of [120, -120, 3]) await page.mouse.wheel(dx, 0);
  await page.mouse.wheel(0, -100);
  await until(page, () => __fake.events('set').length > 0);
  const moved = await sets();
  assert.equal(moved.length, 1, `only the vertical wheel sends: ${JSON.stringify(moved)}`);
  assert.ok(moved[0][1] > before, 'and it raises the knob');
});
