#!/usr/bin/env node
// The preview frame's own "load" figure in Debian's Chromium while the bells play: the page opened
// from disk, the realtime audio context at 48 kHz, the meter messages of the worklet read for a while.
//   node denoise/web/twin/browser-load.js [SECONDS]
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launch, stagePage, until } = require('../../../Shared/web/testkit/browser.js');

async function main(seconds) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'preview-load-'));
  const browser = await launch();
  try {
    stagePage(dir);
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(dir, 'index.html')).href + '?rate=48000');
    await until(page, () => window.DenoiseLite && DenoiseLite.face);
    await page.selectOption('#source', 'bells');
    await page.click('#play');
    await until(page, () => DenoiseLite.face.preview() && DenoiseLite.face.preview().playing);
    await page.evaluate(() => {
      const port = DenoiseLite.face.preview().node.port, face = port.onmessage;
      window.__loads = [];
      port.onmessage = (e) => { if (e.data.type === 'meter') window.__loads.push([e.data.load, e.data.overruns]); face(e); };
    });
    await page.waitForTimeout(seconds * 1000);
    const seen = await page.evaluate(() => window.__loads);
    // The figure is remade after every second of audio; meters come evenly, so their mean weighs each
    // second alike. The first second has no figure yet.
    const loads = seen.map((m) => m[0]).slice(Math.round(48000 / 512) + 2);
    const last = seen[seen.length - 1] || [NaN, NaN];
    const mean = loads.reduce((a, b) => a + b, 0) / Math.max(1, loads.length);
    console.log(`Browser preview in Chromium ${browser.version()}, bells in tape hiss at 48 kHz for ${seconds} s: ` +
      `load ${(100 * mean).toFixed(1)} % of the audio thread (${(1 / mean).toFixed(0)}x real time; last one-second ` +
      `figure ${(100 * last[0]).toFixed(1)} %), ${last[1]} blocks of 128 frames late`);
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main(Number(process.argv[2]) || 8).catch((e) => { console.error(`browser-load: ${e.message}`); process.exitCode = 1; });
