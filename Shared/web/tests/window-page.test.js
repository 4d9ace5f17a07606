'use strict';
// The window-size script on a bare page in real Chromium (CSS zoom, menu, storage, resize).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { serve, launch, until } = require('../testkit/browser.js');

let browser, server;
test.before(async () => { [browser, server] = await Promise.all([launch(), serve([path.join(__dirname, 'fixtures')])]); });
test.after(async () => { await browser?.close(); await server?.close(); });

const zoom = (page) => page.evaluate(() => getComputedStyle(document.getElementById('app')).zoom);
const settle = (page, ms) => page.evaluate((ms) => new Promise((r) => setTimeout(r, ms)), ms);

test('menu, zoom and a remembered choice per face key', async () => {
  const ctx = await browser.newContext({ viewport: { width: 700, height: 500 } });
  try {
    const page = await ctx.newPage();
    await page.goto(server.url + 'window.html?key=a');
    const menu = await page.evaluate(() => {
      const s = document.getElementById('winSize');
      return { cls: s.className, title: s.title, value: s.value, app: [...document.getElementById('app').classList].join(' '),
        w: Math.round(document.getElementById('app').getBoundingClientRect().width) };
    });
    assert.deepEqual(menu, { cls: 'orvelWinSize', title: 'Window size \u2014 designed at 900 \u00d7 560', value: '1', app: 'app win',
      w: Math.round(900 * Math.min(700 / 916, 500 / 576)) });
    assert.ok(Math.abs(parseFloat(await zoom(page)) - 0.764) < 0.001, '100 % shrinks to a small window');

    await page.selectOption('#winSize', '1.25');
    assert.equal(await zoom(page), '1.25');
    await page.goto(server.url + 'window.html?key=b');
    assert.equal(await page.locator('#winSize').inputValue(), '1', 'another face keeps its own size');
    await page.evaluate(() => localStorage.setItem('orvelwin2.c', '2'));
    await page.goto(server.url + 'window.html?key=c');
    assert.equal(await page.locator('#winSize').inputValue(), '1', 'an unknown stored value opens at 100 %');
    await page.goto(server.url + 'window.html?key=a');
    assert.equal(await page.locator('#winSize').inputValue(), '1.25');
    assert.equal(await zoom(page), '1.25');
  } finally { await ctx.close(); }
});

test('resizing: "fit" applies once per burst, fixed sizes ignore it, own events do not loop', async () => {
  const ctx = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  try {
    const page = await ctx.newPage();
    await page.goto(server.url + 'window.html?key=fit');
    await page.selectOption('#winSize', 'fit');
    await settle(page, 300);
    assert.equal(await page.evaluate(() => applied), 2, 'init and the menu change; the script\'s own resize event schedules nothing');

    await page.evaluate(() => { for (let i = 0; i < 10; i++) dispatchEvent(new Event('resize')); });
    await until(page, () => applied === 3);
    await settle(page, 300);
    assert.equal(await page.evaluate(() => applied), 3, 'ten resize events, one application');

    await page.setViewportSize({ width: 1832, height: 1152 });
    await until(page, () => getComputedStyle(document.getElementById('app')).zoom === '2');

    await page.selectOption('#winSize', '1.5');
    const n = await page.evaluate(() => applied);
    await page.setViewportSize({ width: 800, height: 600 });
    await page.evaluate(() => dispatchEvent(new Event('resize')));
    await settle(page, 300);
    assert.equal(await page.evaluate(() => applied), n, 'a fixed size does not follow the window');
    assert.equal(await zoom(page), '1.5');
  } finally { await ctx.close(); }
});
