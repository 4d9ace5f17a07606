'use strict';
// Where the C++ build lives, for page tests that read what it generates (scripts/test exports
// ORVEL_BUILD_DIR; otherwise the default build/ folder).
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '../../..');
const buildDir = process.env.ORVEL_BUILD_DIR || path.join(root, 'build');

// Reads a JSON file from the build folder, or fails with a hint when the build has not made it.
function buildJson(name) {
  const file = path.join(buildDir, name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build first (scripts/build)`);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// A program of the build's bin/ folder, or fails with a hint naming the target that makes it.
function program(name, target = name) {
  const file = path.join(buildDir, 'bin', name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build it first (scripts/build ${target}, or set ORVEL_BUILD_DIR)`);
  return file;
}

// A seeded linear congruential generator of numbers in -1 ... 1, for test signals made in code.
function lcg(seed) {
  let s = seed >>> 0;
  return () => { s = (Math.imul(s, 1664525) + 1013904223) >>> 0; return s / 2147483648 - 1; };
}

module.exports = { root, buildDir, buildJson, program, lcg };
