// Helpers for page tests in real Chromium: a static server that answers file names the way
// the plug-in's resource provider does (last path element, query dropped, flat name space,
// fonts by their served names), the browser launch, and a stand-in for the web view's
// native bridge (window.__JUCE__.backend) injected before the page's scripts run.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');

const { ROOT, FULL, pageOf } = require('./sources.js');

const MIME = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.woff2': 'font/woff2', '.json': 'application/json' };

// Serves page files by name from a face's page folders (plus `extra` folders searched first); the face
// is the Lite's unless `web` names another face's folder. Resolves to { url, close }.
function serve(extra = [], web) {
  const { servedBytes } = pageOf(web || path.join(ROOT, 'denoise', 'web'));
  const server = http.createServer((req, res) => {
    let name = req.url.slice(req.url.lastIndexOf('/') + 1);
    name = name.split('?')[0] || 'index.html';
    let bytes = null;
    if (/^[\w.-]+$/.test(name)) {
      const own = extra.map((d) => path.join(d, name)).find((f) => fs.existsSync(f));
      bytes = own ? fs.readFileSync(own) : servedBytes(name);
    }
    if (!bytes) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': MIME[path.extname(name).toLowerCase()] || 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(bytes);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}/`,
        close: () => new Promise((r) => { server.closeAllConnections(); server.close(r); })
      });
    });
  });
}

const ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required'];

function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: ARGS });
}

// Init script: a stand-in bridge that records what the page emits and lets a test
// dispatch plug-in events. window.__fake.sent holds { id, p } in order.
function fakeBackend() {
  const listeners = {};
  const sent = [];
  window.__fake = {
    sent,
    emit(id, payload) { (listeners[id] || []).slice().forEach((fn) => fn(payload)); },
    events(t) { return sent.filter((e) => e.id === 'orvel' && (!t || e.p.t === t)).map((e) => e.p); }
  };
  window.__JUCE__ = {
    backend: {
      emitEvent(id, payload) { sent.push({ id, p: JSON.parse(JSON.stringify(payload)) }); },
      addEventListener(id, fn) { (listeners[id] = listeners[id] || []).push(fn); return [id, fn]; },
      removeEventListener() {}
    }
  };
}

// Polls fn (run in the page) until it returns a truthy value; fails after timeoutMs.
async function until(page, fn, arg, timeoutMs = 15000) {
  const handle = await page.waitForFunction(fn, arg, { timeout: timeoutMs, polling: 20 });
  return handle.jsonValue();
}

// Decodes PNG screenshots in the page into window.__shots[name] ({ width, height, data }), for a test's
// own evaluate to read: shots is { name: png buffer }.
function decodeShots(page, shots) {
  const encoded = Object.fromEntries(Object.entries(shots).map(([k, png]) => [k, png.toString('base64')]));
  return page.evaluate(async (encoded) => {
    window.__shots = {};
    for (const [name, b64] of Object.entries(encoded)) {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      window.__shots[name] = g.getImageData(0, 0, c.width, c.height);
    }
  }, encoded);
}

// Writes the page's files under their served names into one folder, as the build stages them for the
// program (the face folder's served-files.txt; the Lite's unless `web` names another).
function stagePage(into, web) {
  const { servedBytes, servedNames } = pageOf(web || path.join(ROOT, 'denoise', 'web'));
  for (const name of servedNames()) {
    const bytes = servedBytes(name);
    if (!bytes) throw new Error(`page file missing: ${name}`);
    fs.writeFileSync(path.join(into, name), bytes);
  }
}

// Relative luminance and contrast ratio as the accessibility guidelines define them.
function luminance([r, g, b]) {
  const lin = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The text's colour, and the lightest pixel of the background under its box with the text taken away.
async function textOnBackground(page, element) {
  const colour = await element.evaluate((e) => getComputedStyle(e).color.match(/[\d.]+/g).slice(0, 3).map(Number));
  await element.evaluate((e) => { e.dataset.colour = e.style.color; e.style.color = 'transparent'; });
  const png = await element.screenshot();
  await element.evaluate((e) => { e.style.color = e.dataset.colour; });
  await decodeShots(page, { back: png });
  const back = await page.evaluate(() => {
    const d = __shots.back.data;
    let best = [0, 0, 0], most = -1;
    for (let i = 0; i < d.length; i += 4) if (d[i] + d[i + 1] + d[i + 2] > most) { most = d[i] + d[i + 1] + d[i + 2]; best = [d[i], d[i + 1], d[i + 2]]; }
    return best;
  });
  return { colour, back };
}

// The small texts under the selectors that stand out from their real background by less than 4.5:1, each
// as a line that says by how much.
async function lowContrast(page, selectors) {
  const low = [];
  for (const selector of selectors) {
    const all = page.locator(selector);
    for (let i = 0; i < await all.count(); i++) {
      const { colour, back } = await textOnBackground(page, all.nth(i));
      const ratio = contrast(colour, back);
      if (ratio < 4.5) low.push(`${selector} #${i}: ${ratio.toFixed(2)}:1 (text ${colour} on ${back})`);
    }
  }
  return low;
}

const SERIOUS = ['moderate', 'serious', 'critical'];

// axe-core's findings on the page of moderate impact or above ({ id, impact, nodes }); with AXE_ALL set
// in the environment every finding is printed.
async function axeFindings(page) {
  await page.addScriptTag({ path: require.resolve('axe-core/axe.min.js') });
  const found = await page.evaluate(async () => (await axe.run(document, { resultTypes: ['violations'] })).violations
    .map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) })));
  if (process.env.AXE_ALL) console.log(JSON.stringify(found));
  return found.filter((v) => SERIOUS.includes(v.impact));
}

module.exports = { ROOT, FULL, axeFindings, lowContrast, serve, launch, fakeBackend, until, decodeShots, stagePage };
