/* The chassis's looks that a face paints into bitmaps: the background layers of its face (linear
   gradients, repeating ones for fine lines) and the inset shadows of its scene box. Both are held here
   as data; the style sheet's rules are written from it (apply) and the bitmaps painted from it, so the
   two cannot differ. A colour is any CSS colour, or the name of a palette variable ("--lite-slab"),
   which the bitmaps read from the chassis. Joined into orvel-lite.js after the kit as OrvelLite.chassis. */
(function (g) {
  'use strict';

  // The kit's chassis face, top layer first: [colour, position ("55%", "9px") or none].
  var FACE = [
    { angle: 176, stops: [['--lite-slab2'], ['--lite-slab', '55%'], ['--lite-slab2']] }
  ];
  // The scene box's frame, the top shadow first: a hairline and a soft inner shadow (CSS px).
  var FRAME = [
    { colour: '--lite-line', x: 0, y: 0, blur: 0, spread: 1 },
    { colour: 'rgba(0,0,0,.55)', x: 0, y: 2, blur: 14, spread: 0 }
  ];

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function isVariable(colour) { return colour.slice(0, 2) === '--'; }

  // ---- the style sheet's rules -----------------------------------------------------------

  function colourCss(colour) { return isVariable(colour) ? 'var(' + colour + ')' : colour; }

  function gradientCss(layer) {
    return (layer.repeating ? 'repeating-' : '') + 'linear-gradient(' + layer.angle + 'deg, ' +
      layer.stops.map(function (s) { return colourCss(s[0]) + (s[1] ? ' ' + s[1] : ''); }).join(', ') + ')';
  }

  function backgroundCss(layers) { return layers.map(gradientCss).join(', '); }

  function shadowCss(shadows) {
    return shadows.map(function (sh) {
      return 'inset ' + sh.x + 'px ' + sh.y + 'px ' + sh.blur + 'px ' + sh.spread + 'px ' + colourCss(sh.colour);
    }).join(', ');
  }

  // Writes the chassis's rules (face layers, scene frame) into the page's style element for them.
  function apply(doc, face, frame) {
    var style = doc.getElementById('liteChassis');
    if (!style) {
      style = doc.createElement('style');
      style.id = 'liteChassis';
      doc.head.appendChild(style);
    }
    style.textContent = '.lite{background-image:' + backgroundCss(face) + '}' +
      '.liteScene::after{box-shadow:' + shadowCss(frame) + '}';
  }

  // A colour as a canvas takes it: palette variables read from element el.
  function resolve(colour, el) {
    if (!isVariable(colour)) return colour;
    return g.getComputedStyle(el).getPropertyValue(colour).trim() || 'transparent';
  }

  function newCanvas(w, h, ratio) {
    var canvas = g.document.createElement('canvas');
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
    var ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return { canvas: canvas, ctx: ctx };
  }

  // ---- the face's background -------------------------------------------------------------

  // A gradient's stops as positions in px along its line of length len: missing ones spread evenly
  // between their neighbours, none before the one ahead of it.
  function stopPositions(stops, len) {
    var at = stops.map(function (s) {
      var p = s[1];
      if (!p) return null;
      return /%$/.test(p) ? parseFloat(p) / 100 * len : parseFloat(p);
    });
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
  function paintGradient(ctx, w, h, layer, el) {
    var a = layer.angle * Math.PI / 180, dx = Math.sin(a), dy = -Math.cos(a);
    var len = Math.abs(w * dx) + Math.abs(h * dy);
    var at = stopPositions(layer.stops, len), from = at[0], to = at[at.length - 1];
    var stops = layer.stops.map(function (s, i) { return { colour: resolve(s[0], el), at: at[i] }; });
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

  // The bitmap of a w x h box's background layers (top layer first) at ratio device pixels per CSS
  // pixel; palette colours are read from el.
  function backgroundBitmap(w, h, ratio, layers, el) {
    var c = newCanvas(w, h, ratio);
    for (var i = layers.length - 1; i >= 0; i--) paintGradient(c.ctx, w, h, layers[i], el);
    return c.canvas;
  }

  // Shows el's background layers from a bitmap painted once: drawn by the page's styles, every repaint
  // next to a changing part of the face would work out the gradients again for each pixel.
  function paintBackground(el, layers, ratio) {
    var w = el.offsetWidth, h = el.offsetHeight;
    if (!(w > 0 && h > 0)) return;
    var bitmap = backgroundBitmap(w, h, ratio, layers, el);
    el.style.backgroundImage = 'url("' + bitmap.toDataURL('image/png') + '")';
    el.style.backgroundSize = w + 'px ' + h + 'px';
    el.style.backgroundRepeat = 'no-repeat';
  }

  // ---- the scene box's frame -------------------------------------------------------------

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
  function insetShadow(ctx, w, h, r, sh, ratio, colour) {
    var pad = 2 * sh.blur + Math.abs(sh.x) + Math.abs(sh.y) + Math.abs(sh.spread) + 2;
    var dx = sh.blur ? w + 2 * pad + 10 : 0;
    ctx.save();
    ctx.beginPath();
    roundedRect(ctx, 0, 0, w, h, r);
    ctx.clip();
    ctx.beginPath();
    ctx.rect(dx - pad, -pad, w + 2 * pad, h + 2 * pad);
    roundedRect(ctx, dx + sh.x + sh.spread, sh.y + sh.spread, w - 2 * sh.spread, h - 2 * sh.spread, r - sh.spread);
    ctx.fillStyle = colour;
    if (sh.blur) {
      ctx.fillStyle = '#000';
      ctx.shadowColor = colour;
      ctx.shadowBlur = sh.blur * ratio;
      ctx.shadowOffsetX = -dx * ratio;
    }
    ctx.fill('evenodd');
    ctx.restore();
  }

  // The frame's bitmap for a w x h box of corner radius `radius` at ratio, with its pieces (the bands
  // along the edges that the shadows reach; the bitmap is clear inside), or null when there is nothing
  // to paint. Palette colours are read from el.
  function frameLayer(w, h, ratio, radius, shadows, el) {
    if (!shadows.length || !g.document) return null;
    var c = newCanvas(w, h, ratio);
    for (var i = shadows.length - 1; i >= 0; i--) {
      insetShadow(c.ctx, w, h, radius, shadows[i], ratio, resolve(shadows[i].colour, el));
    }
    // a blur fades out within 1.5 times its length
    var reach = 2 + radius + Math.max.apply(null, shadows.map(function (sh) {
      return 1.5 * sh.blur + Math.abs(sh.x) + Math.abs(sh.y) + Math.abs(sh.spread);
    }));
    var wd = c.canvas.width, hd = c.canvas.height, m = Math.min(Math.ceil(reach * ratio), Math.floor(Math.min(wd, hd) / 2));
    return { canvas: c.canvas, y: 0, pieces: [[0, 0, wd, m], [0, hd - m, wd, m], [0, m, m, hd - 2 * m], [wd - m, m, m, hd - 2 * m]] };
  }

  g.OrvelLite.chassis = {
    FACE: FACE, FRAME: FRAME,
    backgroundCss: backgroundCss, shadowCss: shadowCss, apply: apply, stopPositions: stopPositions,
    backgroundBitmap: backgroundBitmap, paintBackground: paintBackground, frameLayer: frameLayer
  };
})(globalThis);
