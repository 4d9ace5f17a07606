'use strict';
// The face as assistive technology and a person with low vision meet it, in real Chromium: axe-core's
// checks, hosted (a stand-in bridge) and as the browser preview; the contrast of the small text on the
// background it really has; the meters and the reading as a screen reader hears them.
const test = require('node:test');
const assert = require('node:assert/strict');
const { serve, launch, fakeBackend, until, axeFindings, lowContrast } = require('../../../Shared/web/testkit/browser.js');

let browser, server;
test.before(async () => { [browser, server] = await Promise.all([launch(), serve()]); });
test.after(async () => { await browser?.close(); await server?.close(); });

async function open({ hosted, width = 900, height = 560 } = {}) {
  const ctx = await browser.newContext({ viewport: { width, height } });
  if (hosted) await ctx.addInitScript(fakeBackend);
  const page = await ctx.newPage();
  await page.goto(server.url + 'index.html');
  await until(page, () => window.DenoiseLite && DenoiseLite.face && document.fonts.status === 'loaded');
  return { page, close: () => ctx.close() };
}

test('axe-core finds nothing of moderate impact or above, hosted and in the browser', async () => {
  for (const hosted of [true, false]) {
    const { page, close } = await open({ hosted });
    try {
      const bad = await axeFindings(page);
      assert.deepEqual(bad, [], `${hosted ? 'hosted' : 'browser'}: ${JSON.stringify(bad, null, 1)}`);
    } finally { await close(); }
  }
});

test('small text stands out from its real background by 4.5:1 or more', async () => {
  const { page, close } = await open({ hosted: false });
  try {
    const low = await lowContrast(page, ['.liteName span', '.liteMeterLbl', '#liteStatus', '.reading .cap', '.litePreview .mon span', '.liteFoot .liteFull']);
    assert.deepEqual(low, []);
  } finally { await close(); }
});

test('the meters are meters with values, the reading speaks politely every 2 s at most, the full version is a label', async () => {
  const { page, close } = await open({ hosted: true });
  try {
    const meters = await page.getByRole('meter').evaluateAll((all) => all.map((m) => [m.getAttribute('aria-label'),
      m.getAttribute('aria-valuemin'), m.getAttribute('aria-valuemax'), m.getAttribute('aria-valuetext')]));
    assert.deepEqual(meters, [['Input level', '-60', '0', 'silent'], ['Noise lifted', '0', '40', '0 dB'],
      ['Output level', '-60', '0', 'silent']]);
    const full = await page.locator('.liteFull').evaluate((e) => [e.tagName, e.tabIndex, e.getAttribute('role'), getComputedStyle(e).cursor]);
    assert.deepEqual(full, ['SPAN', -1, null, 'default'], '"Get the full version" is a plain label: there is no page to go to yet');
    const region = page.getByRole('status');
    assert.equal(await region.getAttribute('aria-live'), 'polite');

    // Live reports 30 times a second for 4.5 s, the reduction climbing by 0.2 dB each.
    await page.evaluate(() => {
      window.__said = [];
      new MutationObserver(() => __said.push([performance.now(), document.getElementById('liftedSay').textContent]))
        .observe(document.getElementById('liftedSay'), { childList: true, characterData: true, subtree: true });
      return new Promise((done) => {
        let k = 0;
        const timer = setInterval(() => {
          __fake.emit('orvelState', { p: { reduction: 12, threshold: 4, bypass: false },
            x: { reduction: 0.2 * k, inPk: 0.5, outPk: 0.25, live: true } });
          if (k === 100) window.__outMid = document.getElementById('mOut').getAttribute('aria-valuenow');
          if (++k === 135) { clearInterval(timer); done(); }
        }, 1000 / 30);
      });
    });
    // 600 ms after the last live report the face is at rest, and says so once its 2 s have passed.
    await until(page, () => __said.length && __said[__said.length - 1][1] === 'Fog lifted 0 dB', undefined, 5000);
    const said = await page.evaluate(() => __said);
    assert.ok(said.length >= 3, `spoken ${said.length} times: ${JSON.stringify(said)}`);
    for (let i = 1; i < said.length; i++) assert.ok(said[i][0] - said[i - 1][0] >= 1990, `then again after ${said[i][0] - said[i - 1][0]} ms`);
    assert.ok(said.slice(0, -1).every(([, text]) => /^Fog lifted [1-9]\d* dB$/.test(text)), JSON.stringify(said));
    const out = await page.evaluate(() => window.__outMid);
    assert.ok(Number(out) <= -12 && Number(out) > -60, `the output meter's value while live: ${out} dB`);
    assert.equal(await page.getByRole('meter', { name: 'Output level' }).getAttribute('aria-valuetext'), 'silent', 'and at rest');
  } finally { await close(); }
});
