/* What every noise face of the family does around its scene: a frame clock that draws only when the
   picture changes or a drift is due, the scene canvas with the chassis bitmaps that follow its pixel
   ratio, the level meters and a number reading as assistive technology hears them, and the browser
   preview with the denoiser's worklet. Joined into a face's script; hangs off the family's global as
   Virela.stage. */
(function (g) {
  'use strict';

  var V = g.Virela || (g.Virela = {});

  var EARLY_MS = 8;           // a frame this much ahead of its time is taken
  // A reading's number is written at most ten times a second, as a meter's numbers are: a readable rate,
  // and every change of the text costs the page a new layout and paint of its box.
  var READING_MS = 100;
  // A screen reader hears a reading, in whole dB, at most every SAY_MS, and only when it changed.
  var SAY_MS = 2000;
  var DEFAULT_W = 860, DEFAULT_H = 302;
  var LIVE_MS = 600;          // after the last live report the scene returns to rest
  // The scene is drawn only as often as its picture changes: 15 times a second while live, 30 times while
  // the fog settles after a change at rest, once a second for the drift at rest, and not at all at rest
  // when reduced motion stops the drift. A live picture costs the web view a repaint of the scene and of
  // the plate around the meters (in software about 10 ms), a drift picture about 20 ms of its processes'
  // time; the easings are time-based, so the fog and the meters move at the same speed at any rate.
  var LIVE_FRAME_MS = 1000 / 15;
  // While live the scene itself is drawn at every other frame, the meters and the reading at every frame:
  // the fog's easings take hundreds of milliseconds, the meters' peaks not.
  var LIVE_SCENE_MS = 2 * LIVE_FRAME_MS;
  var MOVING_MS = 1000 / 30;
  // The lying fog drifts at most 1.1 CSS px a second (the nearest ridge's), the faint lifting fog 1.75:
  // steps of that size on the fog's soft edges read as a slow creep.
  var DRIFT_MS = 1000;
  var SETTLED = 0.002;        // densities this close to their targets no longer change the picture

  // ---- frames: asked for only when the picture changes, or the drift is due ------------------

  function newClock(frame) {
    var c = { asked: false, timer: 0, due: Infinity, endTimer: 0 };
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
    // A frame just after `end`, unless a later call moves it on: each live report moves the end of live
    // play, and only a frame after the last one has anything to show for it.
    c.after = function (end) {
      if (c.endTimer) g.clearTimeout(c.endTimer);
      c.endTimer = g.setTimeout(function () { c.endTimer = 0; c.wake(); }, Math.max(0, end - g.performance.now()) + 1);
    };
    return c;
  }

  // ---- the scene's state over time: f is a face's { live, dens, kit, preview, advancedAt, playing,
  // settled } (Virela.fog's live values and densities, the kit, the preview or null) ------------------

  function frameMs(f) { return f.playing ? LIVE_FRAME_MS : MOVING_MS; }

  function towerLight(f) { return f.playing ? Math.min(1, Math.sqrt(f.live.lev) * 1.3) : 0; }

  // One engine report (or preview meter message) at page time now; the scene returns to rest LIVE_MS
  // after the last live one.
  function hear(clock, f, x, now) {
    V.fog.ingest(f.live, x, now);
    if (f.live.at === now) clock.after(now + LIVE_MS);
  }

  // Brings the meters and the fog to the time now (page clock, ms).
  function advanceScene(f, now) {
    var fog = V.fog, dt = f.advancedAt === null ? fog.FRAME_MS : now - f.advancedAt;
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
  }

  // The hills at drift time t (s) on the picture p, at page time now (ms), when due.
  function drawHills(f, p, t, now) {
    f.sceneDue = Infinity;
    if (f.playing && now - p.sceneAt < LIVE_SCENE_MS - EARLY_MS) { f.sceneDue = p.sceneAt + LIVE_SCENE_MS; return; }
    p.sceneAt = now;
    p.scenes++;
    p.ctx.setTransform(p.ratio, 0, 0, p.ratio, 0, 0);
    V.hills.drawScene(p.ctx, p.land, p.layers, f.dens, t, towerLight(f), !!f.kit.v.bypass);
  }

  // Asks the clock for the frame after the one drawn at now: soon while anything moves (the fog, a meter
  // share in levels[]), for the drift, for a scene held back while live, or when the reading's text or
  // saying is due (the end of live play is the clock's own, from hear).
  function nextFrame(clock, f, now, levels, reading, still) {
    var ms = frameMs(f);
    if (!f.settled || levels.some(function (x) { return x > 0; })) clock.at(now + ms);
    else if (!still) clock.at(now + DRIFT_MS);
    if (f.sceneDue < Infinity) clock.at(Math.max(f.sceneDue, now + ms));
    if (reading.textDue < Infinity) clock.at(Math.max(reading.textDue, now + ms));
    if (reading.sayDue < Infinity) clock.at(Math.max(reading.sayDue, now + ms));
  }

  // ---- the canvas, and the chassis bitmaps that follow its pixel ratio ------------------------

  function newPicture(doc, chassis) {
    var canvas = doc.getElementById('scene'), box = canvas.parentNode;
    var p = { canvas: canvas, box: box, app: doc.getElementById('app'), ctx: canvas.getContext('2d'),
              land: null, layers: null, ratio: 1, chassisRatio: 0, chassis: chassis, radius: 0,
              sceneAt: -Infinity, scenes: 0 };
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
    p.sceneAt = -Infinity;      // a new size clears the canvas
    p.canvas.width = Math.round(s.w * p.ratio);
    p.canvas.height = Math.round(s.h * p.ratio);
    p.land = V.hills.landscape(s.w, s.h);
    p.layers = V.hills.sceneLayers(p.land, p.ratio);
    p.layers.frame = C.frameLayer(s.w, s.h, p.ratio, p.radius, p.chassis.frame, p.box);
  }

  function sizeChanged(p) {
    var s = wantedSize(p);
    return !p.land || s.w !== p.land.w || s.h !== p.land.h || s.r !== p.ratio;
  }

  // ---- meters and a reading, for the eye and for assistive technology ---------------------------

  // A meter's value for assistive technology, in whole dB: level meters (kind "level") on the 60 dB
  // scale, a reduction meter 0 to 40.
  function meterValue(kind, share) {
    var level = kind === 'level', db = Math.round(level ? 60 * share - 60 : 40 * share);
    return { now: db, text: level && share <= 0 ? 'silent' : db + ' dB' };
  }

  // meters: [{ el, kind }] in the order of the shares showMeters is given.
  function newMeters(kit, meters) {
    return { kit: kit, meters: meters, shares: meters.map(function () { return NaN; }), values: meters.map(function () { return null; }) };
  }

  // The DOM is touched only for a share, or a whole-dB value, that changed since the last frame.
  function showMeters(r, shares) {
    for (var k = 0; k < r.meters.length; k++) {
      if (shares[k] === r.shares[k]) continue;
      r.shares[k] = shares[k];
      var m = r.meters[k];
      r.kit.meter(m.el, shares[k]);
      var v = meterValue(m.kind, shares[k]);
      if (r.values[k] === v.text || !m.el) continue;
      r.values[k] = v.text;
      m.el.setAttribute('aria-valuenow', String(v.now));
      m.el.setAttribute('aria-valuetext', v.text);
    }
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

  // A number reading: its element, and a polite live region that hears saying(shown) for it.
  function newReading(el, say, saying) {
    return { el: el, text: el.textContent, textAt: -Infinity, textDue: Infinity,
             say: say, saying: saying, said: saying(0), saidAt: -Infinity, sayDue: Infinity };
  }

  // The polite live region takes a new saying at most every SAY_MS (sayDue: when one waits, page clock ms).
  function sayReading(r, shown, now) {
    var text = r.saying(shown);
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
    r.el.textContent = text;
  }

  // ---- the browser preview -----------------------------------------------------------------

  // The preview's worklet module: the frame, the denoiser's shared definitions, the denoiser.
  function workletCode() {
    var base = g.virelaWorkletBase, math = g.virelaDenoiseMath, wk = g.virelaDenoiseWorklet;
    if (typeof base !== 'function' || typeof math !== 'function' || typeof wk !== 'function') return '';
    return 'var base = (' + base + ')();\nvar math = (' + math + ')();\n(' + wk + ')(base, math);\n';
  }

  // The preview engine (Virela.preview) with the noisy sounds, or null inside the plug-in.
  function newPreview(doc, onReady, onMessage) {
    if (typeof V.preview !== 'function') return null;
    var sounds = V.sounds;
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

  V.stage = {
    EARLY_MS: EARLY_MS, LIVE_MS: LIVE_MS,
    frameMs: frameMs, towerLight: towerLight, hear: hear, advanceScene: advanceScene, drawHills: drawHills, nextFrame: nextFrame,
    newClock: newClock, newPicture: newPicture, resize: resize, sizeChanged: sizeChanged,
    meterValue: meterValue, newMeters: newMeters, showMeters: showMeters,
    readingText: readingText, readingWait: readingWait, newReading: newReading, showReading: showReading,
    sayReading: sayReading, workletCode: workletCode, newPreview: newPreview
  };
})(globalThis);
