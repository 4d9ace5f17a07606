/* Test sounds laden with noise, for a noise reducer's browser preview: bells in tape hiss and drums in
   hiss (the family's drum loop), each channel's hiss its own. Joined into a face's script; adds to the
   family's sounds (Virela.sounds, of virela-audio.js) as hiss, bells and drumsInHiss. */
(function (g) {
  'use strict';

  var V = g.Virela || (g.Virela = {});
  var sounds = V.sounds || (V.sounds = {});

  // Adds mostly-pink hiss at dB RMS to every channel; each channel has its own generator.
  function hiss(buffer, dB) {
    var seeds = [31, 132];
    for (var c = 0; c < buffer.numberOfChannels; c++) {
      var rnd = V.mulberry32(seeds[c] !== undefined ? seeds[c] : 31 + 101 * c);
      var out = buffer.getChannelData(c), len = out.length;
      var h = new Float32Array(len), b0 = 0, b1 = 0, b2 = 0, sum = 0;
      for (var i = 0; i < len; i++) {
        var wn = rnd() * 2 - 1;
        b0 = 0.99765 * b0 + 0.099046 * wn;
        b1 = 0.963 * b1 + 0.2965164 * wn;
        b2 = 0.57 * b2 + 1.0526913 * wn;
        h[i] = 0.7 * (b0 + b1 + b2 + 0.1848 * wn) + 0.6 * wn;
        sum += h[i] * h[i];
      }
      var k = len ? Math.pow(10, dB / 20) / Math.sqrt(sum / len || 1) : 0;
      for (i = 0; i < len; i++) out[i] += h[i] * k;
    }
    return buffer;
  }

  function partial(buffer, start, f, a, tau, pan) {
    var rate = buffer.sampleRate;
    if (f > 0.45 * rate) return;
    var w = 2 * Math.PI * f / rate, r = Math.exp(-1 / (tau * rate)), c = 2 * r * Math.cos(w), rr = r * r;
    var L = buffer.getChannelData(0), R = buffer.getChannelData(1);
    var i0 = Math.round(start * rate), n = Math.min(Math.round(8 * tau * rate), L.length - i0);
    var y = a * Math.sin(w), prev = 0;
    for (var i = 0; i < n; i++) {
      L[i0 + i] += y * (1 - pan);
      R[i0 + i] += y * (1 + pan);
      var nx = c * y - rr * prev;
      prev = y;
      y = nx;
    }
  }

  function bells(ctx) {
    var rate = ctx.sampleRate, buf = ctx.createBuffer(2, Math.round(12 * rate), rate);
    var tune = [[2.0, 587.33], [3.0, 698.46], [4.0, 880], [5.0, 783.99], [6.2, 698.46], [7.2, 587.33], [8.2, 523.25], [9.2, 587.33]];
    var partials = [[1, 0.16, 1.0], [2.0, 0.07, 0.6], [2.76, 0.05, 0.4], [5.4, 0.025, 0.2]];
    tune.forEach(function (note, k) {
      partials.forEach(function (p) { partial(buf, note[0], note[1] * p[0], p[1], p[2], k % 2 ? 0.2 : -0.2); });
    });
    [[2.0, 146.83], [6.2, 116.54], [8.2, 130.81]].forEach(function (low) {
      partial(buf, low[0], low[1], 0.12, 1.4, 0);
      partial(buf, low[0], low[1] * 2, 0.05, 0.6, 0);
    });
    var fade = Math.round(0.5 * rate);
    for (var c = 0; c < 2; c++) {
      var d = buf.getChannelData(c), len = d.length;
      for (var i = 0; i < fade; i++) d[len - fade + i] *= 1 - (i + 1) / fade;
    }
    return hiss(buf, -40);
  }

  function drums(ctx) {
    var rate = ctx.sampleRate, loop = sounds.drumLoop(ctx);
    var lead = Math.round(1.5 * rate), n = loop.length;
    var buf = ctx.createBuffer(2, lead + 2 * n, rate);
    for (var c = 0; c < 2; c++) {
      var src = loop.getChannelData(Math.min(c, loop.numberOfChannels - 1)), out = buf.getChannelData(c);
      for (var i = 0; i < n; i++) { out[lead + i] = 0.8 * src[i]; out[lead + n + i] = 0.8 * src[i]; }
    }
    return hiss(buf, -38);
  }

  sounds.hiss = hiss;
  sounds.bells = bells;
  sounds.drumsInHiss = drums;
})(globalThis);
