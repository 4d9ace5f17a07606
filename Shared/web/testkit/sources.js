// The page's files as the build stages them for the program (denoise/web/CMakeLists.txt): fonts from
// node_modules (fonts.json), scripts written as modules joined from their parts in order (joins.json),
// the rest from the product's web folder or else the family's.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const WEB = path.join(ROOT, 'denoise', 'web');
const PAGE_DIRS = [WEB, path.join(ROOT, 'Shared', 'web')];

const table = (name) => JSON.parse(fs.readFileSync(path.join(WEB, name), 'utf8'));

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
  const file = fontFile(name) || PAGE_DIRS.map((d) => path.join(d, name)).find((f) => fs.existsSync(f));
  return file && fs.existsSync(file) ? fs.readFileSync(file) : null;
}

// The served names, in the table's order.
function servedNames() {
  return fs.readFileSync(path.join(WEB, 'served-files.txt'), 'utf8')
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

module.exports = { ROOT, PAGE_DIRS, partsOf, servedBytes, servedNames, scriptText };
