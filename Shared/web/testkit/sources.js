// The page's files as the build stages them for the program (denoise/web/CMakeLists.txt): fonts from
// node_modules (fonts.json), scripts written as modules joined from their parts in order (joins.json),
// the rest from the face's web folder or else the family's. A product has one such folder per face:
// denoise/web for the Lite, denoise/web/full for the full edition (which takes its fonts' table from the
// Lite's folder when it has none of its own).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const LITE = path.join(ROOT, 'denoise', 'web');
const SHARED = path.join(ROOT, 'Shared', 'web');

// The tables of the face whose files live in `web` (an absolute folder).
function pageOf(web) {
  const table = (name) => {
    const own = path.join(web, name);
    return JSON.parse(fs.readFileSync(fs.existsSync(own) ? own : path.join(LITE, name), 'utf8'));
  };
  const dirs = [web, SHARED];

  function fontFile(name) {
    const file = table('fonts.json')[name];
    return file ? path.join(ROOT, 'node_modules', file) : null;
  }

  // The parts of a joined script, as paths, or null when the name is not joined.
  function partsOf(name) {
    const parts = table('joins.json')[name];
    return parts ? parts.map((p) => path.join(ROOT, p)) : null;
  }

  // The served file's bytes, or null when there is no such page file.
  function servedBytes(name) {
    const parts = partsOf(name);
    if (parts) return Buffer.concat(parts.map((p) => fs.readFileSync(p)));
    const file = fontFile(name) || dirs.map((d) => path.join(d, name)).find((f) => fs.existsSync(f));
    return file && fs.existsSync(file) ? fs.readFileSync(file) : null;
  }

  // The served names, in the table's order.
  function servedNames() {
    return fs.readFileSync(path.join(web, 'served-files.txt'), 'utf8')
      .split('\n').map((l) => l.trim()).filter((l) => l && !l.startsWith('#'));
  }

  // A page script by its path from the root: the file, or for a joined script's served path
  // (denoise/web/denoise-lite.js, Shared/web/orvel-lite.js) the joined text.
  function scriptText(rel) {
    const file = path.join(ROOT, rel);
    if (fs.existsSync(file)) return fs.readFileSync(file, 'utf8');
    const parts = partsOf(path.basename(rel));
    if (!parts) throw new Error(`no page script ${rel}`);
    return servedBytes(path.basename(rel)).toString('utf8');
  }

  return { web, dirs, partsOf, servedBytes, servedNames, scriptText };
}

const lite = pageOf(LITE);
const FULL = path.join(LITE, 'full');

// A page script by its path from the root, read through the tables of the face folder it names (a joined
// script's served path, denoise/web/full/denoise-full.js), or else the Lite's.
function scriptText(rel) {
  const dir = path.dirname(path.join(ROOT, rel));
  const face = dir !== LITE && fs.existsSync(path.join(dir, 'served-files.txt')) ? pageOf(dir) : lite;
  return face.scriptText(rel);
}

module.exports = { ROOT, PAGE_DIRS: lite.dirs, FULL, pageOf, partsOf: lite.partsOf, servedBytes: lite.servedBytes,
  servedNames: lite.servedNames, scriptText };
