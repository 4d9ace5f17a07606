#!/usr/bin/env node
// The browser preview's denoiser run over a sound file in Node, exactly as the page runs it: the
// worklet module text assembled by the face from the page scripts, a worklet scope of its own,
// the face's settings message, 128-frame blocks.
//   node denoise/web/twin/twin.js IN.wav OUT.wav [--reduction DB] [--sensitivity DB] [--bypass]
//   node denoise/web/twin/twin.js --bench [SECONDS]   real-time factor over the bells in tape hiss
// OUT is 32-bit float, aligned with IN (the window's delay taken off, the tail flushed).
'use strict';
const { load } = require('../../../Shared/web/testkit/vm.js');
const { workletNode, QUANTUM } = require('../../../Shared/web/testkit/worklet.js');
const { readWav, writeWav } = require('../../../Shared/web/testkit/wav.js');

const PAGE_SCRIPTS = ['Shared/web/virela.js', 'Shared/web/virela-worklet.js', 'denoise/web/denoise-dsp.js',
  'denoise/web/denoise-lite.js'];

function page() { return load(PAGE_SCRIPTS); }

// The face's full settings for the two knobs and the on/off button.
function faceState(face, { reduction = 12, sensitivity = 4, bypass = false } = {}) {
  return Object.assign({}, face.DenoiseLite.FIXED, { reduction, threshold: sensitivity, bypass: !!bypass });
}

// A preview node at `rate` that has been sent the face's settings.
function twin(rate, knobs, face = page()) {
  const node = workletNode(face.DenoiseLite.workletCode(), 'virela-denoise', rate);
  node.send({ type: 'state', state: faceState(face, knobs) });
  return node;
}

// Denoises stereo (or mono) channels; returns them aligned with the input, with the delay reported.
function denoise(channels, rate, knobs) {
  const node = twin(rate, knobs);
  const left = channels[0], right = channels[1] || channels[0], n = left.length;
  const head = node.render(left, right);
  const latency = node.proc.lat, tail = node.render(new Float32Array(latency));
  const aligned = [0, 1].map((c) => {
    const out = new Float32Array(n);
    out.set(head[c].subarray(Math.min(n, latency)));
    out.set(tail[c].subarray(0, Math.min(latency, n)), Math.max(0, n - latency));
    return out;
  });
  return { latency, channels: aligned.slice(0, channels.length) };
}

function option(args, name, fallback) {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const v = Number(args[i + 1]);
  if (!isFinite(v)) throw new Error(`${name} needs a number`);
  args.splice(i, 2);
  return v;
}

// The face's own bells in tape hiss, repeated to `seconds`.
function bellsSound(seconds, rate) {
  const face = page();
  const ctx = { sampleRate: rate, createBuffer(count, length) {
    const data = Array.from({ length: count }, () => new Float32Array(length));
    return { numberOfChannels: count, length, sampleRate: rate, getChannelData: (c) => data[c] };
  } };
  const bells = face.DenoiseLite.bells(ctx), n = Math.round(seconds * rate);
  return [0, 1].map((c) => {
    const src = bells.getChannelData(c), out = new Float32Array(n);
    for (let at = 0; at < n; at += src.length) out.set(src.subarray(0, Math.min(src.length, n - at)), at);
    return out;
  });
}

function bench(seconds) {
  const rate = 48000, sound = bellsSound(seconds, rate);
  const node = twin(rate, {});
  node.render(sound[0].subarray(0, rate), sound[1].subarray(0, rate));   // one second to settle the compiler
  node.messages();
  // A second at a time, taking the messages as the page would, so that none pile up.
  const begin = process.cpuUsage();
  for (let at = 0; at < sound[0].length; at += rate) {
    node.render(sound[0].subarray(at, at + rate), sound[1].subarray(at, at + rate));
    node.messages();
  }
  const used = process.cpuUsage(begin), cpu = (used.user + used.system) / 1e6;
  console.log(`Browser preview denoiser in Node ${process.versions.node}: ${seconds} s of stereo bells in tape hiss ` +
    `at 48 kHz, Balanced, Reduction 12 dB: ${cpu.toFixed(3)} s CPU, ${(seconds / cpu).toFixed(0)}x real time`);
}

function main(argv) {
  const args = argv.slice();
  if (args[0] === '--bench') { bench(Number(args[1]) || 60); return 0; }
  const knobs = { reduction: option(args, '--reduction', 12), sensitivity: option(args, '--sensitivity', 4) };
  const b = args.indexOf('--bypass');
  if (b >= 0) { knobs.bypass = true; args.splice(b, 1); }
  if (args.length !== 2) {
    console.error('usage: twin.js IN.wav OUT.wav [--reduction DB] [--sensitivity DB] [--bypass] | --bench [SECONDS]');
    return 2;
  }
  const input = readWav(args[0]);
  const out = denoise(input.channels, input.rate, knobs);
  writeWav(args[1], input.rate, out.channels);
  return 0;
}

if (require.main === module) {
  try { process.exitCode = main(process.argv.slice(2)); } catch (e) { console.error(`twin: ${e.message}`); process.exitCode = 1; }
}

module.exports = { PAGE_SCRIPTS, page, faceState, twin, denoise, bellsSound };
