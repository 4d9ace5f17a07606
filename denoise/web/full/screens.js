#!/usr/bin/env node
// Pictures of the full face at 100 % in Debian's Chromium, as a person meets it in the browser preview:
// at rest, learning from the bells' stretch of hiss alone, with the learned profile in use, and listening to
// what is removed.
//   node denoise/web/full/screens.js OUTDIR   writes full-rest.png, full-learning.png, full-learned.png,
//                                            full-listening.png
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { serve, launch, until, FULL } = require('../../../Shared/web/testkit/browser.js');

async function main(dir) {
  fs.mkdirSync(dir, { recursive: true });
  const [browser, server] = await Promise.all([launch(), serve([], FULL)]);
  try {
    const ctx = await browser.newContext({ viewport: { width: 932, height: 592 } });
    const page = await ctx.newPage();
    await page.goto(server.url + 'index.html?rate=48000');
    await until(page, () => window.DenoiseFull && DenoiseFull.face && document.fonts.status === 'loaded');
    // The chassis with its bronze frame and a little of the page around it.
    const box = await page.locator('#app').boundingBox();
    const clip = { x: box.x - 8, y: box.y - 8, width: box.width + 16, height: box.height + 16 };
    const shot = (name) => page.screenshot({ path: path.join(dir, `full-${name}.png`), clip });
    const learnFor = async (seconds) => {
      await page.click('#learn');
      await until(page, (s) => DenoiseFull.face.learn.heard >= s, seconds, 10000);
    };
    const playFromStart = async () => {
      if (await page.evaluate(() => DenoiseFull.face.preview().playing)) await page.click('#play');
      await page.click('#play');
      await until(page, () => DenoiseFull.face.preview().playing && DenoiseFull.face.live.got);
    };

    await page.waitForTimeout(600);
    await shot('rest');

    await playFromStart();
    await learnFor(0.6);
    await shot('learning');
    await page.click('#learn');
    await until(page, () => DenoiseFull.face.learn.profile);

    // Learned again from the start of the sound, so that the profile holds the hiss alone.
    await page.click('#clear');
    await playFromStart();
    await learnFor(1.2);
    await page.click('#learn');
    await until(page, () => DenoiseFull.face.learn.profile);
    await page.waitForTimeout(2600);
    await shot('learned');
    await page.click('#listen');
    await page.waitForTimeout(1500);
    await shot('listening');
  } finally {
    await browser.close();
    await server.close();
  }
}

main(process.argv[2] || '.').catch((e) => { console.error(`screens: ${e.message}`); process.exitCode = 1; });
