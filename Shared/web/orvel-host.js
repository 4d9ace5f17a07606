/* The page's side of the plug-in bridge. Sends the face's events ("orvel") and receives
   the plug-in's state stream ("orvelState"); holds the face's values back until the
   plug-in has spoken once; keeps the plug-in's echo from overwriting a value the face
   moved in the last 250 ms; scales the face's root to the window with a transform.
   In an ordinary browser it is inert: `active` is false and every call is a no-op. */
(function (g) {
  'use strict';

  var FRESH_MS = 250;        // a face-set value ignores the plug-in's echo this long
  var UI_MAX = 8000;         // face text, UTF-16 code units
  var MIN_SCALE = 0.05;

  var CSS = [
    'body.hosted{background:#050506}',
    'body.hosted.win{display:block!important;position:fixed;left:0;top:0;overflow:hidden;min-height:0;margin:0}',
    // block layout honours justify-items too: without this the root is centred and the
    // transform's top-left origin no longer sits at the window's corner
    'body.hosted.win{place-items:normal}',
    'html:has(body.hosted){overflow:hidden;background:#050506}',
    '[data-orvelhost]{zoom:1!important}',
    'body.hosted .std{display:none}',
    '.orvelHostHide{visibility:hidden!important}',
    'body.hosted #app{border-radius:0!important}',
    'body.hosted #source,body.hosted #play,body.hosted .mon{display:none!important}'
  ].join('\n');

  function now() { return g.performance.now(); }

  function backend() {
    return g.__JUCE__ && g.__JUCE__.backend;
  }

  function isObject(v) { return v !== null && typeof v === 'object'; }

  // Scale that fits a w x h design into the visible part (clip) of the window.
  function fitScale(innerW, innerH, clip, w, h) {
    return Math.min(innerW * clip / w, innerH * clip / h);
  }

  // New clip fraction from a state event, or null to keep the current one.
  function takeClip(current, v) {
    if (typeof v !== 'number' || !(v > 0.2 && v <= 1)) return null;
    return Math.abs(v - current) > 0.004 ? v : null;
  }

  // Zoom the plug-in window is asked for, from the window-size menu's value; null for "fit",
  // which fits the face to the window as it is (a size the person dragged it to included).
  function zoomOfMenu(value) {
    if (value === 'fit') return null;
    var z = Number(value);
    return z ? z : 1;       // 0 and NaN ask for 100 %
  }

  function plainMsg(o) {
    var out = {};
    for (var k in o) {
      var v = o[k];
      out[k] = ArrayBuffer.isView(v) && !(v instanceof DataView) ? Array.prototype.slice.call(v) : v;
    }
    return out;
  }

  var H = {
    active: !!backend(),
    clip: 1,
    touched: {},
    sr: 0,
    started: false,
    fitScale: fitScale,
    takeClip: takeClip,
    zoomOfMenu: zoomOfMenu
  };

  function send(m) {
    if (!H.active) return;
    try { backend().emitEvent('orvel', m); } catch (e) { /* no bridge */ }
  }

  H.set = function (id, value) {
    if (!H.started) return;
    H.touched[id] = now();
    send({ t: 'set', id: id, v: value });
  };

  H.grab = function (id, on) { send({ t: 'grab', id: id, v: !!on }); };

  H.saveUi = function (text) {
    if (!H.started) return;
    send({ t: 'ui', v: String(text).slice(0, UI_MAX) });
  };

  H.msg = function (o) { send({ t: 'msg', v: plainMsg(o) }); };

  H.fresh = function (id) {
    return now() - (H.touched[id] || 0) > FRESH_MS;
  };

  H.attach = function (o) {
    if (!H.active) return;
    var doc = g.document;
    var app = o.app;
    var scale = 1, asked = 0;

    var st = doc.createElement('style');
    st.textContent = CSS;
    doc.head.appendChild(st);
    doc.body.classList.add('hosted');
    (o.hide || []).forEach(function (sel) {
      doc.querySelectorAll(sel).forEach(function (el) { el.classList.add('orvelHostHide'); });
    });

    // The transform does the scaling; CSS zoom on the root would stack on it.
    app.style.removeProperty('zoom');
    app.setAttribute('data-orvelhost', '');
    try {
      Object.defineProperty(app.style, 'zoom', {
        configurable: true,
        get: function () { return String(scale); },
        set: function () {}
      });
    } catch (e) { /* keep going with the plain property */ }
    var realCs = g.getComputedStyle;
    g.getComputedStyle = function (el, pseudo) {
      var cs = realCs.call(g, el, pseudo);
      if (el !== app) return cs;
      return new Proxy(cs, {
        get: function (t, k) {
          if (k === 'zoom') return String(scale);
          var v = t[k];
          return typeof v === 'function' ? v.bind(t) : v;
        }
      });
    };

    function fit() {
      var vw = g.innerWidth * H.clip, vh = g.innerHeight * H.clip;
      var z = fitScale(g.innerWidth, g.innerHeight, H.clip, o.width, o.height);
      doc.body.style.width = vw + 'px';
      doc.body.style.height = vh + 'px';
      if (z > MIN_SCALE && isFinite(z)) {
        scale = z;
        app.style.transformOrigin = '0 0';
        app.style.transform = 'scale(' + z + ')';
      }
    }

    g.addEventListener('orvelwindow', function () {
      fit();
      var menu = doc.getElementById('winSize');
      var z = zoomOfMenu(menu ? menu.value : '1');
      if (z === null) {
        asked = 0;          // the next fixed size is asked for again, even the one asked before
      } else if (z !== asked) {
        asked = z;
        send({ t: 'zoom', v: z });
      }
    });
    g.addEventListener('resize', fit);
    if (typeof g.ResizeObserver === 'function') new g.ResizeObserver(fit).observe(doc.documentElement);

    backend().addEventListener('orvelState', function (d) {
      if (!isObject(d)) return;
      var c = takeClip(H.clip, d.clip);
      if (c !== null) { H.clip = c; fit(); }
      if (typeof d.sr === 'number' && d.sr > 0 && isFinite(d.sr)) H.sr = d.sr;
      try {
        if (typeof d.ui === 'string' && o.onUi) o.onUi(d.ui);
        if (o.onState) o.onState(d);
      } catch (e) { /* the face must never stop the stream */ }
      H.started = true;
    });

    fit();
    send({ t: 'ready' });
  };

  // Two-slot, one-knob faces of the family: amount and character per slot, both slots
  // carried in the face text; returns push/save/onUi/onState for the face to wire up.
  H.oneKnob = function (o) {
    var S = o.S, count = o.count, last = {};

    function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
    function slot() { return S.slots[S.slot]; }
    function current() {
      var c = { amount: slot().amt, character: slot().preset, bypass: S.bypass };
      var more = o.more ? o.more() : null;
      if (more) for (var k in more) c[k] = more[k];
      return c;
    }

    return {
      push: function () {
        var c = current();
        for (var k in c) {
          if (!(k in last) || last[k] !== c[k]) {
            last[k] = c[k];
            H.set(k, c[k]);
          }
        }
      },
      save: function () {
        var u = { slot: S.slot, slots: S.slots };
        var extra = o.extra ? o.extra() : null;
        if (extra) for (var k in extra) u[k] = extra[k];
        H.saveUi(JSON.stringify(u));
      },
      onUi: function (text) {
        var u;
        try { u = JSON.parse(text); } catch (e) { return; }
        if (!isObject(u)) return;
        ['A', 'B'].forEach(function (name) {
          var saved = isObject(u.slots) ? u.slots[name] : undefined;
          if (!isObject(saved) || !S.slots[name]) return;
          var amt = Number(saved.amt), preset = Math.round(Number(saved.preset));
          if (isFinite(amt)) S.slots[name].amt = clamp(amt, 0, 1);
          if (isFinite(preset)) S.slots[name].preset = clamp(preset, 0, count - 1);
        });
        if (u.slot === 'A' || u.slot === 'B') S.slot = u.slot;
        if (o.restore) o.restore(u);
      },
      onState: function (d) {
        var p = isObject(d.p) ? d.p : {};
        var changed = typeof d.ui === 'string';
        var s = slot();
        if (typeof p.amount === 'number' && isFinite(p.amount) && H.fresh('amount') &&
            Math.abs(p.amount - s.amt) > 0.0001) {
          s.amt = clamp(p.amount, 0, 1);
          changed = true;
        }
        if (typeof p.character === 'number' && isFinite(p.character) && H.fresh('character') &&
            Math.round(p.character) !== s.preset) {
          s.preset = clamp(Math.round(p.character), 0, count - 1);
          changed = true;
        }
        if (typeof p.bypass === 'boolean' && H.fresh('bypass') && p.bypass !== S.bypass) {
          S.bypass = p.bypass;
          changed = true;
        }
        if (o.take && o.take(p, d)) changed = true;
        if (changed) {
          last = current();
          o.paint();
        }
      }
    };
  };

  g.OrvelHost = H;
})(globalThis);
