/* Denoise Lite face: two knobs, the on/off button, In/Lifted/Out meters, the "Fog lifted" reading and
   the scene of hills whose valley fog is the noise (Virela.hills, fed by Virela.fog), on the Lite kit
   (OrvelLite) over a slate chassis. Hosted it reads the plug-in's state; in a browser it plays the
   preview through the script twin of the denoiser. The last module joined into denoise-lite.js;
   its pure parts are exported on DenoiseLite so they can be checked outside a page. */
(function (g) {
  'use strict';

  var V = g.Virela, fog = V.fog, hills = V.hills, sounds = V.sounds, stage = V.stage;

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

  // What a screen reader hears of the reading (shown: the reduction shown, dB).
  function sayingOf(shown) { return 'Fog lifted ' + Math.round(Math.max(0, shown)) + ' dB'; }

  // ---- the readings: meters and the "Fog lifted" number --------------------------------------

  function newReadings(doc, kit) {
    var controls = doc.getElementById('controls');
    var box = doc.createElement('div');
    box.className = 'reading';
    box.innerHTML = '<span class="cap">Fog lifted</span><span id="lifted">0.0 dB</span>' +
      '<span class="how">Adaptive \u00b7 follows the noise by itself</span>' +
      '<span id="liftedSay" class="liteSr" role="status" aria-live="polite"></span>';
    controls.insertBefore(box, controls.children[1] || null);
    return {
      reading: stage.newReading(doc.getElementById('lifted'), doc.getElementById('liftedSay'), sayingOf),
      meters: stage.newMeters(kit, [{ el: doc.getElementById('mIn'), kind: 'level' },
        { el: doc.getElementById('mOut'), kind: 'level' }, { el: doc.getElementById('mCut'), kind: 'reduction' }])
    };
  }

  // ---- the face ----------------------------------------------------------------------------

  function start() {
    var doc = g.document;
    var quiet = g.matchMedia ? g.matchMedia('(prefers-reduced-motion: reduce)') : null;
    // The smoothed model moves on with time (at every report and every frame).
    var f = { live: fog.newLive(), dens: fog.newDens(), preview: null, kit: null,
              advancedAt: null, drawnAt: -Infinity, draws: 0, playing: false, settled: false, look: '', drawnLook: null };
    var still = function () { return !!(quiet && quiet.matches); };
    var clock = stage.newClock(frame);

    function settings() {
      var s = {};
      for (var k in FIXED) s[k] = FIXED[k];
      s.reduction = f.kit.v.reduction;
      s.threshold = f.kit.v.threshold;
      s.bypass = !!f.kit.v.bypass;
      return s;
    }
    function push() { if (f.preview) f.preview.post({ type: 'state', state: settings() }); }
    function changed() { clock.at(f.drawnAt + stage.frameMs(f)); }

    function report(x) {
      var now = g.performance.now();
      stage.hear(clock, f, x, now);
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
    var picture = stage.newPicture(doc, f.kit.chassis);
    if (!f.kit.HOST) f.preview = stage.newPreview(doc, push, previewMessage);

    function frame(ms) {
      clock.asked = false;
      var now = g.performance.now();
      advance(f, now);
      if (stage.sizeChanged(picture)) stage.resize(picture);
      draw(f, picture, readings, still() ? 0 : ms / 1000, now);
      f.drawnAt = now;
      f.drawnLook = f.look;
      f.draws++;
      var m = shares(f);
      stage.nextFrame(clock, f, now, [m[0], m[1]], readings.reading, still());
    }

    g.addEventListener('resize', changed);
    g.addEventListener('orvelwindow', changed);
    if (quiet && quiet.addEventListener) quiet.addEventListener('change', changed);
    stage.resize(picture);
    clock.wake();
    g.DenoiseLite.face = {
      kit: f.kit, live: f.live, dens: f.dens, preview: function () { return f.preview; },
      drawn: function () { return { at: f.drawnAt, count: f.draws, scenes: picture.scenes }; }
    };
  }

  // Meter shares [In, Out, Lifted] and the reduction shown, as the face stands.
  function shares(f) {
    var live = f.live, shown = f.playing && !f.kit.v.bypass ? live.red : 0;
    return [f.playing ? fog.meterShare(live.inLev) : 0, f.playing ? fog.meterShare(live.lev) : 0, clamp(shown / 40, 0, 1), shown];
  }

  // Brings the meters and the fog to the time now; f.look sums up what a frame would show.
  function advance(f, now) {
    stage.advanceScene(f, now);
    var m = shares(f);
    f.look = [m[0].toFixed(4), m[1].toFixed(4), m[2].toFixed(4), stage.readingText(m[3]),
              stage.towerLight(f).toFixed(3), !!f.kit.v.bypass].join();
  }

  // The scene at drift time t (s), then the meters and the reading, at page time now (ms).
  function draw(f, p, readings, t, now) {
    stage.drawHills(f, p, t, now);
    var m = shares(f);
    stage.showMeters(readings.meters, m);
    stage.showReading(readings.reading, stage.readingText(m[3]), now);
    stage.sayReading(readings.reading, m[3], now);
  }

  g.DenoiseLite = {
    BANDS: fog.BANDS, RIDGES: hills.RIDGES, STEP: hills.STEP, PARAMS: PARAMS, FIXED: FIXED, SLATE: SLATE,
    mulberry32: V.mulberry32, fmtReduction: fmtReduction, fmtThreshold: fmtThreshold,
    restShare: fog.restShare, newLive: fog.newLive, ingest: fog.ingest, bandTarget: fog.bandTarget,
    newDens: fog.newDens, stepDens: fog.stepDens, decayMeters: fog.decayMeters, ease: fog.ease, meterShare: fog.meterShare,
    readingText: stage.readingText, readingWait: stage.readingWait,
    landscape: hills.landscape, sceneLayers: hills.sceneLayers, drawScene: hills.drawScene,
    hiss: sounds.hiss, bells: sounds.bells, drums: sounds.drumsInHiss, workletCode: stage.workletCode, face: null
  };

  if (g.document && g.document.getElementById && g.document.getElementById('scene') && g.OrvelLite) start();
})(globalThis);
