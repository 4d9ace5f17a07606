'use strict';
// The browser preview for real: the page opened from disk in Chromium (its files side by side in one
// folder, as staged for the program), the worklet on a realtime audio context, the face answering it.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { launch, fakeBackend, until, stagePage } = require('../../../Shared/web/testkit/browser.js');
const { writeWav } = require('../../../Shared/web/testkit/wav.js');

let browser, dir;

test.before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'preview-page-'));
  stagePage(dir);
  const tone = new Float32Array(48000).map((_, i) => 0.3 * Math.sin(2 * Math.PI * 330 * i / 48000));
  writeWav(path.join(dir, 'tone.wav'), 48000, [tone, tone]);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a sound\n');
  browser = await launch();
});
test.after(async () => {
  await browser?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function open(query = '?rate=48000', { hosted = false } = {}) {
  const ctx = await browser.newContext({ viewport: { width: 900, height: 560 } });
  if (hosted) await ctx.addInitScript(fakeBackend);
  // Counts audio contexts the page makes, whichever way it makes them.
  await ctx.addInitScript(() => {
    window.__contexts = 0;
    for (const name of ['AudioContext', 'webkitAudioContext', 'OfflineAudioContext']) {
      const Real = window[name];
      if (!Real) continue;
      window[name] = class extends Real { constructor(...a) { super(...a); window.__contexts++; } };
    }
  });
  const page = await ctx.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(pathToFileURL(path.join(dir, 'index.html')).href + query);
  await until(page, () => window.DenoiseLite && DenoiseLite.face);
  return { page, errors, close: () => ctx.close() };
}

const statusText = (page) => page.locator('#liteStatus').textContent();

// Keeps every message of the preview's processor in window.__msgs (the face still gets each).
async function recordMessages(page) {
  await until(page, () => DenoiseLite.face.preview() && DenoiseLite.face.preview().node);
  await page.evaluate(() => {
    const port = DenoiseLite.face.preview().node.port, face = port.onmessage;
    window.__msgs = [];
    port.onmessage = (e) => { window.__msgs.push(e.data); face(e); };
  });
}

async function play(page, sound) {
  await page.selectOption('#source', sound);
  await page.click('#play');
}

test('each sound plays through the worklet, and the reading and meters follow it', async () => {
  const { page, errors, close } = await open();
  try {
    for (const [sound, label] of [['bells', 'Bells in tape hiss'], ['drums', 'Drums in hiss'], ['pink', 'Pink noise']]) {
      if (await page.evaluate(() => DenoiseLite.face.preview() && DenoiseLite.face.preview().playing)) await page.click('#play');
      await play(page, sound);
      await until(page, (l) => document.getElementById('liteStatus').textContent === l, `${label} \u00b7 48.0 kHz`);
      assert.equal(await page.locator('#play').textContent(), 'Stop');
      assert.ok(await page.locator('#play').evaluate((b) => b.classList.contains('on')));
      if (sound === 'bells') await recordMessages(page);
      await page.evaluate(() => { window.__msgs = []; });
      // Readings that moved after this sound started: band data, a reduction, lit meters.
      await until(page, () => window.__msgs.some((m) => m.type === 'meter' && m.sNoise) &&
        document.getElementById('lifted').textContent !== '0.0 dB' &&
        Number(document.querySelector('#mIn .liteMeterBar')?.dataset.share) > 0.2 &&
        Number(document.querySelector('#mOut .liteMeterBar')?.dataset.share) > 0.2);
      const meter = await page.evaluate(() => window.__msgs.filter((m) => m.type === 'meter').pop());
      assert.equal(meter.latency, 2048, sound);
      assert.equal(meter.auto, true);
      assert.equal(typeof meter.load, 'number');
    }
    await page.click('#play');
    assert.equal(await statusText(page), 'Audio idle');
    assert.equal(await page.locator('#play').textContent(), 'Play');
    assert.equal(await page.locator('#play').evaluate((b) => b.classList.contains('on')), false);
    assert.deepEqual(await page.evaluate(() => window.__msgs.filter((m) => m.type === 'fault')), []);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});

test('?rate=96000 runs the preview at 96 kHz with a 4096-sample window; ?rate=500 is ignored', async () => {
  for (const [query, rate] of [['?rate=96000', 96000], ['?rate=500', null]]) {
    const { page, close } = await open(query);
    try {
      await play(page, 'pink');
      await recordMessages(page);
      const actual = await page.evaluate(() => DenoiseLite.face.preview().ctx.sampleRate);
      if (rate) assert.equal(actual, rate);
      else assert.ok(actual >= 8000 && actual !== 500, `the system's rate, ${actual}`);
      await until(page, (l) => document.getElementById('liteStatus').textContent === l,
        `Pink noise \u00b7 ${(actual / 1000).toFixed(1)} kHz`);
      await until(page, () => window.__msgs.some((m) => m.type === 'meter'));
      const size = actual > 70000 ? 4096 : 2048;
      assert.equal(await page.evaluate(() => window.__msgs.find((m) => m.type === 'meter').latency), size);
    } finally { await close(); }
  }
});

test('audio files: Play without one opens the picker, a picked WAV plays under its name, a text file is refused and stops the sound', async () => {
  const { page, close } = await open();
  try {
    await play(page, 'bells');
    await until(page, () => DenoiseLite.face.preview().playing);
    const chooser = page.waitForEvent('filechooser');
    await page.selectOption('#source', 'file');
    await chooser;
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().playing), true, 'choosing the entry leaves the sound on');

    const again = page.waitForEvent('filechooser');
    await page.click('#play');          // stops the bells
    await page.click('#play');          // no file yet: the picker, nothing plays
    const picker = await again;
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().playing), false);

    await picker.setFiles(path.join(dir, 'tone.wav'));
    await until(page, () => document.getElementById('liteStatus').textContent === 'tone.wav \u00b7 48.0 kHz');
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().playing), true);
    assert.equal(await page.locator('#audioFile').evaluate((f) => f.value), '', 'the picker is cleared');

    const entries = () => page.locator('#source option').evaluateAll((all) => all.map((o) => [o.value, o.textContent]));
    assert.deepEqual(await entries(), [['bells', 'Bells in tape hiss'], ['drums', 'Drums in hiss'], ['pink', 'Pink noise'],
      ['file', 'tone.wav'], ['pick', 'Audio file\u2026']], 'the list names the file, and offers to pick another');

    // A file that cannot be read stops what played before it and says so.
    const third = page.waitForEvent('filechooser');
    await page.selectOption('#source', 'bells');
    await until(page, () => document.getElementById('liteStatus').textContent.startsWith('Bells in tape hiss'));
    await page.selectOption('#source', 'pick');
    await (await third).setFiles(path.join(dir, 'notes.txt'));
    await until(page, () => document.getElementById('liteStatus').textContent === 'That file could not be read as audio');
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().playing), false, 'the bells stopped');
    assert.equal(await page.locator('#play').textContent(), 'Play');
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().fileName), 'tone.wav', 'the last good file stays');

    await page.selectOption('#source', 'file');
    await page.click('#play');
    await until(page, () => document.getElementById('liteStatus').textContent === 'tone.wav \u00b7 48.0 kHz');
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview().playing), true, 'the named entry plays the file');
  } finally { await close(); }
});

