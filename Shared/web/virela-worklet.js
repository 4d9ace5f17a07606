/* The frame an audio-worklet processor of the browser preview is built on. The page turns
   virelaWorkletBase into module text and calls it inside the worklet scope, so the function is
   self-contained: it reads only the worklet's own globals (AudioWorkletProcessor, sampleRate) and
   defines nothing at load.
   Settings are validated against the processor's list; samples are cleaned on the way in (NaN and
   below 1e-20 -> 0, held within +-64) and checked on the way out (NaN or 1e9 and above silence the
   block); a delay-aligned dry line carries the input for mix and bypass; a change of delay is made
   behind a 10 ms fade; peaks, delay and load go to the page every 512 samples or more. */
function virelaWorkletBase() {
  'use strict';

  var DRY_LENGTH = 131072;          // samples per channel of each dry line (2^17)
  var DRY_MASK = DRY_LENGTH - 1;
  var MAX_LATENCY = 126976;         // samples, DRY_LENGTH - 4096
  var INPUT_LIMIT = 64;             // cleaned samples lie within +-64
  var TINY = 1e-20;                 // smaller magnitudes read as 0
  var OUTPUT_LIMIT = 1e9;           // an output reaching this breaks the block
  var FADE_SECONDS = 0.01;          // one full fade of the delay-change gate
  var GLIDE_SECONDS = 0.02;         // time constant of the mix, gain and bypass glides
  var SNAP = 1e-5;                  // a glide this close to its target takes it
  var REPORT_SAMPLES = 512;         // fewest samples between two meter messages
  var POSTED_FAULTS = 3;            // faults told to the page; later ones are only counted

  var FRAME_SETTINGS = {
    mix: { min: 0, max: 100, def: 100, unit: '%' },    // processed against delay-aligned dry
    out: { min: -48, max: 48, def: 0, unit: 'dB' },
    bypass: { bool: true, def: false }
  };

  var Parent = typeof AudioWorkletProcessor === 'function' ? AudioWorkletProcessor : Object;

  function isObject(v) { return v !== null && typeof v === 'object'; }
  function finiteNumber(v) { return typeof v === 'number' && isFinite(v); }
  function dbToGain(db) { return Math.pow(10, db / 20); }

  // The value a declared setting takes from a message, or the old one.
  function settingValue(spec, value, old) {
    if (spec.bool) return value === true;
    if (spec.options) return spec.options.indexOf(value) >= 0 ? value : old;
    if (!finiteNumber(value)) return old;
    return value < spec.min ? spec.min : value > spec.max ? spec.max : value;
  }

  function glideStep(value, target, k) {
    var next = value + (target - value) * k;
    return Math.abs(target - next) < SNAP ? target : next;
  }

  function clean(x) {
    var kept = Math.abs(x) >= TINY ? x : 0;    // NaN fails the test
    return kept > INPUT_LIMIT ? INPUT_LIMIT : kept < -INPUT_LIMIT ? -INPUT_LIMIT : kept;
  }

  function copy(from, to, n) {
    for (var i = 0; i < n; i++) to[i] = from[i];
  }

  function message(e) {
    return isObject(e) && typeof e.message === 'string' ? e.message : String(e);
  }

  class VirelaProcessor extends Parent {
    /** settings: name -> {min, max, def, unit} | {options, names, def} | {bool: true, def}, added to mix, out,
        bypass (an entry of the same name replaces the frame's). */
    constructor(settings) {
      super();
      var decl = {}, name;
      for (name in FRAME_SETTINGS) decl[name] = FRAME_SETTINGS[name];
      for (name in settings || {}) decl[name] = settings[name];
      this.decl = decl;
      this.names = Object.keys(decl);
      this.p = {};
      for (var i = 0; i < this.names.length; i++) this.p[this.names[i]] = decl[this.names[i]].def;

      this.fs = typeof sampleRate === 'number' && sampleRate > 0 ? sampleRate : 48000;
      this.ready = false;
      this.mixOverride = -1;            // percent a processor may hold the mix at instead of "mix"
      this.mix = 1;
      this.gain = 1;
      this.byp = 0;
      this.gate = 1;
      this.lat = 0;
      this.wait = 0;
      this.started = false;
      this.dry = [new Float32Array(DRY_LENGTH), new Float32Array(DRY_LENGTH)];
      this.dpos = 0;
      this.peak = { inPk: 0, outPk: 0 };
      this.count = 0;
      this.busyMs = 0;
      // Held as fractions from the start (0.5, then 0): a JavaScript engine may keep a field in the form
      // of its first value, and a field that starts whole and later holds a fraction changes the
      // object's layout, discarding the code compiled for it while the audio runs.
      this.spanMs = 0.5;
      this.load = 0.5;
      this.spanMs = 0;
      this.load = 0;
      this.overruns = 0;
      this.faults = 0;
      this.host = { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 };
      this.glideN = 128;
      this.glideK = 1 - Math.exp(-128 / (GLIDE_SECONDS * this.fs));   // for the usual block (see glide)
      this.sized(128);

      var self = this;
      if (this.port) this.port.onmessage = function (e) { self.receive(e.data); };
      this.start();
    }

    // Hooks a processor overrides.
    start() {}
    reset() {}
    latencyFor() { return 0; }
    run() { throw new Error('the processor has no run'); }
    report() { return null; }

    post(m) { if (this.port) this.port.postMessage(m); }

    // Block buffers for n frames; made again only when a longer block arrives.
    sized(n) {
      if (this.L && this.L.length >= n) return;
      this.L = new Float64Array(n);
      this.R = new Float64Array(n);
      this.cleanL = new Float64Array(n);
      this.cleanR = new Float64Array(n);
      this.dryL = new Float64Array(n);
      this.dryR = new Float64Array(n);
      this.mixL = new Float64Array(n);
      this.mixR = new Float64Array(n);
    }

    receive(d) {
      if (!isObject(d)) return;
      try {
        if (d.type === 'state') this.applySettings(d.state);
        else if (d.type === 'host') this.applyHost(d);
        else if (typeof this.message === 'function') this.message(d);
      } catch (e) {
        this.fault(message(e));
      }
    }

    applySettings(state) {
      if (!isObject(state)) return;
      for (var i = 0; i < this.names.length; i++) {
        var name = this.names[i];
        this.p[name] = settingValue(this.decl[name], state[name], this.p[name]);
      }
      if (!this.ready) {
        this.mix = this.mixTarget();
        this.gain = dbToGain(this.p.out);
        this.byp = this.p.bypass ? 1 : 0;
        this.ready = true;
      }
      if (typeof this.changed === 'function') this.changed(this.p);
    }

    applyHost(d) {
      var h = this.host;
      if (d.bpm === null) { h.bpm = 120; h.hasBpm = false; }
      else if (typeof d.bpm === 'number' && d.bpm > 1 && d.bpm < 2000) { h.bpm = d.bpm; h.hasBpm = true; }
      if (typeof d.playing === 'boolean') h.playing = d.playing;
      if (d.ppq === null) { h.ppq = 0; h.hasPosition = false; }
      else if (finiteNumber(d.ppq)) { h.ppq = d.ppq; h.hasPosition = true; }
    }

    process(inputs, outputs) {
      var out = outputs && outputs[0];
      if (!out || !out[0]) return true;
      var n = out[0].length;
      var began = Date.now();
      this.sized(n);
      this.takeInput(inputs && inputs[0], n);
      copy(this.cleanL, this.L, n);
      copy(this.cleanR, this.R, n);
      try {
        this.render(out, n);
      } catch (e) {
        this.passInput(out, n);
        this.fault(message(e));
      }
      this.count += n;
      if (this.count >= REPORT_SAMPLES && this.ready) {
        try {
          this.meter();
        } catch (e) {
          this.fault(message(e));
        }
      }
      this.measure(Date.now() - began, n);
      return true;
    }

    // The first input's channels, cleaned; silence when they are missing or of the wrong length.
    takeInput(input, n) {
      var left = input && input[0], right = input && (input[1] || input[0]);
      var cl = this.cleanL, cr = this.cleanR, peak = this.peak.inPk, i;
      if (!left || !right || left.length !== n || right.length !== n) {
        cl.fill(0, 0, n);
        cr.fill(0, 0, n);
        return;
      }
      for (i = 0; i < n; i++) {
        var l = clean(left[i]), r = clean(right[i]);
        cl[i] = l;
        cr[i] = r;
        var m = Math.max(Math.abs(l), Math.abs(r));
        if (m > peak) peak = m;
      }
      this.peak.inPk = peak;
    }

    passInput(out, n) {
      copy(this.cleanL, out[0], n);
      if (out[1]) copy(this.cleanR, out[1], n);
    }

    render(out, n) {
      var gateFrom = this.gate;
      var gateTo = this.updateGate(n);
      this.readDry(n);
      this.run(this.L, this.R, n);
      var h = this.host;
      if (h.playing && h.hasPosition) h.ppq += n / this.fs * h.bpm / 60;

      var mixFrom = this.mix, gainFrom = this.gain, bypassFrom = this.byp;
      this.glide(n);
      if (this.write(out, n, mixFrom, gainFrom, bypassFrom, gateFrom, gateTo)) {
        out[0].fill(0, 0, n);
        if (out[1]) out[1].fill(0, 0, n);
        this.fault('output was not a number');
      }
    }

    updateGate(n) {
      var step = n / (FADE_SECONDS * this.fs);
      var want = Math.round(this.latencyFor(this.p));
      want = want > 0 ? Math.min(MAX_LATENCY, want) : 0;   // NaN -> 0
      var gate = this.gate;
      if (this.wait > 0) this.wait -= n;
      if (want !== this.lat) {
        if (gate === 0 || !this.started) {
          this.lat = want;
          this.wait = this.started ? want : 0;
          this.reset();
          this.clearDry();
          gate = this.started ? 0 : 1;
        } else {
          gate = Math.max(0, gate - step);
        }
      } else {
        gate = this.wait > 0 ? Math.max(0, gate - step) : Math.min(1, gate + step);
      }
      this.gate = gate;
      this.started = true;
      return gate;
    }

    // Writes this block's input into the dry lines, then reads dryL, dryR `lat` samples back.
    readDry(n) {
      var lineL = this.dry[0], lineR = this.dry[1], L = this.L, R = this.R;
      var dryL = this.dryL, dryR = this.dryR, pos = this.dpos, i;
      for (i = 0; i < n; i++) {
        var at = (pos + i) & DRY_MASK;
        lineL[at] = L[i];
        lineR[at] = R[i];
      }
      var back = (pos - this.lat + DRY_LENGTH) & DRY_MASK;
      for (i = 0; i < n; i++) {
        var from = (back + i) & DRY_MASK;
        dryL[i] = lineL[from];
        dryR[i] = lineR[from];
      }
      this.dpos = (pos + n) & DRY_MASK;
    }

    mixTarget() {
      return (this.mixOverride >= 0 ? this.mixOverride : this.p.mix) / 100;
    }

    glide(n) {
      if (n !== this.glideN) {
        this.glideN = n;
        this.glideK = 1 - Math.exp(-n / (GLIDE_SECONDS * this.fs));
      }
      var k = this.glideK, p = this.p;
      this.mix = glideStep(this.mix, this.mixTarget(), k);
      this.gain = glideStep(this.gain, dbToGain(p.out), k);
      this.byp = glideStep(this.byp, p.bypass ? 1 : 0, k);
    }

    // Mixes the processed block with the dry one into the outputs; true when an output broke.
    write(out, n, mixFrom, gainFrom, bypassFrom, gateFrom, gateTo) {
      var mixL = this.mixL, mixR = this.mixR, L = this.L, R = this.R, dryL = this.dryL, dryR = this.dryR, i;
      var mixTo = this.mix, gainTo = this.gain, bypassTo = this.byp;
      if (mixFrom === mixTo && gainFrom === gainTo && bypassFrom === bypassTo && gateFrom === gateTo) {
        // Nothing glides: every interpolated value is its end value, so they are worked out once.
        var wetNow = mixTo * (1 - bypassTo), gNow = gainTo + bypassTo * (1 - gainTo);
        var shapedNow = gateTo * gateTo * (3 - 2 * gateTo);
        for (i = 0; i < n; i++) {
          mixL[i] = (dryL[i] + wetNow * (L[i] - dryL[i])) * gNow * shapedNow;
          mixR[i] = (dryR[i] + wetNow * (R[i] - dryR[i])) * gNow * shapedNow;
        }
      } else {
        for (i = 0; i < n; i++) {
          var t = (i + 1) / n;
          var bypassAt = bypassFrom + (bypassTo - bypassFrom) * t;
          var wet = (mixFrom + (mixTo - mixFrom) * t) * (1 - bypassAt);
          var gainAt = gainFrom + (gainTo - gainFrom) * t;
          var g = gainAt + bypassAt * (1 - gainAt);
          var gl = gateFrom + (gateTo - gateFrom) * t;
          var shaped = gl * gl * (3 - 2 * gl);
          mixL[i] = (dryL[i] + wet * (L[i] - dryL[i])) * g * shaped;
          mixR[i] = (dryR[i] + wet * (R[i] - dryR[i])) * g * shaped;
        }
      }
      return this.emit(out, n);
    }

    // Writes the mixed block out; a pair that is not a number or reaches 1e9 goes out as 0, 0 and
    // marks the block broken. Returns whether it broke.
    emit(out, n) {
      var outL = out[0], outR = out[1], mixL = this.mixL, mixR = this.mixR;
      var peak = this.peak.outPk, broken = false;
      for (var i = 0; i < n; i++) {
        var l = mixL[i], r = mixR[i];
        if (!(Math.abs(l) < OUTPUT_LIMIT) || !(Math.abs(r) < OUTPUT_LIMIT)) {
          l = 0;
          r = 0;
          broken = true;
        }
        outL[i] = l;
        if (outR) outR[i] = r;
        var m = Math.max(Math.abs(l), Math.abs(r));
        if (m > peak) peak = m;
      }
      if (!broken) this.peak.outPk = peak;
      return broken;
    }

    clearDry() {
      this.dry[0].fill(0);
      this.dry[1].fill(0);
    }

    fault(text) {
      this.faults++;
      try { this.reset(); } catch (e) { /* the processor starts clean as far as it can */ }
      this.clearDry();
      if (!finiteNumber(this.mix)) this.mix = 1;
      if (!finiteNumber(this.gain)) this.gain = 1;
      if (!finiteNumber(this.byp)) this.byp = 0;
      if (this.faults <= POSTED_FAULTS) this.post({ type: 'fault', message: text });
    }

    meter() {
      var m = { type: 'meter', inPk: this.peak.inPk, outPk: this.peak.outPk, latency: this.lat,
                load: this.load, overruns: this.overruns, span: this.count };
      this.peak.inPk = 0;
      this.peak.outPk = 0;
      this.count = 0;
      var extra = this.report();
      if (isObject(extra)) for (var k in extra) m[k] = extra[k];
      this.post(m);
    }

    // Load: busy wall-clock time over audio time, per second of audio.
    measure(elapsedMs, n) {
      var blockMs = n / this.fs * 1000;
      this.busyMs += elapsedMs;
      this.spanMs += blockMs;
      if (elapsedMs >= Math.ceil(blockMs) + 1) this.overruns++;
      if (this.spanMs >= 1000) {
        this.load = this.busyMs / this.spanMs;
        this.busyMs = 0;
        this.spanMs = 0;
      }
    }
  }

  // In-place radix-2 FFT of two arrays of a power-of-two length; the forward transform uses
  // e^(-i 2 pi k / n), the inverse e^(+i 2 pi k / n) and scales by 1 / n. Every butterfly is the
  // textbook one with the twiddle cos/sin (2 pi j / len) read from tables of length n/2; tables per
  // length are built once. Butterflies of one stage are independent and one of the next stage needs
  // only the two values its inputs came from, so stages run two at a time over blocks of four values
  // (half the loads and stores) without changing any result.
  var tables = {};
  function fftTables(n) {
    var t = tables[n];
    if (t) return t;
    var bits = 0, i;
    while ((1 << bits) < n) bits++;
    var rev = new Int32Array(n), half = n >> 1;
    var cos = new Float64Array(Math.max(1, half)), sin = new Float64Array(Math.max(1, half));
    for (i = 0; i < n; i++) {
      var r = 0;
      for (var b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
      rev[i] = r;
    }
    for (i = 0; i < half; i++) {
      cos[i] = Math.cos(2 * Math.PI * i / n);
      sin[i] = Math.sin(2 * Math.PI * i / n);
    }
    // Per stage of length len, contiguous: entries [len/2 - 1, len - 1) hold the twiddles j * (n / len).
    var stageCos = new Float64Array(Math.max(1, n - 1)), stageSin = new Float64Array(Math.max(1, n - 1));
    for (var len = 2; len <= n; len <<= 1) {
      var h = len >> 1, stride = n / len;
      for (var j = 0; j < h; j++) {
        stageCos[h - 1 + j] = cos[j * stride];
        stageSin[h - 1 + j] = sin[j * stride];
      }
    }
    t = tables[n] = { rev: rev, cos: stageCos, sin: stageSin };
    return t;
  }

  // Stages len and 2 len together, h = len / 2: in each block of 4h values, for each j < h, values
  // j, j + h, j + 2h, j + 3h meet; stage len pairs (0, 1) and (2, 3) with twiddle A[j], stage 2 len
  // pairs (0, 2) with B[j] and (1, 3) with B[j + h]. s = -1 turns each twiddle into its conjugate.
  function twoStages(re, im, n, h, cos, sin, s) {
    var a0 = h - 1, b0 = 2 * h - 1, step = 4 * h;
    for (var g = 0; g < n; g += step) {
      for (var j = 0; j < h; j++) {
        var i0 = g + j, i1 = i0 + h, i2 = i1 + h, i3 = i2 + h;
        var wr = cos[a0 + j], wi = s * sin[a0 + j];
        var xr = re[i1], xi = im[i1];
        var tr = wr * xr + wi * xi, ti = wr * xi - wi * xr;
        var r0 = re[i0], m0 = im[i0];
        var x1r = r0 - tr, x1i = m0 - ti, x0r = r0 + tr, x0i = m0 + ti;
        xr = re[i3]; xi = im[i3];
        tr = wr * xr + wi * xi; ti = wr * xi - wi * xr;
        var r2 = re[i2], m2 = im[i2];
        var x3r = r2 - tr, x3i = m2 - ti, x2r = r2 + tr, x2i = m2 + ti;
        wr = cos[b0 + j]; wi = s * sin[b0 + j];
        tr = wr * x2r + wi * x2i; ti = wr * x2i - wi * x2r;
        re[i2] = x0r - tr; im[i2] = x0i - ti;
        re[i0] = x0r + tr; im[i0] = x0i + ti;
        wr = cos[b0 + j + h]; wi = s * sin[b0 + j + h];
        tr = wr * x3r + wi * x3i; ti = wr * x3i - wi * x3r;
        re[i3] = x1r - tr; im[i3] = x1i - ti;
        re[i1] = x1r + tr; im[i1] = x1i + ti;
      }
    }
  }

  function oneStage(re, im, n, h, cos, sin, s) {
    for (var g = 0; g < n; g += 2 * h) {
      for (var j = 0; j < h; j++) {
        var i0 = g + j, i1 = i0 + h;
        var wr = cos[h - 1 + j], wi = s * sin[h - 1 + j];
        var xr = re[i1], xi = im[i1];
        var tr = wr * xr + wi * xi, ti = wr * xi - wi * xr;
        var r0 = re[i0], m0 = im[i0];
        re[i1] = r0 - tr; im[i1] = m0 - ti;
        re[i0] = r0 + tr; im[i0] = m0 + ti;
      }
    }
  }

  function fft(re, im, inverse) {
    var n = re.length;
    if (n < 2) return;
    var t = fftTables(n), rev = t.rev, i, x;
    for (i = 0; i < n; i++) {
      var j = rev[i];
      if (i < j) {
        x = re[i]; re[i] = re[j]; re[j] = x;
        x = im[i]; im[i] = im[j]; im[j] = x;
      }
    }
    var s = inverse ? -1 : 1, len = 2;
    for (; 2 * len <= n; len *= 4) twoStages(re, im, n, len >> 1, t.cos, t.sin, s);
    if (len <= n) oneStage(re, im, n, len >> 1, t.cos, t.sin, s);
    if (inverse) {
      var scale = 1 / n;
      for (i = 0; i < n; i++) { re[i] *= scale; im[i] *= scale; }
    }
  }

  // Transforms that leave their bins in bit-reversed order, for work done per bin between a forward
  // and an inverse transform (no reordering either way). The forward runs decimation in frequency,
  // the inverse decimation in time, both in radix-4 passes (two radix-2 stages with three twiddle
  // products where they take four, the last pass with none), an odd power of two adding one radix-2
  // stage over the whole length. The forward reads two windowed rings (left as the real parts, right
  // as the imaginary) in its first pass; the inverse adds into two rings in its last. Results agree
  // with fft to within rounding, not bit for bit.
  var plans = {};
  function scrambledFft(n) {
    if (plans[n]) return plans[n];
    var whole = fftTables(n), bits = 0, len, i;
    while ((1 << bits) < n) bits++;
    var cosT = new Float64Array(n / 2), sinT = new Float64Array(n / 2);
    for (i = 0; i < n / 2; i++) {
      cosT[i] = Math.cos(2 * Math.PI * i / n);
      sinT[i] = Math.sin(2 * Math.PI * i / n);
    }
    // Per radix-4 pass of length len (q = len / 4): cos and sin of 2 pi m j / len, m = 1, 2, 3, j < q,
    // six rows of q; entries from half a turn on are the exact negatives of those half a turn earlier.
    var passes = {};
    for (len = 16; len <= n; len *= 4) {
      var q = len / 4, step = n / len, tw = new Float64Array(6 * q);
      for (var m = 1; m <= 3; m++) {
        for (var j = 0; j < q; j++) {
          var a = m * j * step;
          tw[(2 * m - 2) * q + j] = a < n / 2 ? cosT[a] : -cosT[a - n / 2];
          tw[(2 * m - 1) * q + j] = a < n / 2 ? sinT[a] : -sinT[a - n / 2];
        }
      }
      passes[len] = tw;
    }
    var plan = { n: n, odd: bits % 2 === 1, rev: whole.rev, cos: cosT, sin: sinT, passes: passes };
    plans[n] = plan;
    return plan;
  }

  // Runs of this many values or fewer take all their passes in turn (they stay in the cache); a longer
  // run takes its first pass forward (its last inverse) over its whole length, and each quarter the rest.
  var CACHE_RUN = 1024;

  // Forward radix-4 butterflies of the passes of lengths count ... 4 over count values from `at`.
  function forwardPasses(re, im, at, count, plan) {
    if (count > CACHE_RUN) {
      forwardPass(re, im, at, count, count, plan.passes[count]);
      for (var part = at; part < at + count; part += count >> 2) forwardPasses(re, im, part, count >> 2, plan);
      return;
    }
    for (var len = count; len >= 16; len >>= 2) forwardPass(re, im, at, count, len, plan.passes[len]);
    for (var k = at; k < at + count; k += 4) {
      var r0 = re[k], r1 = re[k + 1], r2 = re[k + 2], r3 = re[k + 3];
      var m0 = im[k], m1 = im[k + 1], m2 = im[k + 2], m3 = im[k + 3];
      var p0r = r0 + r2, p0i = m0 + m2, p1r = r0 - r2, p1i = m0 - m2;
      var q0r = r1 + r3, q0i = m1 + m3, q1r = r1 - r3, q1i = m1 - m3;
      re[k] = p0r + q0r; im[k] = p0i + q0i;
      re[k + 1] = p0r - q0r; im[k + 1] = p0i - q0i;
      re[k + 2] = p1r + q1i; im[k + 2] = p1i - q1r;
      re[k + 3] = p1r - q1i; im[k + 3] = p1i + q1r;
    }
  }

  // The forward pass of length len (q = len / 4) over count values from `at`, twiddle by twiddle.
  function forwardPass(re, im, at, count, len, tw) {
    var q = len >> 2;
    for (var j = 0; j < q; j++) {
      var c1 = tw[j], s1 = tw[q + j], c2 = tw[2 * q + j], s2 = tw[3 * q + j], c3 = tw[4 * q + j], s3 = tw[5 * q + j];
      for (var i0 = at + j; i0 < at + count; i0 += len) {
        var i1 = i0 + q, i2 = i1 + q, i3 = i2 + q;
        var a0r = re[i0] + re[i2], a0i = im[i0] + im[i2], a1r = re[i0] - re[i2], a1i = im[i0] - im[i2];
        var b0r = re[i1] + re[i3], b0i = im[i1] + im[i3], b1r = re[i1] - re[i3], b1i = im[i1] - im[i3];
        re[i0] = a0r + b0r;
        im[i0] = a0i + b0i;
        var xr = a0r - b0r, xi = a0i - b0i;
        re[i1] = xr * c2 + xi * s2;
        im[i1] = xi * c2 - xr * s2;
        xr = a1r + b1i; xi = a1i - b1r;
        re[i2] = xr * c1 + xi * s1;
        im[i2] = xi * c1 - xr * s1;
        xr = a1r - b1i; xi = a1i + b1r;
        re[i3] = xr * c3 + xi * s3;
        im[i3] = xi * c3 - xr * s3;
      }
    }
  }

  // Inverse radix-4 butterflies of the passes of lengths 4 ... count over count values from `at`,
  // each value first multiplied by gains[gainOf[its place]].
  function inversePasses(re, im, at, count, plan, gains, gainOf) {
    if (count > CACHE_RUN) {
      for (var part = at; part < at + count; part += count >> 2) inversePasses(re, im, part, count >> 2, plan, gains, gainOf);
      inversePass(re, im, at, count, count, plan.passes[count]);
      return;
    }
    for (var k = at; k < at + count; k += 4) {
      var g0 = gains[gainOf[k]], g1 = gains[gainOf[k + 1]], g2 = gains[gainOf[k + 2]], g3 = gains[gainOf[k + 3]];
      var r0 = re[k] * g0, r1 = re[k + 1] * g1, r2 = re[k + 2] * g2, r3 = re[k + 3] * g3;
      var m0 = im[k] * g0, m1 = im[k + 1] * g1, m2 = im[k + 2] * g2, m3 = im[k + 3] * g3;
      var e0r = r0 + r1, e0i = m0 + m1, e1r = r0 - r1, e1i = m0 - m1;
      var pr = r2 + r3, pi = m2 + m3, mr = r2 - r3, mi = m2 - m3;
      re[k] = e0r + pr; im[k] = e0i + pi;
      re[k + 2] = e0r - pr; im[k + 2] = e0i - pi;
      re[k + 1] = e1r - mi; im[k + 1] = e1i + mr;
      re[k + 3] = e1r + mi; im[k + 3] = e1i - mr;
    }
    for (var len = 16; len <= count; len <<= 2) inversePass(re, im, at, count, len, plan.passes[len]);
  }

  // The inverse pass of length len (q = len / 4) over count values from `at`, twiddle by twiddle.
  function inversePass(re, im, at, count, len, tw) {
    var q = len >> 2;
    for (var j = 0; j < q; j++) {
      var c1 = tw[j], s1 = tw[q + j], c2 = tw[2 * q + j], s2 = tw[3 * q + j], c3 = tw[4 * q + j], s3 = tw[5 * q + j];
      for (var i0 = at + j; i0 < at + count; i0 += len) {
        var i1 = i0 + q, i2 = i1 + q, i3 = i2 + q;
        var xr = re[i1], xi = im[i1];
        var x1r = xr * c2 - xi * s2, x1i = xr * s2 + xi * c2;
        xr = re[i2]; xi = im[i2];
        var x2r = xr * c1 - xi * s1, x2i = xr * s1 + xi * c1;
        xr = re[i3]; xi = im[i3];
        var x3r = xr * c3 - xi * s3, x3i = xr * s3 + xi * c3;
        var x0r = re[i0], x0i = im[i0];
        var f0r = x0r + x1r, f0i = x0i + x1i, f1r = x0r - x1r, f1i = x0i - x1i;
        var sr = x2r + x3r, si = x2i + x3i, dr = x2r - x3r, di = x2i - x3i;
        re[i0] = f0r + sr; im[i0] = f0i + si;
        re[i2] = f0r - sr; im[i2] = f0i - si;
        re[i1] = f1r - di; im[i1] = f1i + dr;
        re[i3] = f1r + di; im[i3] = f1i - dr;
      }
    }
  }

  /** The forward transform of l[(at + k) mod n] * window[k] (real parts) and r[...] * window[k]
      (imaginary parts), k < n, into re and im with bin k at plan.rev[k]. */
  function forwardFromRings(plan, l, r, at, window, re, im) {
    var n = plan.n, mask = n - 1, k;
    if (plan.odd) {
      var h = n >> 1, cosT = plan.cos, sinT = plan.sin;
      for (k = 0; k < h; k++) {
        var a = (at + k) & mask, b = (at + k + h) & mask, wa = window[k], wb = window[k + h];
        var ar = l[a] * wa, ai = r[a] * wa, br = l[b] * wb, bi = r[b] * wb;
        var dr = ar - br, di = ai - bi, c = cosT[k], s = sinT[k];
        re[k] = ar + br;
        im[k] = ai + bi;
        re[k + h] = dr * c + di * s;
        im[k + h] = di * c - dr * s;
      }
      if (h >= 4) {
        forwardPasses(re, im, 0, h, plan);
        forwardPasses(re, im, h, h, plan);
      }
      return;
    }
    for (k = 0; k < n; k++) {
      var from = (at + k) & mask;
      re[k] = l[from] * window[k];
      im[k] = r[from] * window[k];
    }
    if (n >= 4) forwardPasses(re, im, 0, n, plan);
  }

  /** The inverse of forwardFromRings without its division by n, of the values each multiplied by a
      gain (place i by gains[gainOf[i]]), added into the rings: l[(at + k) mod n] += real part of value
      k * window[k], r likewise with the imaginary part. re and im are left as scratch. */
  function inverseAddToRings(plan, re, im, gains, gainOf, window, l, r, at) {
    var n = plan.n, mask = n - 1, k;
    if (n < 4) {
      for (k = 0; k < n; k++) {
        re[k] *= gains[gainOf[k]];
        im[k] *= gains[gainOf[k]];
      }
    }
    if (plan.odd) {
      var h = n >> 1, cosT = plan.cos, sinT = plan.sin;
      if (h >= 4) {
        inversePasses(re, im, 0, h, plan, gains, gainOf);
        inversePasses(re, im, h, h, plan, gains, gainOf);
      }
      for (k = 0; k < h; k++) {
        var c = cosT[k], s = sinT[k], xr = re[k + h], xi = im[k + h];
        var tr = xr * c - xi * s, ti = xr * s + xi * c, ar = re[k], ai = im[k];
        var a = (at + k) & mask, b = (at + k + h) & mask, wa = window[k], wb = window[k + h];
        l[a] += (ar + tr) * wa;
        r[a] += (ai + ti) * wa;
        l[b] += (ar - tr) * wb;
        r[b] += (ai - ti) * wb;
      }
      return;
    }
    if (n >= 4) inversePasses(re, im, 0, n, plan, gains, gainOf);
    for (k = 0; k < n; k++) {
      var to = (at + k) & mask;
      l[to] += re[k] * window[k];
      r[to] += im[k] * window[k];
    }
  }

  return { VirelaProcessor: VirelaProcessor, fft: fft, scrambledFft: scrambledFft, forwardFromRings: forwardFromRings,
    inverseAddToRings: inverseAddToRings };
}
