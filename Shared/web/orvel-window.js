/* Window size for a fixed-design face: the face is built at one size, opens at 100 %
   and is scaled as a whole. Fills the window-size menu, remembers the choice per face
   in local storage ("orvelwin2." + key) and applies it as CSS zoom. Inside the plug-in
   the host bridge turns the choice into a window resize (event "orvelwindow"). */
(function (g) {
  'use strict';

  var SIZES = [
    { value: '0.75', label: '75 %' },
    { value: '0.9', label: '90 %' },
    { value: '1', label: '100 %' },
    { value: '1.1', label: '110 %' },
    { value: '1.25', label: '125 %' },
    { value: '1.5', label: '150 %' },
    { value: 'fit', label: 'Fit' }
  ];
  var STORE_PREFIX = 'orvelwin2.';
  var MARGIN_PX = 16;       // free border kept around the face when fitting
  var SMALLEST = 0.25;      // a face fitted to a window never shrinks below this (a 240 px wide window)
  var SETTLE_MS = 80;       // a burst of resize events applies once, this long after the last

  function known(mode) {
    for (var i = 0; i < SIZES.length; i++) if (SIZES[i].value === mode) return true;
    return false;
  }

  // A stored choice that is not a menu value opens at 100 %.
  function storedMode(raw) {
    return typeof raw === 'string' && known(raw) ? raw : '1';
  }

  // Zoom for a mode in a window of innerW x innerH, design w x h; "fit" is clamped to SMALLEST..2,
  // "1" shrinks only when the window is smaller than the design.
  function zoomFor(mode, innerW, innerH, w, h) {
    var fit = Math.min(innerW / (w + MARGIN_PX), innerH / (h + MARGIN_PX));
    if (!(fit >= SMALLEST)) fit = SMALLEST;
    if (fit > 2) fit = 2;
    if (mode === 'fit') return fit;
    if (mode === '1') return Math.min(1, fit);
    return Number(mode);
  }

  function readStore(key) {
    try { return storedMode(g.localStorage.getItem(STORE_PREFIX + key)); } catch (e) { return '1'; }
  }

  function writeStore(key, mode) {
    try { g.localStorage.setItem(STORE_PREFIX + key, mode); } catch (e) { /* storage off or full */ }
  }

  var CSS = [
    'html:has(body.win),body.win{height:100%}',
    'body.win{margin:0!important;padding:0!important;overflow:hidden;display:grid;place-items:center}',
    '.app.win{width:var(--w)!important;height:var(--h)!important;max-width:none!important;flex:none;overflow:hidden!important;margin:0!important}',
    '.orvelWinSize{font:inherit;font-size:11px}'
  ].join('\n');

  function addCss(doc) {
    if (doc.getElementById('orvelWinCss')) return;
    var st = doc.createElement('style');
    st.id = 'orvelWinCss';
    st.textContent = CSS;
    doc.head.appendChild(st);
  }

  function init(app, w, h, key, sel) {
    var doc = g.document;
    if (sel === undefined) sel = doc.getElementById('winSize');
    var face = { w: w, h: h, key: key, mode: readStore(key), busy: false, timer: 0 };

    addCss(doc);
    doc.body.classList.add('win');
    app.classList.add('win');
    app.style.setProperty('--w', w + 'px');
    app.style.setProperty('--h', h + 'px');

    function apply() {
      app.style.zoom = String(zoomFor(face.mode, g.innerWidth, g.innerHeight, w, h));
      face.busy = true;
      try {
        g.dispatchEvent(new g.Event('orvelwindow'));
        g.dispatchEvent(new g.Event('resize'));
      } finally {
        face.busy = false;
      }
    }

    if (sel) {
      sel.textContent = '';
      sel.classList.add('orvelWinSize');
      SIZES.forEach(function (s) {
        var o = doc.createElement('option');
        o.value = s.value;
        o.textContent = s.label;
        sel.appendChild(o);
      });
      sel.value = face.mode;
      sel.title = 'Window size \u2014 designed at ' + w + ' \u00d7 ' + h;
      sel.addEventListener('change', function () {
        face.mode = storedMode(sel.value);
        writeStore(key, face.mode);
        apply();
      });
    }

    g.addEventListener('resize', function () {
      if (face.busy) return;
      if (face.mode !== 'fit' && face.mode !== '1') return;
      clearTimeout(face.timer);
      face.timer = setTimeout(apply, SETTLE_MS);
    });

    apply();
    return face;
  }

  function auto(key, w, h, palette) {
    var doc = g.document;
    function go() {
      var app = doc.getElementById('app');
      if (!app || app.classList.contains('win')) return;
      if (palette && g.OrvelFinish && typeof g.OrvelFinish.init === 'function') {
        g.OrvelFinish.init(key, palette, doc.getElementById('finish'));
      }
      init(app, w, h, key);
    }
    if (doc.readyState === 'complete') go();
    else g.addEventListener('load', go);
  }

  g.OrvelWindow = { SIZES: SIZES, init: init, auto: auto, zoomFor: zoomFor, storedMode: storedMode };

  var me = g.document && g.document.currentScript;
  if (me && me.dataset && me.dataset.auto) {
    auto(me.dataset.auto, Number(me.dataset.w) || 1180, Number(me.dataset.h) || 760, me.dataset.palette);
  }
})(globalThis);
