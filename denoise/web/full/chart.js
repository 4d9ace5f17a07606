/* The full face's chart over the sky: the learned noise profile as a contour against the live noise floor
   and what the gain leaves of it (the band between the two is what is cut), in the 96 display bands (low frequencies left, as the fog below). Levels are dB re a
   full-scale sine, as the engine reports them; a profile (2049 dB levels of per-bin power from 0 Hz to
   half its sample rate) is brought to that scale with the reference of the window size in use. Joined
   into denoise-full.js as Virela.chart. */
(function (g) {
  'use strict';

  var V = g.Virela || (g.Virela = {});

  var BANDS = 96;
  var POINTS = 2049;                 // profile levels from 0 Hz to half the profile's rate
  var LEVEL_TOP = -25, LEVEL_BOTTOM = -95;   // dB re full-scale sine at the chart's top and bottom
  var TOP_PX = 40;                   // the chart starts below the preview box and the legend
  var BOTTOM_SHARE = 0.47;           // and ends above the near hills, as a share of the scene's height
  var PROFILE = '241,217,160', FLOOR = '223,231,236', GAIN = '183,203,216';

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  function bandHz(b) { return 20 * Math.pow(1000, b / 95); }

  // The engine's level reference for a window of `size` samples: a full-scale sine reads 0 dB.
  function refDb(size) { return 10 * Math.log10(2 * size / (Math.PI * Math.PI)); }

  // A profile's levels in the bands in dB re full-scale sine for a window of `size` samples, as the engine
  // shows its noise floor: a band that spans two profile points or more is their mean power, a narrower one
  // is read at its centre; NaN for a band above half the profile's rate.
  function profileBands(db, fs, size) {
    var out = new Float64Array(BANDS), ref = refDb(size), half = fs / 2, step = half / (POINTS - 1);
    for (var b = 0; b < BANDS; b++) {
      var f = bandHz(b);
      if (!(f <= half) || db.length !== POINTS) { out[b] = NaN; continue; }
      var first = Math.ceil(20 * Math.pow(1000, (b - 0.5) / 95) / step), last = Math.min(POINTS - 1, Math.floor(20 * Math.pow(1000, (b + 0.5) / 95) / step));
      if (last - first >= 1) {
        var sum = 0;
        for (var i = first; i <= last; i++) sum += Math.pow(10, db[i] / 10);
        out[b] = 10 * Math.log10(sum / (last - first + 1)) - ref;
        continue;
      }
      var x = f / step, k = Math.min(POINTS - 2, Math.floor(x)), t = x - k;
      out[b] = db[k] * (1 - t) + db[k + 1] * t - ref;
    }
    return out;
  }

  function area(w, h) {
    var bottom = Math.max(TOP_PX + 20, Math.round(h * BOTTOM_SHARE));
    return { w: w, top: TOP_PX, bottom: bottom };
  }

  function levelY(a, db) { return a.top + clamp((LEVEL_TOP - db) / (LEVEL_TOP - LEVEL_BOTTOM), 0, 1) * (a.bottom - a.top); }
  function bandX(a, b) { return b / (BANDS - 1) * a.w; }

  // A line through the bands' y values, broken where a value is not a number.
  function trace(ctx, a, ys) {
    ctx.beginPath();
    var open = false;
    for (var b = 0; b < BANDS; b++) {
      if (!isFinite(ys[b])) { open = false; continue; }
      if (open) ctx.lineTo(bandX(a, b), ys[b]); else ctx.moveTo(bandX(a, b), ys[b]);
      open = true;
    }
  }

  function ysOf(values, toY, a) {
    var ys = new Float64Array(BANDS);
    for (var b = 0; b < BANDS; b++) ys[b] = isFinite(values[b]) ? toY(a, values[b]) : NaN;
    return ys;
  }

  // The noise floor: a soft veil under the line down to the chart's bottom, and the line.
  function drawFloor(ctx, a, ys, alpha) {
    var fill = ctx.createLinearGradient(0, a.top, 0, a.bottom);
    fill.addColorStop(0, 'rgba(' + FLOOR + ',' + (0.16 * alpha).toFixed(3) + ')');
    fill.addColorStop(1, 'rgba(' + FLOOR + ',0)');
    ctx.beginPath();
    ctx.moveTo(0, a.bottom);
    for (var b = 0; b < BANDS; b++) ctx.lineTo(bandX(a, b), isFinite(ys[b]) ? ys[b] : a.bottom);
    ctx.lineTo(a.w, a.bottom);
    ctx.closePath();
    ctx.fillStyle = fill;
    ctx.fill();
    trace(ctx, a, ys);
    ctx.strokeStyle = 'rgba(' + FLOOR + ',' + (0.8 * alpha).toFixed(3) + ')';
    ctx.lineWidth = 1.25;
    ctx.stroke();
  }

  // What the gain leaves of the floor (floor plus gain, dB): the band between the two lines is the cut.
  function drawGain(ctx, a, floor, left, alpha) {
    ctx.beginPath();
    var b;
    for (b = 0; b < BANDS; b++) ctx.lineTo(bandX(a, b), isFinite(floor[b]) ? floor[b] : a.bottom);
    for (b = BANDS - 1; b >= 0; b--) ctx.lineTo(bandX(a, b), isFinite(left[b]) ? left[b] : a.bottom);
    ctx.closePath();
    ctx.fillStyle = 'rgba(' + GAIN + ',' + (0.14 * alpha).toFixed(3) + ')';
    ctx.fill();
    trace(ctx, a, left);
    ctx.strokeStyle = 'rgba(' + GAIN + ',' + (0.9 * alpha).toFixed(3) + ')';
    ctx.lineWidth = 1.25;
    ctx.setLineDash([]);
    ctx.stroke();
  }

  // The learned contour: a bronze dashed line with a faint glow, dimmed while a new pass is learning.
  function drawProfile(ctx, a, ys, alpha) {
    trace(ctx, a, ys);
    ctx.save();
    ctx.shadowColor = 'rgba(' + PROFILE + ',' + (0.55 * alpha).toFixed(3) + ')';
    ctx.shadowBlur = 6;
    ctx.setLineDash([6, 3.5]);
    ctx.lineCap = 'round';
    ctx.strokeStyle = 'rgba(' + PROFILE + ',' + (0.95 * alpha).toFixed(3) + ')';
    ctx.lineWidth = 1.6;
    ctx.stroke();
    ctx.restore();
  }

  // Faint marks at 100 Hz, 1 kHz and 10 kHz along the chart's bottom.
  function drawTicks(ctx, a) {
    ctx.save();
    ctx.font = '500 8px Montserrat, sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'alphabetic';
    ctx.fillStyle = 'rgba(' + FLOOR + ',.5)';
    ctx.strokeStyle = 'rgba(' + FLOOR + ',.12)';
    ctx.lineWidth = 1;
    [[100, '100'], [1000, '1k'], [10000, '10k']].forEach(function (tick) {
      var x = Math.round(Math.log(tick[0] / 20) / Math.log(1000) * 95 / (BANDS - 1) * a.w) + 0.5;
      ctx.beginPath();
      ctx.moveTo(x, a.top);
      ctx.lineTo(x, a.bottom);
      ctx.stroke();
      ctx.fillText(tick[1], x + 9, a.bottom - 3);
    });
    ctx.restore();
  }

  // The chart canvas's height (CSS px) in a scene h px high: the chart and the dusk below it.
  function height(h) { return area(0, h).bottom + 24; }

  function layer(w, h, ratio) {
    var c = g.document.createElement('canvas');
    c.width = Math.round(w * ratio);
    c.height = Math.round(height(h) * ratio);
    var ctx = c.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { canvas: c, ctx: ctx };
  }

  // What changes only with the size, the profile or the learning state is painted once into layers (the
  // dusk with the frequency marks; the contour, whose glow is the dearest thing to paint here), kept in
  // `cache`; each picture then costs two copies and the live lines.
  function layers(cache, w, h, ratio, m) {
    var size = [w, h, ratio].join();
    if (cache.size !== size) {
      cache.size = size;
      cache.profile = undefined;
      var under = layer(w, h, ratio), a = area(w, h);
      var dusk = under.ctx.createLinearGradient(0, 0, 0, a.bottom + 24);   // so that the lines stand out from the dawn
      dusk.addColorStop(0, 'rgba(8,11,16,.34)');
      dusk.addColorStop(0.7, 'rgba(8,11,16,.2)');
      dusk.addColorStop(1, 'rgba(8,11,16,0)');
      under.ctx.fillStyle = dusk;
      under.ctx.fillRect(0, 0, w, a.bottom + 24);
      drawTicks(under.ctx, a);
      cache.under = under.canvas;
    }
    if (cache.profile !== m.profile || cache.learning !== m.learning) {
      cache.profile = m.profile;
      cache.learning = m.learning;
      cache.contour = null;
      if (m.profile) {
        var top = layer(w, h, ratio), at = area(w, h);
        drawProfile(top.ctx, at, ysOf(m.profile, levelY, at), m.learning ? 0.45 : 1);
        cache.contour = top.canvas;
      }
    }
  }

  // One picture of the chart on its own canvas (cleared first) at `ratio` device pixels per CSS pixel, for
  // a scene of w x h CSS px. m: { profile: 96 dB levels or null (a new array when it changes), noise, gain:
  // 96 each, live: 0..1 presence of the live lines, learning: a pass is running }; cache: an object kept
  // between pictures.
  function draw(ctx, w, h, ratio, m, cache) {
    layers(cache, w, h, ratio, m);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.drawImage(cache.under, 0, 0);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    var a = area(w, h);
    if (m.live > 0.01) {
      var floor = ysOf(m.noise, levelY, a);
      if (!m.learning) {
        var left = new Float64Array(BANDS);
        for (var b = 0; b < BANDS; b++) left[b] = m.noise[b] + m.gain[b];
        drawGain(ctx, a, floor, ysOf(left, levelY, a), m.live);
      }
      drawFloor(ctx, a, floor, m.live);
    }
    if (cache.contour) {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(cache.contour, 0, 0);
    }
  }

  V.chart = {
    BANDS: BANDS, POINTS: POINTS, LEVEL_TOP: LEVEL_TOP, LEVEL_BOTTOM: LEVEL_BOTTOM,
    bandHz: bandHz, refDb: refDb, profileBands: profileBands, area: area, height: height, levelY: levelY, draw: draw
  };
})(globalThis);