// RMS in dB of the left channel the preview node puts out, measured with an analyser over about half
// a second (an analyser fed both channels would hear their mono mix).
function nodeLevel(page) {
  return page.evaluate(async () => {
    const p = DenoiseLite.face.preview();
    if (!window.__an) {
      const split = p.ctx.createChannelSplitter(2);
      window.__an = p.ctx.createAnalyser();
      window.__an.fftSize = 4096;
      p.node.connect(split);
      split.connect(window.__an, 0);
    }
    const an = window.__an;
    const data = new Float32Array(an.fftSize);
    let sum = 0, count = 0;
    for (let k = 0; k < 6; k++) {
      await new Promise((r) => setTimeout(r, 90));
      an.getFloatTimeDomainData(data);
      for (const v of data) { sum += v * v; count++; }
    }
    return 10 * Math.log10(sum / count);
  });
}

test('the knobs and the on/off button change what is heard: the hiss drops by the Reduction', async () => {
  const { page, close } = await open();
  try {
    // At the highest Sensitivity the noise alone is taken down to the reduction floor.
    await page.evaluate(() => { DenoiseLite.face.kit.set('threshold', 18); DenoiseLite.face.kit.set('reduction', 0); });
    await play(page, 'pink');
    await until(page, () => DenoiseLite.face.preview().playing);
    await page.waitForTimeout(600);
    const open0 = await nodeLevel(page);
    assert.ok(Math.abs(open0 + 18) < 1.5, `Reduction 0 passes the pink noise at -18 dB RMS: ${open0.toFixed(1)}`);

    for (const reduction of [12, 30]) {
      await page.evaluate((r) => DenoiseLite.face.kit.set('reduction', r), reduction);
      await page.waitForTimeout(1200);
      const drop = open0 - await nodeLevel(page);
      assert.ok(Math.abs(drop - reduction) < 3, `Reduction ${reduction} takes ${drop.toFixed(1)} dB`);
    }

    await page.click('#litePower');   // off: bypassed
    await page.waitForTimeout(400);
    const bypassed = await nodeLevel(page);
    assert.ok(Math.abs(bypassed - open0) < 1.5, `bypassed: ${bypassed.toFixed(1)} dB`);
  } finally { await close(); }
});

test('a fault of the preview\'s processor shows in the status line', async () => {
  const { page, close } = await open();
  try {
    await play(page, 'pink');
    await until(page, () => DenoiseLite.face.preview() && DenoiseLite.face.preview().playing);
    await page.evaluate(() => DenoiseLite.face.preview().node.port.onmessage({ data: { type: 'fault', message: 'output was not a number' } }));
    assert.equal(await statusText(page), 'Preview fault: output was not a number');
  } finally { await close(); }
});

test('hosted: the preview box is hidden and no audio context is ever made', async () => {
  const { page, errors, close } = await open('', { hosted: true });
  try {
    await page.evaluate(() => __fake.emit('orvelState', { p: { reduction: 12, threshold: 4, bypass: false }, x: { reduction: 3, live: true } }));
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.locator('#previewBox').evaluate((b) => getComputedStyle(b).display), 'none');
    assert.equal(await page.evaluate(() => DenoiseLite.face.preview()), null);
    await page.locator('#play').evaluate((b) => b.click());
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => window.__contexts), 0);
    assert.deepEqual(errors, []);
  } finally { await close(); }
});
