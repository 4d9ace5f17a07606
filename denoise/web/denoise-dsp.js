/* The noise reducer of the browser preview, carried over from the plug-in's denoiser formula for
   formula and in the same order of operations: sine-windowed STFT at four-fold overlap with both
   channels in one complex transform, a minimum-statistics noise floor or a learned profile, a
   decision-directed Wiener gain above the reduction floor, smoothed across bins and in time.
   Two self-contained functions that the page turns into worklet module text: virelaDenoiseMath
   (shared definitions) and virelaDenoiseWorklet (the processor "virela-denoise", built on the
   frame of virelaWorkletBase). Nothing runs at load. */

function virelaDenoiseMath() {
  'use strict';

  var QUALITIES = ['fast', 'balanced', 'fine'];
  var QUALITY_SIZE = [1024, 2048, 4096];   // window length at rates up to 70 kHz
  var BANDS = 96;                          // display bands, 20 Hz ... 20 kHz
  var PROFILE_POINTS = 2049;               // profile levels, 0 Hz ... half the profile's rate
  var LOWEST_RATE = 8000, HIGHEST_RATE = 768000;   // Hz, a profile's sample rate
  var LARGEST_LEVEL = 1e6;                 // dB; a level this large marks a corrupt profile
  var LOWEST_DB = -200, HIGHEST_DB = 60;

  /** Window length of a base size at a sample rate: windows keep their length in time. */
  function windowLength(base, fs) {
    return fs > 140000 ? base * 4 : fs > 70000 ? base * 2 : base;
  }

  function qualitySize(quality, fs) {
    var q = QUALITIES.indexOf(quality);
    return windowLength(QUALITY_SIZE[q < 0 ? 1 : q], fs);
  }

  function bandCentre(b) { return 20 * Math.pow(1000, b / 95); }

  /** dB re full-scale sine + refDb = dB on the engine's power scale, for window length n. */
  function refDb(n) { return 10 * Math.log10(2 * n / (Math.PI * Math.PI)); }

  /** Rounded to 0.01 dB, halves away from zero. */
  function centi(db) {
    var x = db * 100;
    return (x < 0 ? -Math.round(-x) : Math.round(x)) / 100;
  }

  /** A level given by a page: below -200 dB reads -200, otherwise capped at 60 and rounded to 0.01. */
  function faceLevel(db) {
    return Math.fround(db < LOWEST_DB ? LOWEST_DB : centi(Math.min(db, HIGHEST_DB)));
  }

  /** A learned power as a profile level: 10 log10 (power + 1e-20) rounded to 0.01, within -200 ... 60. */
  function profileLevel(power) {
    var db = centi(10 * Math.log10(power + 1e-20));
    return Math.fround(db < LOWEST_DB ? LOWEST_DB : db > HIGHEST_DB ? HIGHEST_DB : db);
  }

  /** The profile's levels when fs lies in 8000 ... 768000 and db holds exactly 2049 numbers of
      magnitude below 1e6 (each then held within -200 ... 60 and rounded); null otherwise. */
  function checkProfile(fs, db) {
    if (typeof fs !== 'number' || !(fs >= LOWEST_RATE && fs <= HIGHEST_RATE)) return null;
    if (db === null || typeof db !== 'object' || db.length !== PROFILE_POINTS) return null;
    var levels = new Float32Array(PROFILE_POINTS);
    for (var i = 0; i < PROFILE_POINTS; i++) {
      var v = db[i];
      if (typeof v !== 'number' || !(Math.abs(v) < LARGEST_LEVEL)) return null;
      levels[i] = faceLevel(v);
    }
    return levels;
  }

  /** R of the smoothing laws: SMOOTHING (%) as a share held within 0 ... 1 (0 for NaN). */
  function smoothingShare(smoothing) {
    return smoothing > 0 ? Math.min(smoothing, 100) / 100 : 0;
  }

  /** Gain-smoothing half-width of bin k: about 20 Hz * R to each side at the bottom, growing by 3 % of
      the bin index times R, at most 64 bins. */
  function smoothingWidth(r, binHz, k) {
    return Math.min(64, Math.floor(20 * r / binHz + 0.5 + 0.03 * r * k));
  }

  /** Time constant (s) of the a-priori estimate for SMOOTHING (%). */
  function smoothingTime(smoothing) {
    var s = smoothing < 0 ? 0 : Math.min(smoothing, 100) / 100;
    return 0.4 * (s * s);
  }

  /** Share of the reduction kept at a bin whose place between 20 Hz and 20 kHz is logF (0 ... 1), for
      TILT t (-1 ... 1): a positive tilt spares the highs, a negative one the lows. */
  function tiltKeep(t, logF) {
    return t >= 0 ? 1 - t * logF : 1 + t * (1 - logF);
  }

  return {
    QUALITIES: QUALITIES, QUALITY_SIZE: QUALITY_SIZE, BANDS: BANDS, PROFILE_POINTS: PROFILE_POINTS,
    windowLength: windowLength, qualitySize: qualitySize, bandCentre: bandCentre, refDb: refDb,
    centi: centi, faceLevel: faceLevel, profileLevel: profileLevel, checkProfile: checkProfile,
    smoothingShare: smoothingShare, smoothingWidth: smoothingWidth, smoothingTime: smoothingTime,
    tiltKeep: tiltKeep
  };
}

