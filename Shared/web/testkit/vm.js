// Loads page scripts that each define one global into a fresh vm context with a small
// fake window, so their pure parts can be called from node --test.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.resolve(__dirname, '..', '..', '..');

// files: paths relative to the repo root, loaded in order. extras: globals of the window.
function load(files, extras = {}) {
  const clock = { t: 0 };
  const window = { performance: { now: () => clock.t }, ...extras };
  window.window = window;
  const context = vm.createContext(window);
  for (const rel of [].concat(files)) {
    const file = path.join(ROOT, rel);
    vm.runInContext(fs.readFileSync(file, 'utf8'), context, { filename: file });
  }
  window.clock = clock;
  return window;
}

module.exports = { load, ROOT };
