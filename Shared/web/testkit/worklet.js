// Runs audio-worklet module text in Node the way the browser's audio thread does: the worklet
// globals (sampleRate, AudioWorkletProcessor with a message port, registerProcessor), blocks of 128
// frames, structured-cloned messages both ways. Stand-ins, because no browser audio thread runs
// inside node --test; the same text runs in Chromium in the page tests. The text is compiled as a
// function of those globals rather than in a vm context: global lookups in a vm context go through
// the sandbox object and would make every Math call many times slower than in a browser.
'use strict';

const QUANTUM = 128;   // frames per render call, as in every browser

function newPort() {
  const port = { onmessage: null, sent: [], postMessage(m) { port.sent.push(structuredClone(m)); } };
  return port;
}

class AudioWorkletProcessor {
  constructor() { this.port = newPort(); }
}

function workletScope(code, sampleRate) {
  const processors = {};
  const registerProcessor = (name, cls) => { processors[name] = cls; };
  const module = new Function('sampleRate', 'AudioWorkletProcessor', 'registerProcessor', `'use strict';\n${code}`);
  module(sampleRate, AudioWorkletProcessor, registerProcessor);
  return { processors };
}

// A processor node: create(name) makes the processor; send(m) delivers a page message; messages()
// takes what it posted; render(left, right) runs stereo input through it in 128-frame blocks.
function workletNode(code, name, sampleRate) {
  const { processors } = workletScope(code, sampleRate);
  if (!processors[name]) throw new Error(`the module registers no processor "${name}"`);
  const proc = new processors[name]();
  const inL = new Float32Array(QUANTUM), inR = new Float32Array(QUANTUM);
  const outL = new Float32Array(QUANTUM), outR = new Float32Array(QUANTUM);
  const inputs = [[inL, inR]], outputs = [[outL, outR]];

  function block(inputList) {
    proc.process(inputList, outputs, {});
  }

  return {
    proc,
    send(m) { if (proc.port.onmessage) proc.port.onmessage({ data: structuredClone(m) }); },
    messages() { return proc.port.sent.splice(0); },
    // One block with the given input list as the browser would pass it (e.g. [] for no input).
    block(inputList) { block(inputList); return [outL, outR]; },
    render(left, right = left) {
      const n = left.length, out = [new Float32Array(n), new Float32Array(n)];
      for (let at = 0; at < n; at += QUANTUM) {
        const count = Math.min(QUANTUM, n - at);
        inL.fill(0); inR.fill(0);
        inL.set(left.subarray(at, at + count));
        inR.set(right.subarray(at, at + count));
        block(inputs);
        out[0].set(outL.subarray(0, count), at);
        out[1].set(outR.subarray(0, count), at);
      }
      return out;
    }
  };
}

module.exports = { QUANTUM, workletScope, workletNode };