function virelaDenoiseWorklet(B, M) {
  'use strict';

  var BANDS = M.BANDS, PROFILE_POINTS = M.PROFILE_POINTS, PROFILE_LAST = PROFILE_POINTS - 1;
  var STORE_ROWS = 6;             // rows of sub-window minima (6 x 0.25 s watched)
  var MAX_SEGMENTS = 32;          // learning segments kept before neighbours are joined
  var WARMUP_WINDOWS = 4;         // windows after a clear that are never heard
  var QUIET_PER_BIN = 1e-13;
  var EPSILON = 1e-30;
  var GAMMA_CAP = 1e9;
  var FAST_SLOPE = 0.15, FAST_OFFSET = 4;
  var XI_FLOOR = 0.001;
  var PRIOR_CAP = 1e6;
  var CHECK_LIMIT = 1e9;
  var ATTACK_SECONDS = 0.003;
  var LISTEN_GLIDE_SECONDS = 0.02;
  var SNAP = 1e-5;
  var LIMIT_PASSES = 4;
  var LN2 = 0.6931471805599453;   // peak margin: a factor 2 in power
  var FEWEST_WINDOWS = 4, SHORTEST_SECONDS = 0.5, FIRST_SEGMENT_WINDOWS = 4, OUTLIER_RATIO = 4;
  var SILENT_DB = -200;
  var WARM_WINDOWS = 60;          // noise windows each window state hears at start

  // The denoiser's settings as the plug-in lists them (the same ids, ranges, defaults, units and choices;
  // the page's tests hold the two lists together), with the output gain's range in place of the frame's
  // own; learning and listening are face switches here, as they are in the plug-in.
  var SETTINGS = {
    mode: { options: ['learn', 'adaptive'], names: ['Learned', 'Adaptive'], def: 'learn' },
    quality: { options: M.QUALITIES, names: ['Fast', 'Balanced', 'Fine'], def: 'balanced' },
    reduction: { min: 0, max: 40, def: 12, unit: 'dB' },      // the deepest cut
    threshold: { min: -12, max: 18, def: 4, unit: 'dB' },     // above the noise: counts as signal
    smoothing: { min: 0, max: 100, def: 50, unit: '%' },      // steadying in time and across bins
    release: { min: 0, max: 500, def: 120, unit: 'ms' },      // how fast an opened gain closes
    tilt: { min: -100, max: 100, def: 0, unit: '%' },         // share of the reduction spared at the top (+) or bottom (-)
    out: { min: -24, max: 24, def: 0, unit: 'dB' },           // output gain
    learn: { bool: true, def: false },
    listen: { bool: true, def: false }
  };

  function biasFor(base) { return base === 1024 ? 1.5 : base === 2048 ? 1.78 : 2.25; }
  function roundedWindows(seconds, hopT) { return Math.max(2, Math.floor(seconds / hopT + 0.5)); }
  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  // ---- window state: sizes, rings, per-bin arrays and tables of one window length ----

  function makeWin(n, base, fs) {
    var nb = n / 2 + 1, F = Float64Array, I = Int32Array;
    var w = {
      size: n, mask: n - 1, hop: n / 4, half: n / 2, nb: nb, hopT: (n / 4) / fs, binHz: fs / n,
      pos: 0, opos: 0, fill: 0, frames: 0, cnt: 0, tn: 0, tv: 0, su: 0, sf: 0, tt: 0,
      sn: 0, sLen: 4, ns: 0, wKey: -1, redKey: -1e9, tiltKey: -1e9,
      plan: B.scrambledFft(n), win: new F(n), synthesis: new F(n), inL: new F(n), inR: new F(n), outL: new F(n), outR: new F(n), re: new F(n), im: new F(n),
      psd: new F(nb), noise: new F(nb), floor: new F(nb), prior: new F(nb), gain: new F(nb), tmp: new F(nb),
      acc: new F(nb), sm: new F(nb), actMin: new F(nb), minSt: new F(nb), nAd: new F(nb), lg: new F(nb),
      logF: new F(nb), sacc: new F(nb), cs: new F(nb + 1), store: new F(STORE_ROWS * nb),
      seg: new F(MAX_SEGMENTS * nb), srt: new F(MAX_SEGMENTS),
      biased: new F(nb).fill(1), logOf: new F(nb).fill(Math.log(1)),
      wSm: new I(nb), smLo: new I(nb), smHi: new I(nb), smCount: new F(nb),
      span: new F(nb), drop: new F(nb), lowered: new I(LIMIT_PASSES * nb),
      binSlot: new I(nb), mirrorSlot: new I(nb), slotBin: new I(n),
      wPk: new I(nb), pkLo: new I(nb), pkHi: new I(nb), pkShare: new F(nb),
      pkFirst: new I(nb).fill(nb), pkLast: new I(nb),
      bLo: new I(BANDS), bHi: new I(BANDS), bFr: new F(BANDS)
    };
    w.sub = roundedWindows(0.25, w.hopT);
    w.warm = roundedWindows(0.12, w.hopT);
    w.aS = Math.exp(-w.hopT / 0.12);
    w.bias = biasFor(base);
    w.refDb = M.refDb(n);
    fillTables(w);
    fillBands(w);
    clearWin(w);
    return w;
  }

  function fillTables(w) {
    var lnThousand = Math.log(1000), k;
    for (var i = 0; i < w.size; i++) {
      w.win[i] = Math.sin(Math.PI * (i + 0.5) / w.size);
      // Four overlapping sine windows squared sum to 2, hence the 0.5; the inverse transform leaves
      // n times the signal.
      w.synthesis[i] = w.win[i] * 0.5 / w.size;
    }
    var rev = w.plan.rev;
    for (i = 0; i < w.size; i++) w.slotBin[rev[i]] = i <= w.half ? i : w.size - i;
    for (k = 0; k < w.nb; k++) {
      w.binSlot[k] = rev[k];
      w.mirrorSlot[k] = rev[k === 0 ? 0 : w.size - k];
      w.logF[k] = clamp(Math.log(Math.max(1, k * w.binHz) / 20) / lnThousand, 0, 1);
      var width = clamp(Math.floor(0.1 * k + 0.5), 8, 48);
      w.wPk[k] = width;
      w.pkLo[k] = Math.max(1, k - width);
      w.pkHi[k] = Math.min(w.half, k + width);
      w.pkShare[k] = 1 / (w.pkHi[k] - w.pkLo[k] + 1);
    }
    // Bins first ... last are those whose neighbourhood holds bin i.
    for (k = 1; k < w.nb; k++) {
      for (i = w.pkLo[k]; i <= w.pkHi[k]; i++) {
        if (k < w.pkFirst[i]) w.pkFirst[i] = k;
        if (k > w.pkLast[i]) w.pkLast[i] = k;
      }
    }
  }

  // Display bands: first and last bin, or -1 (out of range) / -2 (interpolated with bFr).
  function fillBands(w) {
    var r = Math.pow(1000, 0.5 / 95);
    for (var b = 0; b < BANDS; b++) {
      var fc = M.bandCentre(b), xc = fc / w.binHz, x0 = fc / r / w.binHz, x1 = fc * r / w.binHz;
      w.bFr[b] = 0;
      if (xc >= w.half) {
        w.bLo[b] = w.bHi[b] = -1;
      } else if (x1 - x0 < 1.5) {
        w.bLo[b] = Math.floor(xc);
        w.bHi[b] = -2;
        w.bFr[b] = xc - Math.floor(xc);
      } else {
        w.bLo[b] = Math.ceil(x0);
        w.bHi[b] = Math.min(w.half, Math.floor(x1));
      }
    }
  }

  /** Forgets the running state; keeps the tables, the learned noise, the keyed tables and the segments. */
  function clearWin(w) {
    [w.inL, w.inR, w.outL, w.outR, w.prior, w.acc, w.sm, w.actMin, w.nAd, w.store].forEach(function (a) { a.fill(0); });
    w.gain.fill(1);
    w.minSt.fill(Infinity);
    w.pos = w.opos = w.fill = w.frames = w.cnt = 0;
    w.tn = w.tv = w.su = w.sf = w.tt = 0;
  }

  function setWidth(w, k, width) {
    w.wSm[k] = width;
    w.smLo[k] = Math.max(0, k - width);
    w.smHi[k] = Math.min(w.half, k + width);
    w.smCount[k] = width !== 0 ? w.smHi[k] - w.smLo[k] + 1 : 1;
  }

  function makeWidths(w, smoothing) {
    if (smoothing === w.wKey) return;
    w.wKey = smoothing;
    var r = M.smoothingShare(smoothing);
    for (var k = 0; k < w.nb; k++) setWidth(w, k, M.smoothingWidth(r, w.binHz, k));
  }

  function makeFloor(w, reduction, tilt) {
    if (reduction === w.redKey && tilt === w.tiltKey) return;
    w.redKey = reduction;
    w.tiltKey = tilt;
    var t = tilt / 100, d = -reduction * Math.LN10 / 20;
    for (var k = 0; k < w.nb; k++) w.floor[k] = Math.exp(d * M.tiltKeep(t, w.logF[k]));
  }

  /** sums[k] = values[0] + ... + values[k - 1] for k = 0 ... count. */
  function runningSums(values, sums, count) {
    var sum = 0;
    sums[0] = 0;
    for (var k = 0; k < count; k++) {
      sum += values[k];
      sums[k + 1] = sum;
    }
  }

  // ---- adaptive noise floor (minimum statistics) ----

  function warmUp(w) {
    var psd = w.psd, sm = w.sm, count = w.tn + 1;
    for (var k = 0; k < w.nb; k++) sm[k] = sm[k] + (psd[k] - sm[k]) / count;
    ++w.tn;
    if (w.tn < w.warm) return false;
    w.actMin.set(sm);
    w.tv = 0;
    w.tt = 0;
    return true;
  }

  function storeSubWindow(w) {
    var nb = w.nb, minSt = w.minSt, store = w.store;
    store.set(w.actMin, w.su * nb);
    w.su = (w.su + 1) % STORE_ROWS;
    if (w.sf < STORE_ROWS) ++w.sf;
    for (var k = 0; k < nb; k++) minSt[k] = store[k];
    for (var row = 1; row < w.sf; row++) {
      var at = row * nb;
      for (k = 0; k < nb; k++) if (store[at + k] < minSt[k]) minSt[k] = store[at + k];
    }
    w.actMin.set(w.sm);
    w.tv = 0;
  }

  function track(w) {
    var psd = w.psd, sm = w.sm, actMin = w.actMin, aS = w.aS, rest = 1 - aS;
    for (var k = 0; k < w.nb; k++) {
      var smoothed = aS * sm[k] + rest * psd[k];
      sm[k] = smoothed;
      if (smoothed < actMin[k]) actMin[k] = smoothed;
    }
    if (++w.tv === w.sub) storeSubWindow(w);
    if (w.tt < STORE_ROWS * w.sub) ++w.tt;
  }

  // Most bins' minima hold still from window to window: log and exp are taken again only when
  // their argument changed (each cached pair is a true x, f(x)).
  function biasedLogMinimum(w) {
    var b = 1 + (w.bias - 1) * w.tt / (STORE_ROWS * w.sub);
    var actMin = w.actMin, minSt = w.minSt, lg = w.lg, arg = w.biased, logOf = w.logOf;
    for (var k = 0; k < w.nb; k++) {
      var x = (actMin[k] < minSt[k] ? actMin[k] : minSt[k]) * b + 1e-30;
      if (x !== arg[k]) {
        arg[k] = x;
        logOf[k] = Math.log(x);
      }
      lg[k] = logOf[k];
    }
  }

  // No bin may stand more than ln 2 above the mean log of its neighbourhood, in passes whose sums are
  // taken at the start of the pass. The first pass sums every neighbourhood; the later ones follow
  // the few bins lowered, whose drops change only the neighbourhoods holding them. Returns how many
  // entries `lowered` holds: every bin lowered, once per pass that lowered it.
  function limitPeaks(w) {
    var half = w.half, lg = w.lg, cs = w.cs, lo = w.pkLo, hi = w.pkHi, share = w.pkShare;
    var span = w.span, drop = w.drop, lowered = w.lowered, count = 0, k;
    runningSums(lg, cs, half + 1);
    for (k = 1; k <= half; k++) {
      span[k] = cs[hi[k] + 1] - cs[lo[k]];
      var top = span[k] * share[k] + LN2, v = lg[k];
      if (top < v) {
        drop[k] = top - v;
        lg[k] = top;
        lowered[count++] = k;
      }
    }
    for (var pass = 1, from = 0; pass < LIMIT_PASSES && count > from; pass++) {
      var found = lowerAgain(w, from, count);
      from = count;
      count = found;
    }
    return count;
  }

  // A later pass over the neighbourhoods of the bins lowered[from ... to - 1]; appends the bins it
  // lowers to `lowered` and returns the new count.
  function lowerAgain(w, from, to) {
    var span = w.span, lg = w.lg, drop = w.drop, share = w.pkShare, first = w.pkFirst, last = w.pkLast;
    var lowered = w.lowered, found = to, n, k, i;
    for (n = from; n < to; n++) {
      i = lowered[n];
      for (k = first[i]; k <= last[i]; k++) span[k] += drop[i];
    }
    for (n = from; n < to; n++) {
      i = lowered[n];
      for (k = first[i]; k <= last[i]; k++) {
        var top = span[k] * share[k] + LN2;
        if (top < lg[k]) {
          drop[k] = top - lg[k];
          lg[k] = top;
          lowered[found++] = k;
        }
      }
    }
    return found;
  }

  // nAd = exp (lg) above bin 0, bin 0 a copy of bin 1. Where no pass lowered a bin, lg is the log of
  // the biased minimum, whose exp is that minimum again (to within rounding), so only the lowered
  // bins take one.
  function floorFromLog(w, loweredCount) {
    var nAd = w.nAd, lg = w.lg, biased = w.biased, lowered = w.lowered;
    for (var k = 1; k <= w.half; k++) nAd[k] = biased[k];
    for (var n = 0; n < loweredCount; n++) {
      k = lowered[n];
      nAd[k] = Math.exp(lg[k]);
    }
    nAd[0] = nAd[1];
  }

  function updateAdaptiveFloor(w) {
    if (w.tn < w.warm) {
      if (!warmUp(w)) return;
    } else {
      track(w);
    }
    biasedLogMinimum(w);
    floorFromLog(w, limitPeaks(w));
  }

  // ---- profile ----

  function readAt(src, last, x) {
    x = clamp(x, 0, last);
    var index = x >= last ? last - 1 : Math.floor(x), f = x - index;
    return src[index] * (1 - f) + src[index + 1] * f;
  }

  /** Reads src (points 0 ... last) at count positions `step` apart into dst; a step spanning more than
      one source point gives the mean of ceil(step) reads spread over it. */
  function resample(src, last, step, dst, count) {
    var m = step > 1 ? Math.ceil(step) : 1, span = m > 1 ? step : 0;
    for (var i = 0; i < count; i++) {
      var sum = 0;
      for (var j = 0; j < m; j++) sum += readAt(src, last, ((j + 0.5) / m - 0.5) * span + i * step);
      dst[i] = sum / m;
    }
  }

  function robustMean(sorted) {
    sorted.sort();
    var count = sorted.length;
    var median = count % 2 === 1 ? sorted[count >> 1] : (sorted[count / 2 - 1] + sorted[count / 2]) / 2;
    var limit = OUTLIER_RATIO * median, sum = 0, used = 0;
    while (used < count && sorted[used] <= limit) sum += sorted[used++];
    return used > 0 ? sum / used : 0;
  }

  function startSegments(w) {
    w.sacc.fill(0);
    w.sn = 0;
    w.sLen = FIRST_SEGMENT_WINDOWS;
    w.ns = 0;
  }

  function parkMiller(seed) {
    return function () { seed = seed * 16807 % 2147483647; return seed / 2147483647 - 0.5; };
  }

  class VirelaDenoise extends B.VirelaProcessor {
    constructor() {
      super(SETTINGS);
    }

    start() {
      this.windows = M.QUALITY_SIZE.map(function (base) {
        return makeWin(M.windowLength(base, this.fs), base, this.fs);
      }, this);
      this.learning = false;
      this.hasProfile = false;
      this.profileDb = new Float32Array(PROFILE_POINTS);
      this.profFs = 0;
      this.profPow = new Float64Array(PROFILE_POINTS);
      this.profOut = new Float32Array(PROFILE_POINTS);
      this.mixOverride = -1;
      this.hello = false;
      this.bandPower = [new Float64Array(BANDS), new Float64Array(BANDS), new Float64Array(BANDS)];
      this.bandGainDb = new Float32Array(BANDS);
      // The arrays a report carries, filled anew for each (a posted message is a copy of them): views of
      // one buffer, which a message then carries once.
      var reported = new Float32Array(4 * BANDS);
      this.reported = [0, 1, 2, 3].map(function (i) { return reported.subarray(i * BANDS, (i + 1) * BANDS); });
      this.inRange = new Uint8Array(BANDS);
      this.bandRefDb = 0;
      this.shown = { reduction: 0, learning: false, learnT: 0, prof: false, auto: false, size: 0 };
      // The start values first as well: the warm-up then compiles code for the processor's final shape.
      this.startValues();
      this.warmUpWindows();
      this.startValues();
    }

    startValues() {
      this.current = this.windows[1];
      this.useAdaptive = false;
      this.listenMix = 0;
      this.windowReduction = 0;
      this.thr = 2.5;          // THRESHOLD as a power ratio
      this.beta = 0.9;         // weight of the previous estimate in the decision-directed estimate
      this.soft = true;        // smoothing across neighbouring bins
      this.aAtt = 1;           // share of the way a rising gain moves per window
      this.aRel = 0.2;         // share of the way a falling gain moves per window
      this.derivedFrom = [NaN, NaN, NaN, NaN];
      this.bandGainDb.fill(0);
      this.bandPower.forEach(function (a) { a.fill(SILENT_DB); });
      this.fresh = false;
    }

    // Every window state hears noise once so that the first real windows run compiled code; each is
    // cleared afterwards and its keyed tables are remade for the first real settings.
    warmUpWindows() {
      var block = 128, L = new Float64Array(block), R = new Float64Array(block);
      var next = parkMiller(1);
      for (var q = 0; q < this.windows.length; q++) {
        var w = this.windows[q];
        w.floor.fill(0.25);
        for (var k = 0; k < w.nb; k++) setWidth(w, k, k % 4);
        this.current = w;
        this.thr = 2.5; this.beta = 0.9; this.soft = true; this.aAtt = 1; this.aRel = 0.2;
        this.useAdaptive = true;
        for (var left = WARM_WINDOWS * w.hop; left > 0; left -= block) {
          var n = Math.min(block, left);
          for (var i = 0; i < n; i++) { L[i] = next(); R[i] = -0.5 * L[i]; }
          this.moveSamples(L, R, n);
        }
        clearWin(w);
      }
    }

    latencyFor(p) {
      return M.qualitySize(p.quality, this.fs);
    }

    changed() {
      if (this.hello) return;
      this.hello = true;
      this.post({ type: 'hello' });
    }

    reset() {
      var chosen = null;
      for (var q = 0; q < this.windows.length; q++) if (this.windows[q].size === this.lat) chosen = this.windows[q];
      if (!chosen) chosen = this.windows[M.QUALITIES.indexOf(this.p.quality)] || null;
      this.windowReduction = 0;
      if (chosen) this.enter(chosen);
    }

    // Makes w the window state in use, from silence. A learning pass that moves to another window
    // state starts that state's segments afresh: those left there belong to an earlier pass.
    enter(w) {
      var moved = this.current !== w;
      this.current = w;
      clearWin(w);
      if (this.learning && moved) startSegments(w);
      this.useProfile(w);
    }

    selectWindow() {
      if (this.current && this.current.size === this.lat) return true;
      for (var q = 0; q < this.windows.length; q++) {
        if (this.windows[q].size === this.lat) {
          this.enter(this.windows[q]);
          return true;
        }
      }
      return false;
    }

    run(L, R, n) {
      if (!this.selectWindow()) {
        for (var i = 0; i < n; i++) {
          L[i] = this.dryL[i];
          R[i] = this.dryR[i];
        }
        return;
      }
      var learn = this.p.learn, listen = this.p.listen;
      if (learn !== this.learning) {
        if (learn) this.beginLearn(); else this.endLearn();
      }
      this.mixOverride = listen ? 100 : -1;
      this.deriveSettings();
      this.moveSamples(L, R, n);
      this.mixListen(L, R, n, listen);
      this.publishScalars();
    }

    deriveSettings() {
      var w = this.current, p = this.p, from = this.derivedFrom;
      if (from[0] !== p.threshold || from[1] !== p.smoothing || from[2] !== p.release || from[3] !== w.hopT) {
        this.thr = Math.pow(10, p.threshold / 10);
        var tau = M.smoothingTime(p.smoothing);
        this.beta = tau > 0 ? Math.exp(-w.hopT / tau) : 0;
        this.aAtt = 1 - Math.exp(-w.hopT / ATTACK_SECONDS);
        this.aRel = p.release > 0 ? 1 - Math.exp(-w.hopT / (p.release / 1000)) : 1;
        from[0] = p.threshold; from[1] = p.smoothing; from[2] = p.release; from[3] = w.hopT;
      }
      this.soft = p.smoothing > 0;
      makeWidths(w, p.smoothing);
      makeFloor(w, p.reduction, p.tilt);
      this.useAdaptive = p.mode === 'adaptive' || !this.hasProfile;
    }

    // Every input sample comes out exactly one window length later. Runs that wrap neither ring and
    // end at most at the next window are plain copies.
    moveSamples(L, R, n) {
      var w = this.current;
      for (var i = 0; i < n;) {
        var end = i + Math.min(n - i, w.hop - w.fill, w.size - w.pos, w.size - w.opos);
        var inL = w.inL, inR = w.inR, outL = w.outL, outR = w.outR, pos = w.pos - i, opos = w.opos - i;
        for (var k = i; k < end; k++) {
          inL[pos + k] = L[k];
          inR[pos + k] = R[k];
          L[k] = outL[opos + k];
          R[k] = outR[opos + k];
          outL[opos + k] = 0;
          outR[opos + k] = 0;
        }
        var run = end - i;
        w.pos = (w.pos + run) & w.mask;
        w.opos = (w.opos + run) & w.mask;
        w.fill += run;
        i = end;
        if (w.fill === w.hop) {
          w.fill = 0;
          this.analyse(w);
        }
      }
    }

    mixListen(L, R, n, listen) {
      var target = listen ? 1 : 0, old = this.listenMix, now = target;
      var dryL = this.dryL, dryR = this.dryR;
      if (old !== target) {
        now = old + (target - old) * (1 - Math.exp(-n / (LISTEN_GLIDE_SECONDS * this.fs)));
        if (Math.abs(target - now) < SNAP) now = target;
      }
      if (now > 0 || old > 0) {
        for (var i = 0; i < n; i++) {
          var m = old + (now - old) * (i + 1) / n;
          L[i] = L[i] + m * (dryL[i] - 2 * L[i]);
          R[i] = R[i] + m * (dryR[i] - 2 * R[i]);
        }
      }
      this.listenMix = now >= 0 && now <= 1 ? now : 0;
    }

    // ---- one window ----

    analyse(w) {
      if (!this.windowInput(w)) {
        w.frames = WARMUP_WINDOWS;
        return;
      }
      var tot = this.powerSpectrum(w);
      var heard = w.frames >= WARMUP_WINDOWS && tot > w.nb * QUIET_PER_BIN;
      if (w.frames < WARMUP_WINDOWS) ++w.frames;
      if (heard) updateAdaptiveFloor(w);

      var nz = this.useAdaptive ? w.nAd : w.noise;
      if (this.learning) {
        if (heard) this.learnWindow(w);
        w.tmp.fill(1);
      } else {
        this.gainRule(w, nz);
      }
      if (!this.smoothGains(w)) {
        clearWin(w);
        this.useProfile(w);
        return;
      }
      this.resynthesise(w);
      this.publishBands(w, nz);
    }

    // The ring windowed, oldest sample first, transformed (bins where the transform leaves them);
    // false when the ring holds only zeros.
    windowInput(w) {
      var n = w.size, inL = w.inL, inR = w.inR, k;
      for (k = 0; k < n; k++) if (inL[k] * inL[k] + inR[k] * inR[k] !== 0) break;
      if (k === n) return false;
      B.forwardFromRings(w.plan, inL, inR, w.pos, w.win, w.re, w.im);
      return true;
    }

    // psd[k]: both channels' power at bin k (bins k and n - k of the joint transform) over n.
    powerSpectrum(w) {
      var re = w.re, im = w.im, psd = w.psd, slot = w.binSlot, mirror = w.mirrorSlot, scale = 2 * w.size, tot = 0, k;
      for (k = 0; k <= w.half; k++) {
        var i = slot[k], j = mirror[k];
        var p = (re[i] * re[i] + im[i] * im[i] + re[j] * re[j] + im[j] * im[j]) / scale;
        psd[k] = p;
        tot += p;
      }
      return tot;
    }

    gainRule(w, nz) {
      var half = w.half, psd = w.psd, cs = w.cs, lo = w.smLo, hi = w.smHi, wSm = w.wSm, count = w.smCount;
      var prior = w.prior, floor = w.floor, tmp = w.tmp, thr = this.thr, keep = this.beta, fresh = 1 - keep, k;
      runningSums(psd, cs, half + 1);
      for (k = 0; k <= half; k++) {
        // The span's mean power over the scaled noise, in one division.
        var span = wSm[k] !== 0 ? cs[hi[k] + 1] - cs[lo[k]] : psd[k];
        var ratio = span / (count[k] * (thr * nz[k] + EPSILON));
        var gamma = GAMMA_CAP < ratio ? GAMMA_CAP : ratio;
        var above = gamma - 1;
        var post = 0 < above ? above : 0;
        var fast = FAST_SLOPE * (post - FAST_OFFSET);
        var mixed = fresh * post + keep * prior[k];
        var raised = mixed < fast ? fast : mixed;
        var xi = raised < XI_FLOOR ? XI_FLOOR : raised;
        var g = xi / (1 + xi);
        var next = g * g * gamma;
        prior[k] = PRIOR_CAP < next ? PRIOR_CAP : next;
        tmp[k] = g < floor[k] ? floor[k] : g;
      }
    }

    // Smoothing across bins (1-2-1, the ends their own missing neighbour) and in time; false when the
    // summed gains leave 0 ... 1e9.
    smoothGains(w) {
      var half = w.half, tmp = w.tmp, gains = w.gain, across = this.soft && !this.learning;
      var aAtt = this.aAtt, aRel = this.aRel, total = 0;
      for (var k = 0; k <= half; k++) {
        var cur = tmp[k];
        var prev = k > 0 ? tmp[k - 1] : cur;
        var next = k < half ? tmp[k + 1] : cur;
        var want = across ? 0.25 * next + (0.5 * cur + 0.25 * prev) : cur;
        var rate = want > gains[k] ? aAtt : aRel;
        gains[k] = gains[k] + rate * (want - gains[k]);
      }
      for (k = 0; k <= half; k++) total += gains[k];
      return total >= 0 && total < CHECK_LIMIT;
    }

    // Each slot times the gain of its bin (bins k and n - k share one: a real gain, the same at +f
    // and -f, keeps left and right apart on the way back), transformed back and overlap-added.
    resynthesise(w) {
      B.inverseAddToRings(w.plan, w.re, w.im, w.gain, w.slotBin, w.synthesis, w.outL, w.outR, w.opos);
    }

    // ---- what the face is shown ----

    publishBands(w, nz) {
      var psd = w.psd, g = w.gain, acc = w.acc, learning = this.learning, listening = this.listenMix > 0.5;
      var pIn = this.bandPower[0], pOut = this.bandPower[1], pNoise = this.bandPower[2];
      var reduction = 0, inRange = 0;
      var noiseAt = learning ? acc : nz;
      for (var b = 0; b < BANDS; b++) {
        var lo = w.bLo[b], hi = w.bHi[b];
        this.inRange[b] = lo >= 0 ? 1 : 0;
        if (lo < 0) {
          this.bandGainDb[b] = 0;
          continue;
        }
        var vIn = 0, vGain = 0, vOut = 0, vNoise = 0;
        if (hi === -2) {
          var t = w.bFr[b], u = 1 - t, g0 = g[lo], g1 = g[lo + 1];
          vIn = psd[lo] * u + psd[lo + 1] * t;
          vGain = g0 * g0 * u + g1 * g1 * t;
          vOut = (listening ? psd[lo] * (1 - g0) * (1 - g0) : psd[lo] * g0 * g0) * u +
                 (listening ? psd[lo + 1] * (1 - g1) * (1 - g1) : psd[lo + 1] * g1 * g1) * t;
          vNoise = noiseAt[lo] * u + noiseAt[lo + 1] * t;
        } else {
          for (var k = lo; k <= hi; k++) {
            var gk = g[k];
            vIn += psd[k];
            vGain += gk * gk;
            vOut += listening ? psd[k] * (1 - gk) * (1 - gk) : psd[k] * gk * gk;
            vNoise += noiseAt[k];
          }
          var count = hi - lo + 1;
          vIn /= count;
          vGain /= count;
          vOut /= count;
          vNoise /= count;
        }
        if (learning) vNoise = w.cnt > 0 ? vNoise / w.cnt : 0;
        var gainDb = 10 * Math.log10(vGain + 1e-10);
        pIn[b] = vIn;
        pOut[b] = vOut;
        pNoise[b] = vNoise;
        this.bandGainDb[b] = gainDb;
        reduction += -gainDb;
        ++inRange;
      }
      this.windowReduction = inRange > 0 ? Math.max(0, reduction / inRange) : 0;
      this.bandRefDb = w.refDb;
      this.fresh = true;
    }

    publishScalars() {
      var s = this.shown, w = this.current;
      s.reduction = Math.fround(this.windowReduction);
      s.learning = this.learning;
      s.learnT = Math.fround(w.cnt * w.hopT);
      s.prof = this.hasProfile;
      s.auto = this.useAdaptive;
      s.size = w.size;
    }

    report() {
      var s = this.shown;
      var m = { reduction: s.reduction, learning: s.learning, learnT: s.learnT, prof: s.prof, auto: s.auto, size: s.size };
      if (this.fresh) {
        this.fresh = false;
        var r = this.reported;
        m.sIn = this.levels(this.bandPower[0], r[0]);
        m.sOut = this.levels(this.bandPower[1], r[1]);
        m.sNoise = this.levels(this.bandPower[2], r[2]);
        r[3].set(this.bandGainDb);
        m.sGain = r[3];
      }
      return m;
    }

    // Band powers as dB re full-scale sine; -200 for bands out of range.
    levels(power, out) {
      for (var b = 0; b < BANDS; b++) out[b] = this.inRange[b] ? 10 * Math.log10(power[b] + 1e-20) - this.bandRefDb : SILENT_DB;
      return out;
    }

    // ---- learning ----

    beginLearn() {
      this.learning = true;
      var w = this.current;
      w.acc.fill(0);
      w.cnt = 0;
      startSegments(w);
    }

    learnWindow(w) {
      var psd = w.psd, acc = w.acc, sacc = w.sacc;
      for (var k = 0; k < w.nb; k++) {
        acc[k] += psd[k];
        sacc[k] += psd[k];
      }
      ++w.cnt;
      if (++w.sn === w.sLen) this.closeSeg(w);
    }

    closeSeg(w) {
      var nb = w.nb, seg = w.seg, at = w.ns * nb, k;
      for (k = 0; k < nb; k++) seg[at + k] = w.sacc[k] / w.sn;
      w.sacc.fill(0);
      w.sn = 0;
      if (++w.ns < MAX_SEGMENTS) return;
      for (var u = 0; u < MAX_SEGMENTS / 2; u++) {
        for (k = 0; k < nb; k++) seg[u * nb + k] = (seg[2 * u * nb + k] + seg[(2 * u + 1) * nb + k]) / 2;
      }
      w.ns = MAX_SEGMENTS / 2;
      w.sLen *= 2;
    }

    learnedMeans(w) {
      var nb = w.nb;
      for (var k = 0; k < nb; k++) {
        if (w.ns < 1) {
          w.tmp[k] = w.acc[k] / w.cnt;
          continue;
        }
        for (var s = 0; s < w.ns; s++) w.srt[s] = w.seg[s * nb + k];
        w.tmp[k] = robustMean(w.srt.subarray(0, w.ns));
      }
    }

    endLearn() {
      this.learning = false;
      var w = this.current;
      if (w.cnt < FEWEST_WINDOWS) {
        this.post({ type: 'profile', empty: true });
        return;
      }
      var seconds = w.cnt * w.hopT;
      if (seconds < SHORTEST_SECONDS - w.hopT) {
        this.post({ type: 'profile', empty: true, short: true, seconds: seconds, need: SHORTEST_SECONDS });
        return;
      }
      if (w.sn >= 2 && 2 * w.sn >= w.sLen) this.closeSeg(w);
      this.learnedMeans(w);
      resample(w.tmp, w.half, w.half / PROFILE_LAST, this.profPow, PROFILE_POINTS);
      for (var i = 0; i < PROFILE_POINTS; i++) this.profOut[i] = M.profileLevel(this.profPow[i]);
      this.takeProfile(this.profOut, this.fs);
      this.post({ type: 'profile', fs: this.fs, db: Array.from(this.profileDb), seconds: w.cnt * w.hopT });
    }

    // ---- profile ----

    useProfile(w) {
      if (!this.hasProfile) return;
      var step = w.binHz / (this.profFs / 2 / PROFILE_LAST);
      resample(this.profPow, PROFILE_LAST, step, w.noise, w.nb);
    }

    takeProfile(db, fs) {
      this.profileDb.set(db);
      this.profFs = fs;
      this.hasProfile = true;
      for (var i = 0; i < PROFILE_POINTS; i++) this.profPow[i] = Math.pow(10, this.profileDb[i] / 10);
      if (this.current) this.useProfile(this.current);
    }

    message(d) {
      if (d.type !== 'profile') return;
      if (d.clear === true) {
        this.hasProfile = false;
        return;
      }
      var levels = M.checkProfile(d.fs, d.db);
      if (levels) this.takeProfile(levels, d.fs);
    }
  }

  if (typeof registerProcessor === 'function') registerProcessor('virela-denoise', VirelaDenoise);
  return VirelaDenoise;
}
