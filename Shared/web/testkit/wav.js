// WAV files for the page's Node tools and tests: 16/24/32-bit PCM and 32/64-bit float in,
// 32-bit float out (channels as Float32Arrays).
'use strict';
const fs = require('node:fs');

const PCM = 1, FLOAT = 3, EXTENSIBLE = 0xfffe;

function readWav(file) {
  const b = fs.readFileSync(file);
  if (b.length < 12 || b.toString('latin1', 0, 4) !== 'RIFF' || b.toString('latin1', 8, 12) !== 'WAVE') {
    throw new Error(`${file}: not a WAV file`);
  }
  let fmt = null, data = null;
  for (let at = 12; at + 8 <= b.length;) {
    const id = b.toString('latin1', at, at + 4), size = b.readUInt32LE(at + 4), body = at + 8;
    if (id === 'fmt ') {
      let format = b.readUInt16LE(body);
      if (format === EXTENSIBLE && size >= 26) format = b.readUInt16LE(body + 24);
      fmt = { format, channels: b.readUInt16LE(body + 2), rate: b.readUInt32LE(body + 4), bits: b.readUInt16LE(body + 14) };
    } else if (id === 'data') {
      data = b.subarray(body, Math.min(b.length, body + size));
    }
    at = body + size + (size & 1);
  }
  if (!fmt || !data) throw new Error(`${file}: no format or data chunk`);
  const { format, channels, rate, bits } = fmt, bytes = bits / 8, frames = Math.floor(data.length / (bytes * channels));
  const read = format === FLOAT && bits === 32 ? (o) => data.readFloatLE(o)
    : format === FLOAT && bits === 64 ? (o) => data.readDoubleLE(o)
    : format === PCM && bits === 16 ? (o) => data.readInt16LE(o) / 32768
    : format === PCM && bits === 24 ? (o) => data.readIntLE(o, 3) / 8388608
    : format === PCM && bits === 32 ? (o) => data.readInt32LE(o) / 2147483648
    : null;
  if (!read) throw new Error(`${file}: format ${format} with ${bits} bits is not read here`);
  const out = [];
  for (let c = 0; c < channels; c++) out.push(new Float32Array(frames));
  for (let i = 0, o = 0; i < frames; i++) for (let c = 0; c < channels; c++, o += bytes) out[c][i] = read(o);
  return { rate, channels: out };
}

function writeWav(file, rate, channels) {
  const n = channels[0].length, count = channels.length, dataBytes = n * count * 4;
  const b = Buffer.alloc(44 + dataBytes);
  b.write('RIFF', 0, 'latin1');
  b.writeUInt32LE(36 + dataBytes, 4);
  b.write('WAVEfmt ', 8, 'latin1');
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(FLOAT, 20);
  b.writeUInt16LE(count, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * count * 4, 28);
  b.writeUInt16LE(count * 4, 32);
  b.writeUInt16LE(32, 34);
  b.write('data', 36, 'latin1');
  b.writeUInt32LE(dataBytes, 40);
  for (let i = 0, o = 44; i < n; i++) for (let c = 0; c < count; c++, o += 4) b.writeFloatLE(channels[c][i], o);
  fs.writeFileSync(file, b);
}

module.exports = { readWav, writeWav };
