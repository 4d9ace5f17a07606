// Loads page scripts that each define one global into a fresh vm context with a small
// fake window, so their pure parts can be called from node --test.
'use strict';
const path = require('node:path');
const vm = require('node:vm');
const { ROOT, scriptText } = require('./sources.js');

// files: paths relative to the repo root, loaded in order (a joined script by its served path, e.g.
// denoise/web/denoise-lite.js). extras: globals of the window.
function load(files, extras = {}) {
  const clock = { t: 0 };
  const window = { performance: { now: () => clock.t }, ...extras };
  window.window = window;
  const context = vm.createContext(window);
  for (const rel of [].concat(files)) {
    const file = path.join(ROOT, rel);
    vm.runInContext(scriptText(rel), context, { filename: file });
  }
  window.clock = clock;
  return window;
}

module.exports = { load, ROOT };
