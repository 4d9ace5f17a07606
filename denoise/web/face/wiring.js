/* Denoise Lite face: two knobs, the on/off button, In/Lifted/Out meters, the "Fog lifted" reading and
   the scene of hills whose valley fog is the noise (Virela.hills, fed by Virela.fog), on the Lite kit
   (OrvelLite) over a slate chassis. Hosted it reads the plug-in's state; in a browser it plays the
   preview through the script twin of the denoiser. The last module joined into denoise-lite.js;
   its pure parts are exported on DenoiseLite so they can be checked outside a page. */
(function (g) {
  'use strict';

  var V = g.Virela, fog = V.fog, hills = V.hills, sounds = V.sounds;

  var LIVE_MS = 600;          // after the last live report the scene returns to rest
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
  // A screen reader hears the reading, in whole dB, at most every SAY_MS, and only when it changed.
  var SAY_MS = 2000;
  var SETTLED = 0.002;        // densities this close to their targets no longer change the picture
  var DEFAULT_W = 860, DEFAULT_H = 302;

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

  // Grey slate: fine cleavage lines over the kit's slab gradient (OrvelLite.chassis's layers, top first).
  var SLATE = {
    angle: 172, repeating: true,
    stops: [['rgba(220,232,240,.014)', '0px'], ['rgba(220,232,240,.014)', '1px'], ['transparent', '1px'],
            ['transparent', '9px'], ['rgba(0,0,0,.05)', '9px'], ['rgba(0,0,0,.05)', '10px'],
            ['transparent', '10px'], ['transparent', '23px']]
  };

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }

  function readingText(shown) {
    return shown > 0.05 ? '\u2212' + shown.toFixed(1) + ' dB' : Math.max(0, shown).toFixed(1) + ' dB';
  }

  // How long (ms) the reading showing `shown`, written at `at`, waits before it shows `text` at `now`:
  // 0 to write it now, Infinity when it shows that text already.
  function readingWait(shown, at, text, now) {
    if (text === shown) return Infinity;
    return Math.max(0, at + READING_MS - now);
  }

  // The preview's worklet module: the frame, the denoiser's shared definitions, the denoiser.
  function workletCode() {
    var base = g.virelaWorkletBase, math = g.virelaDenoiseMath, wk = g.virelaDenoiseWorklet;
    if (typeof base !== 'function' || typeof math !== 'function' || typeof wk !== 'function') return '';
    return 'var base = (' + base + ')();\nvar math = (' + math + ')();\n(' + wk + ')(base, math);\n';
  }

  // What a screen reader hears of the reading (shown: the reduction shown, dB).
  function sayingOf(shown) { return 'Fog lifted ' + Math.round(Math.max(0, shown)) + ' dB'; }

  // A meter's value for assistive technology, in whole dB: In and Out on the 60 dB scale, Lifted 0 to 40.
  function meterValue(k, share) {
    var db = Math.round(k < 2 ? 60 * share - 60 : 40 * share);
    return { now: db, text: k < 2 && share <= 0 ? 'silent' : db + ' dB' };
  }

  // ---- the readings: meters and the "Fog lifted" number --------------------------------------

  function newReadings(doc, kit) {
    var controls = doc.getElementById('controls');
    var box = doc.createElement('div');
    box.className = 'reading';
    box.innerHTML = '<span class="cap">Fog lifted</span><span id="lifted">0.0 dB</span>' +
      '<span class="how">Adaptive \u00b7 follows the noise by itself</span>' +
      '<span id="liftedSay" class="liteSr" role="status" aria-live="polite"></span>';
    controls.insertBefore(box, controls.children[1] || null);
    var lifted = doc.getElementById('lifted');
    return {
      kit: kit, lifted: lifted, text: lifted.textContent, textAt: -Infinity, textDue: Infinity,
      say: doc.getElementById('liftedSay'), said: sayingOf(0), saidAt: -Infinity, sayDue: Infinity,
      meters: [doc.getElementById('mIn'), doc.getElementById('mOut'), doc.getElementById('mCut')],
      shares: [NaN, NaN, NaN], values: [null, null, null]
    };
  }

  // Meter shares [In, Out, Lifted]; the DOM is touched only for a share, or a whole-dB value, that changed
  // since the last frame.
  function showMeters(r, shares) {
    for (var k = 0; k < 3; k++) {
      if (shares[k] === r.shares[k]) continue;
      r.shares[k] = shares[k];
      r.kit.meter(r.meters[k], shares[k]);
      var v = meterValue(k, shares[k]);
      if (r.values[k] === v.text || !r.meters[k]) continue;
      r.values[k] = v.text;
      r.meters[k].setAttribute('aria-valuenow', String(v.now));
      r.meters[k].setAttribute('aria-valuetext', v.text);
    }
  }

  // The polite live region takes a new saying at most every SAY_MS (sayDue: when one waits, page clock ms).
  function sayReading(r, shown, now) {
    var text = sayingOf(shown);
    if (text === r.said) { r.sayDue = Infinity; return; }
    if (now < r.saidAt + SAY_MS - EARLY_MS) { r.sayDue = r.saidAt + SAY_MS; return; }
    r.said = text;
    r.saidAt = now;
    r.sayDue = Infinity;
    r.say.textContent = text;
  }

  // A text that comes too soon waits for a later frame (textDue: when, page clock ms).
  function showReading(r, text, now) {
    var wait = readingWait(r.text, r.textAt, text, now);
    r.textDue = wait > EARLY_MS ? now + wait : Infinity;
    if (wait > EARLY_MS || wait === Infinity) return;
    r.text = text;
    r.textAt = now;
    r.lifted.textContent = text;
  }

  // ---- the canvas, and the chassis bitmaps that follow its pixel ratio ------------------------

  function newPicture(doc, chassis) {
    var canvas = doc.getElementById('scene'), box = canvas.parentNode;
    var p = { canvas: canvas, box: box, app: doc.getElementById('app'), ctx: canvas.getContext('2d'),
              land: null, layers: null, ratio: 1, chassisRatio: 0, chassis: chassis, radius: 0 };
    // From here on the scene paints its frame itself.
    if (g.getComputedStyle) p.radius = parseFloat(g.getComputedStyle(box).borderTopLeftRadius) || 0;
    box.classList.add('framePainted');
    return p;
  }

  function wantedSize(p) {
    return { w: p.box.clientWidth || DEFAULT_W, h: p.box.clientHeight || DEFAULT_H,
             r: Math.min(3, (g.devicePixelRatio || 1) * g.OrvelLite.zoomOf(p.app)) };
  }

  function resize(p) {
    var s = wantedSize(p), C = g.OrvelLite.chassis;
    p.ratio = s.r;
    if (p.ratio !== p.chassisRatio && p.app) {
      p.chassisRatio = p.ratio;
      C.paintBackground(p.app, p.chassis.face, p.ratio);
    }
    p.canvas.width = Math.round(s.w * p.ratio);
    p.canvas.height = Math.round(s.h * p.ratio);
    p.land = hills.landscape(s.w, s.h);
    p.layers = hills.sceneLayers(p.land, p.ratio);
    p.layers.frame = C.frameLayer(s.w, s.h, p.ratio, p.radius, p.chassis.frame, p.box);
  }

  function sizeChanged(p) {
    var s = wantedSize(p);
    return !p.land || s.w !== p.land.w || s.h !== p.land.h || s.r !== p.ratio;
  }

  // ---- the browser preview -----------------------------------------------------------------

  // The preview engine (Virela.preview) with the face's own sounds, or null inside the plug-in.
  function newPreview(doc, onReady, onMessage) {
    if (typeof V.preview !== 'function') return null;
    try {
      return V.preview({
        code: workletCode(),
        name: 'virela-denoise',
        custom: {
          bells: function (c) { return { main: sounds.bells(c) }; },
          drums: function (c) { return { main: sounds.drumsInHiss(c) }; }
        },
        els: {
          source: doc.getElementById('source'),
          play: doc.getElementById('play'),
          monitor: doc.getElementById('monitor'),
          status: doc.getElementById('liteStatus'),
          file: doc.getElementById('audioFile')
        },
        onReady: onReady,
        onMessage: onMessage
      });
    } catch (e) {
      return null;
    }
  }

  // ---- frames: asked for only when the picture changes, or the drift is due ------------------

  function newClock(frame) {
    var c = { asked: false, timer: 0, due: Infinity };
    c.wake = function () {
      if (c.timer) { g.clearTimeout(c.timer); c.timer = 0; c.due = Infinity; }
      if (!c.asked) { c.asked = true; g.requestAnimationFrame(frame); }
    };
    // A frame at `due` (page clock, ms) at the latest.
    c.at = function (due) {
      var now = g.performance.now();
      if (c.asked || due >= c.due) return;
      if (due - now <= EARLY_MS) { c.wake(); return; }
      if (c.timer) g.clearTimeout(c.timer);
      c.due = due;
      c.timer = g.setTimeout(function () { c.timer = 0; c.due = Infinity; c.wake(); }, due - now - EARLY_MS);
    };
    return c;
  }

  // ---- the face ----------------------------------------------------------------------------

  function start() {
    var doc = g.document;
    var quiet = g.matchMedia ? g.matchMedia('(prefers-reduced-motion: reduce)') : null;
    // The smoothed model moves on with time (at every report and every frame).
    var f = { live: fog.newLive(), dens: fog.newDens(), preview: null, kit: null,
              advancedAt: null, drawnAt: -Infinity, draws: 0, playing: false, settled: false, look: '', drawnLook: null };
    var still = function () { return !!(quiet && quiet.matches); };
    var clock = newClock(frame);

    function settings() {
      var s = {};
      for (var k in FIXED) s[k] = FIXED[k];
      s.reduction = f.kit.v.reduction;
      s.threshold = f.kit.v.threshold;
      s.bypass = !!f.kit.v.bypass;
      return s;
    }
    function push() { if (f.preview) f.preview.post({ type: 'state', state: settings() }); }
    function frameMs() { return f.playing ? LIVE_FRAME_MS : MOVING_MS; }
    function changed() { clock.at(f.drawnAt + frameMs()); }

    function report(x) {
      var now = g.performance.now();
      fog.ingest(f.live, x, now);
      advance(f, now);
      if (!f.settled || f.look !== f.drawnLook) changed();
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

    f.kit = g.OrvelLite.init({
      id: 'denoise-lite',
      name: 'Denoise',
      tagline: 'Adaptive noise reduction \u00b7 Lite',
      full: 'Virela Denoise: learns the noise, keeps the performance; learned profiles, tilt, presets',
      preview: 'Preview: press Play to hear it',
      params: PARAMS,
      chassis: [SLATE].concat(g.OrvelLite.chassis.FACE),
      onChange: function () {
        if (!f.kit) return;
        if (!f.kit.HOST) push();
        changed();
      },
      onState: function (d) { if (d.x !== undefined) report(d.x); }
    });
    var readings = newReadings(doc, f.kit);
    var picture = newPicture(doc, f.kit.chassis);
    if (!f.kit.HOST) f.preview = newPreview(doc, push, previewMessage);

    function frame(ms) {
      clock.asked = false;
      var now = g.performance.now();
      advance(f, now);
      if (sizeChanged(picture)) resize(picture);
      draw(f, picture, readings, still() ? 0 : ms / 1000, now);
      f.drawnAt = now;
      f.drawnLook = f.look;
      f.draws++;
      var m = shares(f);
      if (!f.settled || m[0] > 0 || m[1] > 0) clock.at(now + frameMs());
      else if (f.playing) clock.at(Math.min(f.live.at + LIVE_MS, still() ? Infinity : now + DRIFT_MS));
      else if (!still()) clock.at(now + DRIFT_MS);
      if (readings.textDue < Infinity) clock.at(Math.max(readings.textDue, now + frameMs()));
      if (readings.sayDue < Infinity) clock.at(Math.max(readings.sayDue, now + frameMs()));
    }

    g.addEventListener('resize', changed);
    g.addEventListener('orvelwindow', changed);
    if (quiet && quiet.addEventListener) quiet.addEventListener('change', changed);
    resize(picture);
    clock.wake();
    g.DenoiseLite.face = {
      kit: f.kit, live: f.live, dens: f.dens, preview: function () { return f.preview; },
      drawn: function () { return { at: f.drawnAt, count: f.draws }; }
    };
  }

  // Meter shares [In, Out, Lifted] and the reduction shown, as the face stands.
  function shares(f) {
    var live = f.live, shown = f.playing && !f.kit.v.bypass ? live.red : 0;
    return [f.playing ? fog.meterShare(live.inLev) : 0, f.playing ? fog.meterShare(live.lev) : 0, clamp(shown / 40, 0, 1), shown];
  }

  function towerLight(f) { return f.playing ? Math.min(1, Math.sqrt(f.live.lev) * 1.3) : 0; }

  // Brings the meters and the fog to the time now; f.look sums up what a frame would show.
  function advance(f, now) {
    var dt = f.advancedAt === null ? fog.FRAME_MS : now - f.advancedAt;
    f.advancedAt = now;
    f.playing = now - f.live.at < LIVE_MS && (f.kit.HOST || !!(f.preview && f.preview.playing));
    var bypass = !!f.kit.v.bypass;
    fog.decayMeters(f.live, dt);
    var rest0 = fog.restShare(f.kit.v.reduction, f.kit.v.threshold), far = 0;
    for (var b = 0; b < fog.BANDS; b++) {
      var tg = fog.bandTarget(f.live, b, f.playing, bypass, rest0);
      far = Math.max(far, fog.stepDens(f.dens, b, tg.n, tg.rest, dt));
    }
    f.settled = far < SETTLED;
    var m = shares(f);
    f.look = [m[0].toFixed(4), m[1].toFixed(4), m[2].toFixed(4), readingText(m[3]),
              towerLight(f).toFixed(3), bypass].join();
  }

  // The scene at drift time t (s), then the meters and the reading, at page time now (ms).
  function draw(f, p, readings, t, now) {
    p.ctx.setTransform(p.ratio, 0, 0, p.ratio, 0, 0);
    hills.drawScene(p.ctx, p.land, p.layers, f.dens, t, towerLight(f), !!f.kit.v.bypass);
    var m = shares(f);
    showMeters(readings, m);
    showReading(readings, readingText(m[3]), now);
    sayReading(readings, m[3], now);
  }

  g.DenoiseLite = {
    BANDS: fog.BANDS, RIDGES: hills.RIDGES, STEP: hills.STEP, PARAMS: PARAMS, FIXED: FIXED, SLATE: SLATE,
    mulberry32: V.mulberry32, fmtReduction: fmtReduction, fmtThreshold: fmtThreshold,
    restShare: fog.restShare, newLive: fog.newLive, ingest: fog.ingest, bandTarget: fog.bandTarget,
    newDens: fog.newDens, stepDens: fog.stepDens, decayMeters: fog.decayMeters, ease: fog.ease, meterShare: fog.meterShare,
    readingText: readingText, readingWait: readingWait,
    landscape: hills.landscape, sceneLayers: hills.sceneLayers, drawScene: hills.drawScene,
    hiss: sounds.hiss, bells: sounds.bells, drums: sounds.drumsInHiss, workletCode: workletCode, face: null
  };

  if (g.document && g.document.getElementById && g.document.getElementById('scene') && g.OrvelLite) start();
})(globalThis);
