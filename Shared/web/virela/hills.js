/* The scene of the family's noise faces: ridges of hills at first light whose valley fog follows the
   noise floor (Virela.fog's densities, low frequencies left, high right) and lifts as the reduction takes
   it away, with a cloister on the middle ridge whose windows light with the level. What changes only
   with the size (sky, ridges, cloister) is painted once into layers; each frame draws the fog between
   them, only over the rows that can have changed. Joined into a face's script as Virela.hills. */
(function (g) {
  'use strict';

  var V = g.Virela || (g.Virela = {});

  var STEP = 6;               // ridge sample spacing, CSS px
  var SEED = 4242;            // landscape generator seed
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

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  // Ridge lines (y per sample at x = 0, 6, 12, ... up to width + 6) and the cloister's
  // place on the middle ridge. The same size always gives the same landscape.
  function landscape(w, h) {
    var rnd = V.mulberry32(SEED), ridges = [], count = Math.floor((w + STEP) / STEP) + 1;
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

  V.hills = {
    RIDGES: RIDGES, STEP: STEP,
    landscape: landscape, sceneLayers: sceneLayers, drawLayer: drawLayer, drawScene: drawScene
  };
})(globalThis);
