/* What the denoiser reports, smoothed for the eye, and the fog it makes: the noise floor and the gains
   in the 96 display bands eased towards each report, the meters' peaks, and per band how much fog
   lies and how much lifts. Every easing is time-based (its share per reference interval becomes a
   share per elapsed time), so the face moves at the same speed whatever the frame or message rate.
   Joined into a face's script; hangs off the family's global as Virela.fog. */
(function (g) {
  'use strict';

  var V = g.Virela || (g.Virela = {});

  var BANDS = 96;             // display bands, centres 20 * 1000^(b/95) Hz, low to high
  var FRAME_MS = 1000 / 60;   // reference interval of the per-frame easings (densities, meter decay)
  var STATE_MS = 1000 / 30;   // reference interval of the per-report easings (the plug-in's state rate)
  var MAX_GAP_MS = 1000;      // a longer gap eases as if it were this long

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function finite(v) { return typeof v === 'number' && isFinite(v); }

  // Share of the noise that lies still when no audio runs, from the knob values:
  // 1 means nothing lifted.
  function restShare(reduction, sensitivity) {
    return 1 - (1 - Math.pow(10, -reduction / 20)) * (0.45 + 0.55 * (sensitivity + 12) / 30);
  }

  // Share of the way to its target that an easing moving `share` per `per` ms covers in dt ms.
  function ease(share, dt, per) {
    return 1 - Math.pow(1 - share, clamp(dt, 0, MAX_GAP_MS) / per);
  }

  function newLive() {
    var noise = [], gain = [];
    for (var b = 0; b < BANDS; b++) { noise.push(-200); gain.push(0); }
    return { at: 0, redAt: null, bandsAt: null, red: 0, inPk: 0, outPk: 0, inLev: 0, lev: 0, got: false, noise: noise, gain: gain };
  }

  function bands(a) { return a !== null && typeof a === 'object' && a.length === BANDS; }

  // Report levels in dB are held within +-LEVEL_LIMIT_DB: beyond it they mean nothing, and the smoothing
  // below could overflow between two huge values of opposite sign and stay not-a-number for good.
  var LEVEL_LIMIT_DB = 1000;
  function level(db) { return clamp(db, -LEVEL_LIMIT_DB, LEVEL_LIMIT_DB); }

  // Time since a field was last reported, one state interval the first time.
  function sinceLast(at, now) { return at === null ? STATE_MS : now - at; }

  // One engine report (or preview meter message), smoothed for the eye. Each easing covers the time
  // since its field was last reported, so reports every 11 ms or every 33 ms move the reading and the
  // fog at the same speed.
  function ingest(live, x, now) {
    if (x === null || typeof x !== 'object') return;
    if (finite(x.reduction)) {
      live.red += (level(x.reduction) - live.red) * ease(0.35, sinceLast(live.redAt, now), STATE_MS);
      live.redAt = now;
    }
    if (finite(x.inPk)) live.inPk = Math.max(live.inPk, x.inPk);
    if (finite(x.outPk)) live.outPk = Math.max(live.outPk, x.outPk);
    if (bands(x.sNoise) && bands(x.sGain)) {
      var dt = sinceLast(live.bandsAt, now), kn = ease(0.25, dt, STATE_MS), kg = ease(0.3, dt, STATE_MS);
      live.bandsAt = now;
      for (var b = 0; b < BANDS; b++) {
        var n = x.sNoise[b], gn = x.sGain[b];
        if (finite(n)) live.noise[b] = live.got ? live.noise[b] + (level(n) - live.noise[b]) * kn : level(n);
        if (finite(gn)) live.gain[b] += (level(gn) - live.gain[b]) * kg;
      }
      live.got = true;
    }
    if (x.live !== false) live.at = now;
  }

  // The meters' peak levels after dt ms: the largest peak reported since the last frame, or the level
  // decaying by 0.93 per reference frame.
  function decayMeters(live, dt) {
    var k = Math.pow(0.93, clamp(dt, 0, MAX_GAP_MS) / FRAME_MS);
    live.lev = Math.max(live.outPk, live.lev * k);
    live.inLev = Math.max(live.inPk, live.inLev * k);
    live.inPk = live.outPk = 0;
  }

  // Target noise presence n and lying share rest of band b.
  function bandTarget(live, b, playing, bypass, rest0) {
    if (playing && live.got) {
      return { n: clamp((live.noise[b] + 105) / 50, 0, 1),
               rest: bypass ? 1 : clamp(Math.pow(10, live.gain[b] / 20), 0, 1) };
    }
    return { n: 0.55 + 0.18 * Math.sin(b / 9 + 1) + 0.1 * Math.sin(b / 3.3), rest: bypass ? 1 : rest0 };
  }

  function newDens() {
    return { n: new Float64Array(BANDS), rest: new Float64Array(BANDS), gone: new Float64Array(BANDS) };
  }

  // Eases band b's densities towards their targets over dt ms; returns how far from them it still is.
  function stepDens(d, b, n, rest, dt) {
    var k = ease(0.12, dt, FRAME_MS), kg = ease(0.1, dt, FRAME_MS);
    d.n[b] += (n - d.n[b]) * k;
    d.rest[b] += (n * rest - d.rest[b]) * k;
    d.gone[b] += ((1 - rest) - d.gone[b]) * kg;
    return Math.max(Math.abs(n - d.n[b]), Math.abs(n * rest - d.rest[b]), Math.abs(1 - rest - d.gone[b]));
  }

  // 60 dB meter scale: 1 at full scale, 0 at -60 dB and below.
  function meterShare(x) {
    return clamp((20 * Math.log10(Math.max(x, 1e-6)) + 60) / 60, 0, 1);
  }

  V.fog = {
    BANDS: BANDS, FRAME_MS: FRAME_MS, STATE_MS: STATE_MS,
    restShare: restShare, ease: ease, newLive: newLive, ingest: ingest, decayMeters: decayMeters,
    bandTarget: bandTarget, newDens: newDens, stepDens: stepDens, meterShare: meterShare
  };
})(globalThis);
