/* Face kit of the family's Lite products: header texts, a row of knobs and switches on
   the label plate, the on/off button, level meters, and the conversation with the
   plug-in through OrvelHost. A product page supplies parameters, palette and scene.
   Nothing happens until the page calls OrvelLite.init(options). Joined into orvel-lite.js
   before the kit's other modules, which hang off OrvelLite. */
(function (g) {
  'use strict';

  var SWEEP = 2.36;          // radians either side of the top: about 270 degrees in all
  var DRAG_PX = 180;         // face pixels of vertical travel for the whole range
  var FINE_DRAG_PX = 700;    // the same with Shift held
  var WHEEL_STEP = 0.01;     // share of the range per wheel event
  var KEY_STEP = 0.02, FINE_KEY_STEP = 0.005;
  var PAGE_STEP = 0.1;       // Page Up / Page Down: the usual slider's large step
  var WAIT_MS = 1000;        // hosted and silent this long: the plug-in is not talking
  var SVGNS = 'http://www.w3.org/2000/svg';

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function isKnob(spec) { return !!spec && !spec.toggle && !spec.choices; }

  // The face's CSS zoom (the window size script scales the face with it); 1 when the element has
  // none or it reads as nothing usable.
  function zoomOf(el) {
    var z = el && g.getComputedStyle ? parseFloat(g.getComputedStyle(el).zoom) : 1;
    return z > 0 && isFinite(z) ? z : 1;
  }

  // Knob position 0..1 of a value (logarithmic for a log parameter).
  function posOf(spec, v) {
    var t = spec.log ? Math.log(v / spec.min) / Math.log(spec.max / spec.min)
                     : (v - spec.min) / (spec.max - spec.min);
    return isFinite(t) ? t : 0;
  }

  // Value of a knob position, clamped to the range and rounded to the parameter's step.
  function valueAt(spec, t) {
    t = clamp(t, 0, 1);
    var v = spec.log ? spec.min * Math.pow(spec.max / spec.min, t) : spec.min + (spec.max - spec.min) * t;
    if (spec.step) v = Math.round(v / spec.step) * spec.step;
    return v;
  }

  // Value after a wheel or key step to position t from value cur. A stepped knob whose step
  // is coarser than the position step would round back to where it was and never move:
  // it moves by one step instead.
  function nudge(spec, cur, t) {
    var v = valueAt(spec, t), t0 = posOf(spec, cur);
    if (v === cur && spec.step && t !== t0) v = clamp(cur + (t > t0 ? spec.step : -spec.step), spec.min, spec.max);
    return v;
  }

  function fmtValue(spec, v) {
    if (spec.fmt) return spec.fmt(v);
    return String(Math.round(v * 10) / 10) + (spec.unit ? ' ' + spec.unit : '');
  }

  function angleOf(t) { return -SWEEP + t * 2 * SWEEP; }

  function round2(x) { return Math.round(x * 100) / 100; }

  // SVG path of a clockwise arc on radius r from angle a0 to a1 (0 at the top);
  // empty when the angles are less than 0.01 rad apart.
  function arcPath(r, a0, a1) {
    if (Math.abs(a1 - a0) < 0.01) return '';
    var from = Math.min(a0, a1), to = Math.max(a0, a1);
    var x0 = round2(r * Math.sin(from)), y0 = round2(-r * Math.cos(from));
    var x1 = round2(r * Math.sin(to)), y1 = round2(-r * Math.cos(to));
    return 'M' + x0 + ' ' + y0 + 'A' + r + ' ' + r + ' 0 ' + (to - from > Math.PI ? 1 : 0) + ' 1 ' + x1 + ' ' + y1;
  }

  // Knob position during a drag that started at position t0 and pointer height y0.
  function dragPos(t0, y0, y, scale, fine) {
    return t0 + (y0 - y) / (scale || 1) / (fine ? FINE_DRAG_PX : DRAG_PX);
  }

  // A wheel or swipe without vertical movement (sideways only) leaves the position alone.
  function wheelPos(t, deltaY) { return deltaY ? t + (deltaY < 0 ? WHEEL_STEP : -WHEEL_STEP) : t; }

  // Position after a slider key (arrows, Page Up/Down, Home/End), or null for any other key.
  function keyPos(t, key, fine) {
    var d = fine ? FINE_KEY_STEP : KEY_STEP;
    if (key === 'ArrowUp' || key === 'ArrowRight') return t + d;
    if (key === 'ArrowDown' || key === 'ArrowLeft') return t - d;
    if (key === 'PageUp') return t + PAGE_STEP;
    if (key === 'PageDown') return t - PAGE_STEP;
    if (key === 'Home') return 0;
    if (key === 'End') return 1;
    return null;
  }

  function el(doc, tag, cls, text) {
    var e = doc.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function svg(tag, attrs) {
    var e = g.document.createElementNS(SVGNS, tag);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  var knobCount = 0;

  function init(o) {
    var doc = g.document;
    var Host = g.OrvelHost;
    var HOST = !!(Host && Host.active);
    var app = doc.getElementById('app');
    var params = o.params || [];
    var v = {}, specs = {}, painters = [];
    var lastState = 0;

    params.forEach(function (s) { specs[s.id] = s; v[s.id] = s.def || 0; });
    v.bypass = 0;

    function paint() { painters.forEach(function (p) { p(); }); }

    function set(id, value) {
      var spec = specs[id];
      if (id !== 'bypass' && !spec) return;
      value = Number(value);
      if (!isFinite(value)) return;
      if (isKnob(spec)) value = clamp(value, spec.min, spec.max);
      if (value === v[id]) return;
      v[id] = value;
      if (HOST) Host.set(id, id === 'bypass' || spec.toggle ? value !== 0 : value);
      paint();
      if (o.onChange) o.onChange(id, value);
    }

    var name = doc.querySelector('.liteName');
    if (name) {
      name.textContent = '';
      name.appendChild(el(doc, 'h1', '', o.name || ''));   // the page's heading
      name.appendChild(el(doc, 'span', '', o.tagline === undefined ? 'Lite' : o.tagline));
    }

    var foot = doc.querySelector('.liteFoot');
    if (foot) {
      foot.textContent = '';
      var status = el(doc, 'span', 'std', o.preview === undefined ? 'Preview: a sound to hear it with, in the browser' : o.preview);
      status.id = 'liteStatus';
      var full = el(doc, 'span', 'liteFull', o.footnote === undefined ? 'Get the full version' : o.footnote);
      if (o.full) full.setAttribute('title', o.full);
      foot.appendChild(status);
      foot.appendChild(full);
    }

    // The chassis's face layers (the product's, or the kit's) and the scene's frame, as style rules.
    var chassis = g.OrvelLite.chassis, looks = null;
    if (chassis) {
      looks = { face: o.chassis || chassis.FACE, frame: chassis.FRAME };
      chassis.apply(doc, looks.face, looks.frame);
    }

    var seal = doc.querySelector('.liteSeal');
    if (seal) seal.textContent = o.seal === undefined ? 'Lite \u00b7 Free' : o.seal;

    var place = doc.querySelector('.litePlate .liteControls') || doc.querySelector('.litePlate');

    function knob(spec) {
      var id = spec.id, n = ++knobCount;
      var box = el(doc, 'div', 'liteKnob');
      box.tabIndex = 0;
      box.setAttribute('role', 'slider');
      box.setAttribute('aria-label', spec.label);
      box.setAttribute('aria-valuemin', String(spec.min));
      box.setAttribute('aria-valuemax', String(spec.max));
      box.dataset.id = id;

      var s = svg('svg', { viewBox: '-40 -40 80 80', width: '74', height: '74', 'aria-hidden': 'true' });
      var defs = svg('defs', {});
      var grad = svg('radialGradient', { id: 'liteCap' + n, cx: '35%', cy: '28%', r: '85%' });
      [['0', 'var(--lite-metal2)'], ['0.5', 'var(--lite-metal)'], ['1', '#3b2a12']].forEach(function (st) {
        grad.appendChild(svg('stop', { offset: st[0], style: 'stop-color:' + st[1] }));
      });
      defs.appendChild(grad);
      s.appendChild(defs);
      s.appendChild(svg('circle', { r: '35', class: 'kDisc' }));
      s.appendChild(svg('path', { class: 'kTrack', d: arcPath(30, -SWEEP, SWEEP) }));
      var arc = svg('path', { class: 'kArc', d: '' });
      s.appendChild(arc);
      s.appendChild(svg('circle', { r: '23', class: 'kCap', fill: 'url(#liteCap' + n + ')' }));
      s.appendChild(svg('circle', { r: '18', class: 'kRing' }));
      var ptr = svg('line', { class: 'kPtr', x1: '0', y1: '-8', x2: '0', y2: '-20' });
      s.appendChild(ptr);
      box.appendChild(s);
      box.appendChild(el(doc, 'div', 'liteLbl', spec.label));
      var val = el(doc, 'div', 'liteVal');
      box.appendChild(val);

      painters.push(function () {
        var t = clamp(posOf(spec, v[id]), 0, 1), a = angleOf(t);
        var from = spec.bipolar ? 0 : -SWEEP;
        var d = arcPath(30, from, a);
        if (d) arc.setAttribute('d', d); else arc.removeAttribute('d');
        ptr.setAttribute('transform', 'rotate(' + (a * 180 / Math.PI).toFixed(2) + ')');
        var text = fmtValue(spec, v[id]);
        val.textContent = text;
        box.setAttribute('aria-valuenow', String(v[id]));
        box.setAttribute('aria-valuetext', text);
      });

      var drag = null;
      box.addEventListener('pointerdown', function (e) {
        if (e.button !== 0) return;
        try { box.setPointerCapture(e.pointerId); } catch (err) { /* pointer already gone */ }
        drag = { id: e.pointerId, y: e.clientY, t: posOf(spec, v[id]) };
        if (HOST) Host.grab(id, true);
        box.focus();
        e.preventDefault();
      });
      box.addEventListener('pointermove', function (e) {
        if (!drag || e.pointerId !== drag.id) return;
        set(id, valueAt(spec, dragPos(drag.t, drag.y, e.clientY, zoomOf(app), e.shiftKey)));
      });
      function end(e) {
        if (!drag || e.pointerId !== drag.id) return;
        drag = null;
        try { box.releasePointerCapture(e.pointerId); } catch (err) { /* released already */ }
        if (HOST) Host.grab(id, false);
      }
      box.addEventListener('pointerup', end);
      box.addEventListener('pointercancel', end);
      box.addEventListener('lostpointercapture', end);
      box.addEventListener('dblclick', function () { set(id, spec.def || 0); });
      box.addEventListener('wheel', function (e) {
        e.preventDefault();
        if (e.deltaY) set(id, nudge(spec, v[id], wheelPos(posOf(spec, v[id]), e.deltaY)));
      }, { passive: false });
      box.addEventListener('keydown', function (e) {
        var t = keyPos(posOf(spec, v[id]), e.key, e.shiftKey);
        if (t === null) return;
        e.preventDefault();
        set(id, nudge(spec, v[id], t));
      });
      return box;
    }

    function toggle(spec) {
      var box = el(doc, 'div', 'liteSwitch');
      box.dataset.id = spec.id;
      var b = el(doc, 'button', 'liteBtn', spec.on || 'On');
      b.type = 'button';
      b.setAttribute('aria-label', spec.label);
      b.addEventListener('click', function () { set(spec.id, v[spec.id] === 0 ? 1 : 0); });
      painters.push(function () { b.setAttribute('aria-pressed', v[spec.id] !== 0 ? 'true' : 'false'); });
      box.appendChild(b);
      box.appendChild(el(doc, 'div', 'liteLbl', spec.label));
      return box;
    }

    function choice(spec) {
      var box = el(doc, 'div', 'liteSwitch');
      box.dataset.id = spec.id;
      var s = el(doc, 'select', 'liteBtn');
      s.setAttribute('aria-label', spec.label);
      spec.choices.forEach(function (c, i) {
        var opt = el(doc, 'option', '', c);
        opt.value = String(i);
        s.appendChild(opt);
      });
      s.addEventListener('change', function () { set(spec.id, Number(s.value)); });
      painters.push(function () { if (doc.activeElement !== s) s.value = String(v[spec.id]); });
      box.appendChild(s);
      box.appendChild(el(doc, 'div', 'liteLbl', spec.label));
      return box;
    }

    // A spec may name its own place (a selector), for a face that groups its controls.
    params.forEach(function (spec) {
      var into = (spec.place && doc.querySelector(spec.place)) || place;
      if (into) into.appendChild(spec.toggle ? toggle(spec) : spec.choices ? choice(spec) : knob(spec));
    });

    var power = doc.getElementById('litePower');
    if (power) {
      power.addEventListener('click', function () { set('bypass', v.bypass ? 0 : 1); });
      painters.push(function () {
        power.textContent = v.bypass ? 'Off' : 'On';
        power.setAttribute('aria-pressed', v.bypass ? 'false' : 'true');
      });
    }

    function onState(d) {
      lastState = g.performance.now();
      var p = d.p !== null && typeof d.p === 'object' ? d.p : {};
      var changed = false;
      for (var id in v) {
        var x = p[id];
        if (typeof x === 'boolean') x = x ? 1 : 0;
        else if (typeof x !== 'number' || !isFinite(x)) continue;
        if (isKnob(specs[id])) x = clamp(x, specs[id].min, specs[id].max);   // as the face's own changes are
        if (x === v[id] || !Host.fresh(id)) continue;
        v[id] = x;
        changed = true;
        if (o.onChange) o.onChange(id, x);
      }
      if (changed) paint();
      if (o.onState) o.onState(d);
    }

    if (HOST && app) Host.attach({ app: app, width: 900, height: 560, onState: onState });
    if (g.OrvelWindow && app) g.OrvelWindow.init(app, 900, 560, 'orvel-' + o.id);
    paint();

    return {
      v: v,
      specs: specs,
      HOST: HOST,
      chassis: looks,
      set: set,
      meter: meter,
      waiting: function () { return HOST && g.performance.now() - lastState > WAIT_MS; }
    };
  }

  // Sets a meter's bar to share (0..1) of its height, less the 2 px inset at each end.
  function meter(m, share) {
    if (!m) return;
    share = clamp(Number(share) || 0, 0, 1);
    var bar = m.firstElementChild;
    if (!bar || !bar.classList.contains('liteMeterBar')) {
      bar = el(g.document, 'div', 'liteMeterBar');
      m.insertBefore(bar, m.firstChild);
    }
    var key = share.toFixed(4);
    if (bar.dataset.share === key) return;
    bar.dataset.share = key;
    bar.style.height = 'calc((100% - 4px) * ' + key + ')';
  }

  g.OrvelLite = {
    init: init,
    meter: meter,
    posOf: posOf,
    valueAt: valueAt,
    nudge: nudge,
    fmtValue: fmtValue,
    arcPath: arcPath,
    angleOf: angleOf,
    dragPos: dragPos,
    wheelPos: wheelPos,
    keyPos: keyPos,
    zoomOf: zoomOf
  };
})(globalThis);
