/* Denoise Lite face: two knobs, the on/off button, In/Lifted/Out meters, the "Fog lifted"
   reading and the scene: ridges of hills at first light whose valley fog follows the noise
   floor the engine hears in 96 bands (low frequencies left, high right) and lifts as the
   reduction takes it away. Built on the Lite kit (OrvelLite); pure parts are exported on
   DenoiseLite so they can be checked outside a page. */
(function (g) {
  'use strict';

  var BANDS = 96;
  var LIVE_MS = 600;          // after the last live report the scene returns to rest
  // Every easing is time-based: its share per reference interval becomes a share per elapsed time, so
  // the face moves at the same speed whatever the frame or message rate.
  var FRAME_MS = 1000 / 60;   // reference interval of the per-frame easings (densities, meter decay)
  var STATE_MS = 1000 / 30;   // reference interval of the per-report easings (the plug-in's state rate)
  var MAX_GAP_MS = 1000;      // a longer gap eases as if it were this long
  // The scene is drawn only as often as its picture changes: 15 times a second while live, 30 times while
  // the fog settles after a change at rest, a few times a second for the drift at rest, and not at all at
  // rest when reduced motion stops the drift. A live picture costs the web view a repaint of the scene and
  // of the plate around the meters (in software about 10 ms); the easings are time-based, so the fog and
  // the meters move at the same speed at any rate.
  var LIVE_FRAME_MS = 1000 / 15;
  var MOVING_MS = 1000 / 30;
  var DRIFT_MS = 200;         // the drift moves under 0.4 CSS px in this time
  var EARLY_MS = 8;           // a frame this much ahead of its time is taken
  // The reading's number is written at most ten times a second, as a meter's numbers are: a readable rate,
  // and every change of the text costs the page a new layout and paint of its box.
  var READING_MS = 100;
  var SETTLED = 0.002;        // densities this close to their targets no longer change the picture
  var STEP = 6;               // ridge sample spacing, CSS px
  var SEED = 4242;            // landscape generator seed
  var DEFAULT_W = 860, DEFAULT_H = 302;

  var RIDGES = [               // far to near: base line (share of height), relief (px), colour
    { base: 0.44, relief: 26, color: '#8492a0' },
    { base: 0.56, relief: 30, color: '#5e6b77' },
    { base: 0.66, relief: 26, color: '#404b55' },
    { base: 0.77, relief: 22, color: '#27313a' },
    { base: 0.9, relief: 16, color: '#151c20' }
  ];
  var CLOISTER = '#2c353d', CLOISTER_SCALE = 1.4;
  var CLOISTER_RIDGE = 2;     // the ridge the cloister stands on
  var CLOISTER_HEIGHT = 46;   // spire tip above the cloister's foot, CSS px before scaling
  var WINDOWS_X = [-25, -17, -9, -1];
  var WINDOWS_TOP = 31;       // the highest lit window above the cloister's foot, CSS px before scaling
  var LAYER_ROWS = 16;        // pre-rendered layers start on a multiple of this many device rows
  var FOG_LYING = '214,223,229', FOG_LIFTING = '226,233,238';

  function fmtReduction(v) { return v.toFixed(1) + ' dB'; }

  function fmtThreshold(v) {
    var r = Math.round(v * 10) / 10;
    if (r === 0) r = 0;         // no "-0.0"
    return (r >= 0 ? '+' : '') + r.toFixed(1) + ' dB';
  }

  var PARAMS = [
    { id: 'reduction', label: 'Reduction', min: 0, max: 40, def: 12, unit: 'dB', fmt: fmtReduction },
    { id: 'threshold', label: 'Sensitivity', min: -12, max: 18, def: 4, unit: 'dB', fmt: fmtThreshold }
  ];

  // The Lite's fixed full-engine settings, as the browser preview's denoiser takes them.
  var FIXED = { mode: 'adaptive', quality: 'balanced', smoothing: 50, release: 120, tilt: 0,
                mix: 100, out: 0, learn: false, listen: false };

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function finite(v) { return typeof v === 'number' && isFinite(v); }

  function mulberry32(seed) {
    var a = seed | 0;
    return function () {
      a = (a + 0x6D2B79F5) | 0;
      var t = Math.imul(a ^ (a >>> 15), 1 | a);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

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

  function readingText(shown) {
    return shown > 0.05 ? '\u2212' + shown.toFixed(1) + ' dB' : Math.max(0, shown).toFixed(1) + ' dB';
  }

  // How long (ms) the reading showing `shown`, written at `at`, waits before it shows `text` at `now`:
  // 0 to write it now, Infinity when it shows that text already.
  function readingWait(shown, at, text, now) {
    if (text === shown) return Infinity;
    return Math.max(0, at + READING_MS - now);
  }

  // Ridge lines (y per sample at x = 0, 6, 12, ... up to width + 6) and the cloister's
  // place on the middle ridge. The same size always gives the same landscape.
  function landscape(w, h) {
    var rnd = mulberry32(SEED), ridges = [], count = Math.floor((w + STEP) / STEP) + 1;
    RIDGES.forEach(function (r, j) {
      var p = [rnd(), rnd(), rnd(), rnd()].map(function (v) { return v * 2 * Math.PI; });
      var ys = new Float64Array(count);
      for (var i = 0; i < count; i++) {
        var u = i * STEP / w;
        ys[i] = h * r.base - r.relief * (0.5 + 0.32 * Math.sin(u * (2.2 + 0.6 * j) * Math.PI + p[0]) +
                0.16 * Math.sin(u * (5.3 + j) * Math.PI + p[1]) + 0.07 * Math.sin(13 * u * Math.PI + p[2]));
      }
      ridges.push(ys);
    });
    var mid = ridges[CLOISTER_RIDGE], best = -1;
    var from = Math.round(0.55 * w / STEP), to = Math.min(Math.round(0.82 * w / STEP), count);
    for (var i = from; i < to; i++) if (best < 0 || mid[i] < mid[best]) best = i;
    if (best < 0) best = Math.min(from, count - 1);
    return { w: w, h: h, count: count, ridges: ridges, cloister: { x: best * STEP, y: mid[best] + 3 } };
  }

  function shade(hex, k) {
    var c = parseInt(hex.slice(1), 16);
    return 'rgb(' + Math.round((c >> 16) * k) + ',' + Math.round(((c >> 8) & 255) * k) + ',' + Math.round((c & 255) * k) + ')';
  }

  // ---- drawing -------------------------------------------------------------------------

  function drawSky(ctx, w, h) {
    var sky = ctx.createLinearGradient(0, 0, 0, h * 0.6);
    sky.addColorStop(0, '#182230');
    sky.addColorStop(0.55, '#4e5c6c');
    sky.addColorStop(1, '#a9aaa4');
    ctx.fillStyle = sky;
    ctx.fillRect(0, 0, w, h);
    var glow = ctx.createRadialGradient(w * 0.3, h * 0.5, 0, w * 0.3, h * 0.5, w / 2);
    glow.addColorStop(0, 'rgba(236,206,160,.32)');
    glow.addColorStop(1, 'rgba(236,206,160,0)');
    ctx.fillStyle = glow;
    ctx.fillRect(0, 0, w, h);
  }

  function drawRidge(ctx, land, j) {
    var r = RIDGES[j], ys = land.ridges[j], w = land.w, h = land.h, i;
    var gr = ctx.createLinearGradient(0, h * r.base - r.relief, 0, h);
    gr.addColorStop(0, r.color);
    gr.addColorStop(1, shade(r.color, 0.72));
    ctx.fillStyle = gr;
    ctx.beginPath();
    ctx.moveTo(-2, h + 2);
    for (i = 0; i < land.count; i++) ctx.lineTo(i * STEP, ys[i]);
    ctx.lineTo(w + 2, h + 2);
    ctx.closePath();
    ctx.fill();
    ctx.strokeStyle = 'rgba(236,214,178,' + (0.2 - 0.03 * j).toFixed(2) + ')';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (i = 0; i < land.count; i++) {
      if (i) ctx.lineTo(i * STEP, ys[i] + 0.5); else ctx.moveTo(0, ys[0] + 0.5);
    }
    ctx.stroke();
  }

  function poly(ctx, pts) {
    ctx.beginPath();
    ctx.moveTo(pts[0], pts[1]);
    for (var i = 2; i < pts.length; i += 2) ctx.lineTo(pts[i], pts[i + 1]);
    ctx.closePath();
    ctx.fill();
  }

  function atCloister(ctx, land) {
    ctx.save();
    ctx.translate(land.cloister.x, land.cloister.y);
    ctx.scale(CLOISTER_SCALE, CLOISTER_SCALE);
  }

  function drawCloister(ctx, land) {
    atCloister(ctx, land);
    ctx.fillStyle = CLOISTER;
    ctx.fillRect(-30, -13, 40, 14);                 // hall
    poly(ctx, [-33, -13, -10, -24, 13, -13]);
    ctx.fillRect(10, -8, 20, 9);                    // cloister walk
    poly(ctx, [8, -8, 20, -14, 32, -8]);
    ctx.fillRect(-44, -34, 10, 35);                 // bell tower
    poly(ctx, [-46, -34, -39, -46, -32, -34]);
    ctx.restore();
  }

  // The lit windows, whose light follows the tower light (0..1).
  function drawWindows(ctx, land, tower) {
    atCloister(ctx, land);
    ctx.fillStyle = 'rgba(255,206,140,' + (0.25 + 0.75 * tower).toFixed(3) + ')';
    for (var k = 0; k < WINDOWS_X.length; k++) {
      var x = WINDOWS_X[k];
      ctx.beginPath();
      ctx.rect(x, -9, 2.6, 4.5);
      ctx.moveTo(x + 2.6, -9);
      ctx.arc(x + 1.3, -9, 1.3, 0, Math.PI, true);
      ctx.fill();
    }
    ctx.fillStyle = 'rgba(255,214,150,' + (0.35 + 0.65 * tower).toFixed(3) + ')';
    ctx.fillRect(-40.5, -29, 3, 5);
    ctx.restore();
  }

  // A fog layer fills from its points down to `bottom` (CSS px): the bottom of the scene, or a line
  // under which the next ridge covers everything, so that no pixel is filled only to be painted over.
  function fogLayer(ctx, land, ys, dens, opacity, rgb, bottom) {
    var count = land.count, sum = 0, top = Infinity, i;
    for (i = 0; i < count; i++) { sum += dens[i]; if (ys[i] < top) top = ys[i]; }
    var mean = sum / count;
    if (mean * opacity < 0.004) return;
    var a = opacity * Math.min(1, 1.4 * mean);
    var gr = ctx.createLinearGradient(0, top, 0, top + 46);
    gr.addColorStop(0, 'rgba(' + rgb + ',0)');
    gr.addColorStop(0.4, 'rgba(' + rgb + ',' + a.toFixed(4) + ')');
    gr.addColorStop(1, 'rgba(' + rgb + ',' + (a * 0.55).toFixed(4) + ')');
    ctx.fillStyle = gr;
    ctx.beginPath();
    ctx.moveTo(-2, bottom);
    for (i = 0; i < count; i++) ctx.lineTo(i * STEP, ys[i]);
    ctx.lineTo(land.w + 2, bottom);
    ctx.closePath();
    ctx.fill();
  }

  // The fog lying in front of ridge j and the fog lifting off it at time t (s), as points and densities
  // per sample into pts; returns the highest point (smallest y).
  function fogPoints(land, dens, j, t, pts) {
    var count = land.count, w = land.w, h = land.h, depth = 1 - j / 5, top = Infinity;
    var ys = land.ridges[j], next = land.ridges[j + 1];
    for (var i = 0; i < count; i++) {
      var x = i * STEP;
      var b = clamp(Math.round(x / w * 95), 0, 95);
      var drift = 3 * Math.sin(x / 90 + 0.12 * t * (1 + 0.3 * j) + 2 * j) + 1.5 * Math.sin(x / 37 - 0.2 * t + j);
      var floor = next ? next[i] : h;
      var base = Math.max(ys[i] + 6, floor - 34 - 10 * depth);
      pts.lyY[i] = base - (6 + 22 * dens.rest[b]) * (0.7 + 0.3 * depth) + drift;
      pts.lyD[i] = dens.rest[b];
      pts.liY[i] = base - 12 - 26 * dens.gone[b] - (4 + 14 * dens.n[b]) * 0.5 + 1.6 * drift;
      pts.liD[i] = dens.gone[b] * dens.n[b];
      top = Math.min(top, pts.lyY[i], pts.liY[i]);
    }
    return top;
  }

  function drawFog(ctx, land, j, pts, bottom) {
    var depth = 1 - j / 5;
    fogLayer(ctx, land, pts.liY, pts.liD, 0.07 + 0.05 * depth, FOG_LIFTING, bottom);
    fogLayer(ctx, land, pts.lyY, pts.lyD, 0.26 + 0.2 * depth, FOG_LYING, bottom);
  }

  // One pre-rendered layer: the device-pixel rows of the scene from y down, painted once by paint(ctx)
  // with the scene's own transform. y is a multiple of LAYER_ROWS below the layer's top (CSS px), so
  // the layer lands on the rows, and the gradient dither phase, that drawing in place would use.
  function layer(land, ratio, top, paint) {
    var wd = Math.round(land.w * ratio), hd = Math.round(land.h * ratio);
    var y = clamp(Math.floor((top * ratio - 2) / LAYER_ROWS) * LAYER_ROWS, 0, Math.max(0, hd - 1));
    var canvas = g.document.createElement('canvas');
    canvas.width = wd;
    canvas.height = hd - y;
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, -y);
    paint(ctx);
    return { canvas: canvas, y: y, pieces: [[0, 0, wd, hd - y]] };
  }

  function highest(ys) { var m = Infinity; for (var i = 0; i < ys.length; i++) if (ys[i] < m) m = ys[i]; return m; }

  function lowest(ys) { var m = -Infinity; for (var i = 0; i < ys.length; i++) if (ys[i] > m) m = ys[i]; return m; }

  // The parts of the scene that change only with the landscape and the pixel ratio: the sky with the
  // far ridge (opaque, the whole scene), each nearer ridge with its crest line, the cloister on its
  // ridge; and for the fog in front of each ridge but the nearest, the line under which the next
  // ridge hides everything: below its lowest crest point, one device pixel for the edge and one to spare.
  function sceneLayers(land, ratio) {
    var layers = { ratio: ratio, ridges: [], fogBottom: [], top: 0, veiled: null };
    for (var j = 0; j < RIDGES.length; j++) {
      var top = j === 0 ? 0 : highest(land.ridges[j]) - 1;
      if (j === CLOISTER_RIDGE) top = Math.min(top, land.cloister.y - CLOISTER_HEIGHT * CLOISTER_SCALE - 1);
      var l = layer(land, ratio, top, paintRidge.bind(null, land, j));
      layers.fogBottom.push(j < RIDGES.length - 1 ? lowest(land.ridges[j + 1]) + 2 / ratio : land.h + 2);
      l.pieces[0][3] = clamp(Math.ceil(layers.fogBottom[j] * ratio) - l.y, 0, l.canvas.height);
      layers.ridges.push(l);
    }
    return layers;
  }

  // ---- the scene box's frame ---------------------------------------------------------------
  // The box's inset shadows (its hairline and its soft inner shadow), read from the style sheet and painted
  // once per size into a bitmap that ends every frame of the scene: drawn by the page's styles over the
  // changing canvas, they would be blurred again for every frame.

  // The shadows of a computed box-shadow value, in painting order (the first listed ends on top).
  function parseShadows(text) {
    var out = [];
    String(text || '').split(/,(?![^(]*\))/).forEach(function (part) {
      var inset = /\binset\b/.test(part);
      part = part.replace(/\binset\b/, '');
      var colour = (part.match(/(rgba?|hsla?)\([^)]*\)|#[0-9a-f]+|\b[a-z]+\b(?=\s|$)/i) || [''])[0];
      if (colour === 'none') colour = '';
      var lengths = (part.replace(colour, '').match(/-?[\d.]+px|\b0\b/g) || []).map(parseFloat);
      if (!colour || lengths.length < 2) return;
      out.unshift({ colour: colour, x: lengths[0], y: lengths[1], blur: lengths[2] || 0, spread: lengths[3] || 0,
                    inset: inset });
    });
    return out;
  }

  function roundedRect(ctx, x, y, w, h, r) {
    r = Math.max(0, Math.min(r, w / 2, h / 2));
    if (ctx.roundRect) { ctx.roundRect(x, y, w, h, r); return; }   // the same curve as the page's own corners
    ctx.moveTo(x + r, y);
    ctx.arcTo(x + w, y, x + w, y + h, r);
    ctx.arcTo(x + w, y + h, x, y + h, r);
    ctx.arcTo(x, y + h, x, y, r);
    ctx.arcTo(x, y, x + w, y, r);
    ctx.closePath();
  }

  // An inset shadow inside a w x h box of corner radius r: a ring around the box, with the box (shrunk by
  // the spread, moved by the offset) as its hole, casts it. A blurred shadow's ring is drawn off to the
  // right, outside the box, and only its shadow is moved back onto it. ratio: device pixels per CSS pixel.
  function insetShadow(ctx, w, h, r, sh, ratio) {
    var pad = 2 * sh.blur + Math.abs(sh.x) + Math.abs(sh.y) + Math.abs(sh.spread) + 2;
    var dx = sh.blur ? w + 2 * pad + 10 : 0;
    ctx.save();
    ctx.beginPath();
    roundedRect(ctx, 0, 0, w, h, r);
    ctx.clip();
    ctx.beginPath();
    ctx.rect(dx - pad, -pad, w + 2 * pad, h + 2 * pad);
    roundedRect(ctx, dx + sh.x + sh.spread, sh.y + sh.spread, w - 2 * sh.spread, h - 2 * sh.spread, r - sh.spread);
    ctx.fillStyle = sh.colour;
    if (sh.blur) {
      ctx.fillStyle = '#000';
      ctx.shadowColor = sh.colour;
      ctx.shadowBlur = sh.blur * ratio;
      ctx.shadowOffsetX = -dx * ratio;
    }
    ctx.fill('evenodd');
    ctx.restore();
  }

  // The frame's bitmap for a w x h scene at ratio, or null when there is nothing to paint.
  function frameLayer(w, h, ratio, radius, shadows) {
    var inset = shadows.filter(function (sh) { return sh.inset; });
    if (!inset.length || !g.document) return null;
    var canvas = g.document.createElement('canvas');
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    inset.forEach(function (sh) { insetShadow(ctx, w, h, radius, sh, ratio); });
    // The shadows reach this far in from each edge (a blur fades out within 1.5 times its length); the
    // bitmap is clear inside.
    var reach = 2 + radius + Math.max.apply(null, inset.map(function (sh) {
      return 1.5 * sh.blur + Math.abs(sh.x) + Math.abs(sh.y) + Math.abs(sh.spread);
    }));
    var wd = canvas.width, hd = canvas.height, m = Math.min(Math.ceil(reach * ratio), Math.floor(Math.min(wd, hd) / 2));
    return { canvas: canvas, y: 0, pieces: [[0, 0, wd, m], [0, hd - m, wd, m], [0, m, m, hd - 2 * m], [wd - m, m, m, hd - 2 * m]] };
  }

  // ---- the chassis's face ------------------------------------------------------------------
  // The chassis's background (linear gradients, the slate lines a repeating one), read from the style sheet
  // and painted once per size into a bitmap that the page then shows instead: drawn by the page's styles,
  // every repaint next to the scene or the meters would work out the gradients again for each pixel.

  // The layers of a computed background-image that holds only linear gradients, top layer first:
  // { angle (deg), repeating, stops: [{ colour, at, unit ('px' or '%', or null when not given) }] };
  // null for anything else.
  function parseGradients(text) {
    var layers = [], rest = String(text || '').trim(), m;
    while (rest) {
      m = /^(repeating-)?linear-gradient\(/.exec(rest);
      if (!m) return null;
      var depth = 1, i = m[0].length;
      for (; i < rest.length && depth; i++) depth += rest[i] === '(' ? 1 : rest[i] === ')' ? -1 : 0;
      if (depth) return null;
      var args = rest.slice(m[0].length, i - 1).split(/,(?![^(]*\))/).map(function (a) { return a.trim(); });
      var angle = 180, first = /^(-?[\d.]+)deg$/.exec(args[0]);
      if (first) { angle = parseFloat(first[1]); args.shift(); } else if (/^to /.test(args[0])) return null;
      var stops = [];
      for (var k = 0; k < args.length; k++) {
        var colour = (args[k].match(/^((rgba?|hsla?)\([^)]*\)|#[0-9a-f]+|[a-z]+)/i) || [''])[0];
        var at = args[k].slice(colour.length).match(/-?[\d.]+(px|%)/g) || [];
        if (!colour || at.length > 2) return null;
        if (!at.length) stops.push({ colour: colour, at: null, unit: null });
        at.forEach(function (a) { stops.push({ colour: colour, at: parseFloat(a), unit: /%$/.test(a) ? '%' : 'px' }); });
      }
      if (stops.length < 2) return null;
      layers.push({ angle: angle, repeating: !!m[1], stops: stops });
      rest = rest.slice(i).replace(/^\s*,\s*/, '');
    }
    return layers.length ? layers : null;
  }

  // A gradient's stops as positions in px along its line of length len: missing ones spread evenly
  // between their neighbours, none before the one ahead of it.
  function stopPositions(stops, len) {
    var at = stops.map(function (s) { return s.at === null ? null : s.unit === '%' ? s.at / 100 * len : s.at; });
    if (at[0] === null) at[0] = 0;
    if (at[at.length - 1] === null) at[at.length - 1] = len;
    for (var i = 1; i < at.length; i++) {
      if (at[i] === null) {
        var j = i;
        while (at[j] === null) j++;
        for (var k = i; k < j; k++) at[k] = at[i - 1] + (at[j] - at[i - 1]) * (k - i + 1) / (j - i + 1);
      }
      at[i] = Math.max(at[i], at[i - 1]);
    }
    return at;
  }

  // Paints one gradient layer over a w x h box as the page would: the gradient line through the box's
  // centre at the angle (0 points up, clockwise), as long as the box's extent along it.
  function paintGradient(ctx, w, h, layer) {
    var a = layer.angle * Math.PI / 180, dx = Math.sin(a), dy = -Math.cos(a);
    var len = Math.abs(w * dx) + Math.abs(h * dy);
    var at = stopPositions(layer.stops, len), from = at[0], to = at[at.length - 1];
    var stops = layer.stops.map(function (s, i) { return { colour: s.colour, at: at[i] }; });
    if (layer.repeating) {
      var period = to - from;
      if (!(period > 0)) return;
      var k0 = Math.floor(-from / period), k1 = Math.ceil((len - from) / period), all = [];
      for (var k = k0; k < k1; k++) {
        stops.forEach(function (s) { all.push({ colour: s.colour, at: s.at + k * period }); });
      }
      stops = all;
      from = from + k0 * period;
      to = from + (k1 - k0) * period;
    }
    var x0 = w / 2 - dx * len / 2, y0 = h / 2 - dy * len / 2, span = to - from || 1;
    var gr = ctx.createLinearGradient(x0 + dx * from, y0 + dy * from, x0 + dx * (from + span), y0 + dy * (from + span));
    stops.forEach(function (s) { gr.addColorStop(clamp((s.at - from) / span, 0, 1), s.colour); });
    ctx.fillStyle = gr;
    ctx.fillRect(0, 0, w, h);
  }

  // The bitmap of a w x h box's background layers (top layer first) at ratio device pixels per CSS pixel.
  function backgroundBitmap(w, h, ratio, layers) {
    var canvas = g.document.createElement('canvas');
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    for (var i = layers.length - 1; i >= 0; i--) paintGradient(ctx, w, h, layers[i]);
    return canvas;
  }

  function paintRidge(land, j, ctx) {
    if (j === 0) drawSky(ctx, land.w, land.h);
    drawRidge(ctx, land, j);
    if (j === CLOISTER_RIDGE) drawCloister(ctx, land);
  }

  // A layer's pieces ([x, y, width, height] in its own device pixels) go to the same device pixels of the
  // scene; what lies outside them is either clear or hidden by what is drawn later.
  function drawLayer(ctx, l, ratio) {
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (var k = 0; k < l.pieces.length; k++) {
      var p = l.pieces[k];
      if (p[2] > 0 && p[3] > 0) ctx.drawImage(l.canvas, p[0], p[1], p[2], p[3], p[0], l.y + p[1], p[2], p[3]);
    }
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  }

  // One frame: the pre-rendered ridges interleaved with the moving fog, the lit windows, the bypass veil
  // and the frame. ctx draws in device pixels at layers.ratio. Only the rows that can differ from the last
  // frame are drawn again: from the highest fog of this frame or the last down, or all when the veil came
  // or went; above them the scene holds nothing that moves.
  function drawScene(ctx, land, layers, dens, t, tower, bypass) {
    var fog = land.fog || (land.fog = RIDGES.map(function () {
      return { lyY: new Float64Array(land.count), lyD: new Float64Array(land.count),
               liY: new Float64Array(land.count), liD: new Float64Array(land.count) };
    }));
    var top = land.cloister.y - WINDOWS_TOP * CLOISTER_SCALE, j;
    for (j = 0; j < RIDGES.length; j++) top = Math.min(top, fogPoints(land, dens, j, t, fog[j]));
    var from = bypass === layers.veiled ? Math.min(top, layers.top) : 0;
    layers.top = top;
    layers.veiled = bypass;
    var wd = Math.round(land.w * layers.ratio), hd = Math.round(land.h * layers.ratio);
    var y = clamp(Math.floor(from * layers.ratio) - 2, 0, hd);

    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(0, y, wd, hd - y);
    ctx.clip();
    ctx.setTransform(layers.ratio, 0, 0, layers.ratio, 0, 0);
    for (j = 0; j < RIDGES.length; j++) {
      drawLayer(ctx, layers.ridges[j], layers.ratio);
      if (j === CLOISTER_RIDGE) drawWindows(ctx, land, tower);
      drawFog(ctx, land, j, fog[j], j < RIDGES.length - 1 ? layers.fogBottom[j] : land.h + 2);
    }
    if (bypass) {
      ctx.fillStyle = 'rgba(8,10,12,.28)';
      ctx.fillRect(0, 0, land.w, land.h);
    }
    if (layers.frame) drawLayer(ctx, layers.frame, layers.ratio);
    ctx.restore();
  }

  // ---- preview test sounds (browser only) -----------------------------------------------

  // Adds mostly-pink hiss at dB RMS to every channel; each channel has its own generator.
  function hiss(buffer, dB) {
    var seeds = [31, 132];
    for (var c = 0; c < buffer.numberOfChannels; c++) {
      var rnd = mulberry32(seeds[c] !== undefined ? seeds[c] : 31 + 101 * c);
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
    var rate = ctx.sampleRate, loop = g.Virela.sounds.drumLoop(ctx);
    var lead = Math.round(1.5 * rate), n = loop.length;
    var buf = ctx.createBuffer(2, lead + 2 * n, rate);
    for (var c = 0; c < 2; c++) {
      var src = loop.getChannelData(Math.min(c, loop.numberOfChannels - 1)), out = buf.getChannelData(c);
      for (var i = 0; i < n; i++) { out[lead + i] = 0.8 * src[i]; out[lead + n + i] = 0.8 * src[i]; }
    }
    return hiss(buf, -38);
  }

  // ---- the face ---------------------------------------------------------------------------

  function workletCode() {
    var base = g.virelaWorkletBase, math = g.virelaDenoiseMath, wk = g.virelaDenoiseWorklet;
    if (typeof base !== 'function' || typeof math !== 'function' || typeof wk !== 'function') return '';
    return 'var base = (' + base + ')();\nvar math = (' + math + ')();\n(' + wk + ')(base, math);\n';
  }

  function start() {
    var doc = g.document;
    var live = newLive(), dens = newDens(), preview = null;
    var canvas = doc.getElementById('scene'), box = canvas.parentNode, app = doc.getElementById('app');
    var ctx = canvas.getContext('2d');
    var land = null, layers = null, ratio = 1, chassisRatio = 0;
    var quiet = g.matchMedia ? g.matchMedia('(prefers-reduced-motion: reduce)') : null;
    var kit;

    function settings() {
      var s = {};
      for (var k in FIXED) s[k] = FIXED[k];
      s.reduction = kit.v.reduction;
      s.threshold = kit.v.threshold;
      s.bypass = !!kit.v.bypass;
      return s;
    }
    function push() { if (preview) preview.post({ type: 'state', state: settings() }); }

    kit = g.OrvelLite.init({
      id: 'denoise-lite',
      name: 'Denoise',
      tagline: 'Adaptive noise reduction \u00b7 Lite',
      full: 'Virela Denoise: learns the noise, keeps the performance; learned profiles, tilt, presets',
      preview: 'Preview: press Play to hear it',
      params: PARAMS,
      onChange: function () {
        if (!kit || !kit.HOST) push();
        if (kit) changed();
      },
      onState: function (d) { if (d.x !== undefined) report(d.x); }
    });

    var controls = doc.getElementById('controls');
    var reading = doc.createElement('div');
    reading.className = 'reading';
    reading.innerHTML = '<span class="cap">Fog lifted</span><span id="lifted">0.0 dB</span>' +
      '<span class="how">Adaptive \u00b7 follows the noise by itself</span>';
    controls.insertBefore(reading, controls.children[1] || null);
    var lifted = doc.getElementById('lifted');
    var mIn = doc.getElementById('mIn'), mCut = doc.getElementById('mCut'), mOut = doc.getElementById('mOut');
    var shownShares = [NaN, NaN, NaN], shownText = lifted.textContent, textAt = -Infinity;

    // The DOM is touched only when a meter's share changed since the last frame.
    function meter(k, el, share) {
      if (share === shownShares[k]) return;
      shownShares[k] = share;
      kit.meter(el, share);
    }

    // A text that comes too soon waits for a later frame (textDue: when, page clock ms).
    var textDue = Infinity;
    function showReading(text, now) {
      var wait = readingWait(shownText, textAt, text, now);
      textDue = wait > EARLY_MS ? now + wait : Infinity;
      if (wait > EARLY_MS || wait === Infinity) return;
      shownText = text;
      textAt = now;
      lifted.textContent = text;
    }

    function faceZoom() {
      var z = app ? parseFloat(g.getComputedStyle(app).zoom) : 1;
      return z > 0 && isFinite(z) ? z : 1;
    }
    function wanted() {
      return { w: box.clientWidth || DEFAULT_W, h: box.clientHeight || DEFAULT_H,
               r: Math.min(3, (g.devicePixelRatio || 1) * faceZoom()) };
    }
    // The frame's style is read before the page's own drawing of it is turned off.
    var frameStyle = { radius: 0, shadows: [] };
    if (g.getComputedStyle) {
      frameStyle.radius = parseFloat(g.getComputedStyle(box).borderTopLeftRadius) || 0;
      frameStyle.shadows = parseShadows(g.getComputedStyle(box, '::after').boxShadow);
      box.classList.add('framePainted');
    }

    // The chassis's own background, read before the page's drawing of it is replaced by its bitmap.
    var chassisLayers = app && g.getComputedStyle ? parseGradients(g.getComputedStyle(app).backgroundImage) : null;
    function paintChassis() {
      if (!chassisLayers) return;
      var w = app.offsetWidth, h = app.offsetHeight;
      if (!(w > 0 && h > 0)) return;
      var bitmap = backgroundBitmap(w, h, ratio, chassisLayers);
      app.style.backgroundImage = 'url("' + bitmap.toDataURL('image/png') + '")';
      app.style.backgroundSize = w + 'px ' + h + 'px';
      app.style.backgroundRepeat = 'no-repeat';
    }

    function size() {
      var s = wanted();
      ratio = s.r;
      if (ratio !== chassisRatio) { chassisRatio = ratio; paintChassis(); }
      canvas.width = Math.round(s.w * ratio);
      canvas.height = Math.round(s.h * ratio);
      land = landscape(s.w, s.h);
      layers = sceneLayers(land, ratio);
      layers.frame = frameLayer(s.w, s.h, ratio, frameStyle.radius, frameStyle.shadows);
    }

    // The preview's processor: meters feed the face like the plug-in's reports; "hello" (it has its
    // first settings) is answered with the settings again; a fault is shown in the status line.
    function previewMessage(m) {
      if (m === null || typeof m !== 'object') return;
      if (m.type === 'meter') report(m);
      else if (m.type === 'hello') push();
      else if (m.type === 'fault') {
        var line = doc.getElementById('liteStatus');
        if (line) line.textContent = 'Preview fault: ' + String(m.message);
      }
    }

    if (!kit.HOST && g.Virela && typeof g.Virela.preview === 'function') {
      try {
        preview = g.Virela.preview({
          code: workletCode(),
          name: 'virela-denoise',
          custom: {
            bells: function (c) { return { main: bells(c) }; },
            drums: function (c) { return { main: drums(c) }; }
          },
          els: {
            source: doc.getElementById('source'),
            play: doc.getElementById('play'),
            monitor: doc.getElementById('monitor'),
            status: doc.getElementById('liteStatus'),
            file: doc.getElementById('audioFile')
          },
          onReady: push,
          onMessage: previewMessage
        });
      } catch (e) {
        preview = null;
      }
    }

    // The smoothed model moves on with time (at every report and every frame); a frame is asked for only
    // when what it shows has changed, or the drift is due.
    var frameAsked = false, timer = 0, timerDue = Infinity;
    var advancedAt = null, drawnAt = -Infinity, draws = 0;
    var playing = false, settled = false, look = '', drawnLook = null;

    function wake() {
      if (timer) { g.clearTimeout(timer); timer = 0; timerDue = Infinity; }
      if (!frameAsked) { frameAsked = true; g.requestAnimationFrame(frame); }
    }
    // A frame at `due` (page clock, ms) at the latest.
    function askAt(due) {
      var now = g.performance.now();
      if (frameAsked || due >= timerDue) return;
      if (due - now <= EARLY_MS) { wake(); return; }
      if (timer) g.clearTimeout(timer);
      timerDue = due;
      timer = g.setTimeout(function () { timer = 0; timerDue = Infinity; wake(); }, due - now - EARLY_MS);
    }
    function frameMs() { return playing ? LIVE_FRAME_MS : MOVING_MS; }
    function changed() { askAt(drawnAt + frameMs()); }

    function shares() {
      var shown = playing && !kit.v.bypass ? live.red : 0;
      return [playing ? meterShare(live.inLev) : 0, playing ? meterShare(live.lev) : 0, clamp(shown / 40, 0, 1), shown];
    }
    function towerLight() { return playing ? Math.min(1, Math.sqrt(live.lev) * 1.3) : 0; }

    // Brings the meters and the fog to the time now.
    function advance(now) {
      var dt = advancedAt === null ? FRAME_MS : now - advancedAt;
      advancedAt = now;
      playing = now - live.at < LIVE_MS && (kit.HOST || !!(preview && preview.playing));
      var bypass = !!kit.v.bypass;
      decayMeters(live, dt);
      var rest0 = restShare(kit.v.reduction, kit.v.threshold), far = 0;
      for (var b = 0; b < BANDS; b++) {
        var tg = bandTarget(live, b, playing, bypass, rest0);
        far = Math.max(far, stepDens(dens, b, tg.n, tg.rest, dt));
      }
      settled = far < SETTLED;
      var m = shares();
      look = [m[0].toFixed(4), m[1].toFixed(4), m[2].toFixed(4), readingText(m[3]),
              towerLight().toFixed(3), bypass].join();
    }

    function report(x) {
      var now = g.performance.now();
      ingest(live, x, now);
      advance(now);
      if (!settled || look !== drawnLook) changed();
    }

    function frame(ms) {
      frameAsked = false;
      var now = g.performance.now();
      advance(now);
      draw(quiet && quiet.matches ? 0 : ms / 1000, now);
      drawnAt = now;
      drawnLook = look;
      draws++;
      var m = shares();
      if (!settled || m[0] > 0 || m[1] > 0) askAt(now + frameMs());
      else if (playing) askAt(Math.min(live.at + LIVE_MS, quiet && quiet.matches ? Infinity : now + DRIFT_MS));
      else if (!(quiet && quiet.matches)) askAt(now + DRIFT_MS);
      if (textDue < Infinity) askAt(Math.max(textDue, now + frameMs()));
    }

    // The scene at drift time t (s), then the meters and the reading, at page time now (ms).
    function draw(t, now) {
      var s = wanted();
      if (!land || s.w !== land.w || s.h !== land.h || s.r !== ratio) size();
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      drawScene(ctx, land, layers, dens, t, towerLight(), !!kit.v.bypass);
      var m = shares();
      meter(0, mIn, m[0]);
      meter(1, mOut, m[1]);
      meter(2, mCut, m[2]);
      showReading(readingText(m[3]), now);
    }

    g.addEventListener('resize', changed);
    g.addEventListener('orvelwindow', changed);
    if (quiet && quiet.addEventListener) quiet.addEventListener('change', changed);
    size();
    wake();
    g.DenoiseLite.face = {
      kit: kit, live: live, dens: dens, preview: function () { return preview; },
      drawn: function () { return { at: drawnAt, count: draws }; }
    };
  }

  g.DenoiseLite = {
    BANDS: BANDS, RIDGES: RIDGES, STEP: STEP, PARAMS: PARAMS, FIXED: FIXED,
    mulberry32: mulberry32, fmtReduction: fmtReduction, fmtThreshold: fmtThreshold,
    restShare: restShare, newLive: newLive, ingest: ingest, bandTarget: bandTarget,
    newDens: newDens, stepDens: stepDens, decayMeters: decayMeters, ease: ease, meterShare: meterShare,
    readingText: readingText, readingWait: readingWait, parseGradients: parseGradients, stopPositions: stopPositions,
    backgroundBitmap: backgroundBitmap, landscape: landscape, sceneLayers: sceneLayers, parseShadows: parseShadows, frameLayer: frameLayer, drawScene: drawScene,
    hiss: hiss, bells: bells, drums: drums, workletCode: workletCode, face: null
  };

  if (g.document && g.document.getElementById && g.document.getElementById('scene') && g.OrvelLite) start();
})(globalThis);
