/* Virela Denoise, the full edition's face: the ten settings grouped as an engineer reaches for them
   (how much, when, shape, output), Learn / Clear / Listen for the noise profile, In and Out meters, the
   "Removed" reading, and the hills whose fog is the noise with the chart of the learned profile against
   the live floor and the gain above them. Built on the Lite kit (OrvelLite) and the family's scene
   (Virela.fog, Virela.hills, Virela.stage). Hosted it reads the plug-in's state and speaks to the engine
   with messages; in a browser it plays the preview through the script twin, which learns and listens as
   the engine does. The last module joined into denoise-full.js; its pure parts are on DenoiseFull. */
(function (g) {
  'use strict';

  var V = g.Virela, fog = V.fog, stage = V.stage, chart = V.chart;

  var ENOUGH_S = 0.5;          // seconds of noise a learning pass needs
  var ASK_MS = 1000;           // the profile is asked for again at most this often
  var DEFAULT_SIZE = 2048;     // window length assumed before the engine reports one
  var CHART_MS = 100;          // the chart's live lines are drawn again at most this often

  function signed(r, digits) {
    var x = Number(r.toFixed(digits));
    if (x === 0) x = 0;        // no "-0"
    return (x > 0 || (x === 0 && digits)) ? '+' + x.toFixed(digits) : x.toFixed(digits);
  }
  function fmtDb(v) { return v.toFixed(1) + ' dB'; }
  function fmtSignedDb(v) { return signed(v, 1) + ' dB'; }
  function fmtPercent(v) { return Math.round(v) + ' %'; }
  function fmtTilt(v) { var r = Math.round(v); return (r > 0 ? '+' : '') + (r === 0 ? 0 : r) + ' %'; }
  function fmtMs(v) { return Math.round(v) + ' ms'; }

  // The denoiser's ten settings in the plug-in's order (the on/off button is the kit's bypass), each in
  // the group of the plate it sits in.
  var PARAMS = [
    { id: 'reduction', label: 'Reduction', min: 0, max: 40, def: 12, unit: 'dB', fmt: fmtDb, place: '#gAmount .dfGroupBody' },
    { id: 'threshold', label: 'Sensitivity', min: -12, max: 18, def: 4, unit: 'dB', fmt: fmtSignedDb, place: '#gAmount .dfGroupBody' },
    { id: 'smoothing', label: 'Smoothing', min: 0, max: 100, def: 50, unit: '%', fmt: fmtPercent, place: '#gWhen .dfGroupBody' },
    { id: 'release', label: 'Release', min: 0, max: 500, def: 120, unit: 'ms', fmt: fmtMs, place: '#gWhen .dfGroupBody' },
    { id: 'tilt', label: 'Tilt', min: -100, max: 100, def: 0, unit: '%', fmt: fmtTilt, bipolar: true, place: '#gShape .dfGroupBody' },
    { id: 'mix', label: 'Mix', min: 0, max: 100, def: 100, unit: '%', fmt: fmtPercent, place: '#gOut .dfGroupBody' },
    { id: 'out', label: 'Output', min: -24, max: 24, def: 0, unit: 'dB', fmt: fmtSignedDb, bipolar: true, place: '#gOut .dfGroupBody' },
    { id: 'mode', label: 'Noise', choices: ['Learned', 'Adaptive'], min: 0, max: 1, def: 0, place: '#gWhen .dfGroupBody' },
    { id: 'quality', label: 'Quality', choices: ['Fast', 'Balanced', 'Fine'], min: 0, max: 2, def: 1, place: '#gShape .dfGroupBody' }
  ];
  // The browser twin's option texts for the two choices, by index.
  var MODES = ['learn', 'adaptive'], QUALITIES = ['fast', 'balanced', 'fine'];

  // Blue-grey slate, as the Lite's, with a faint cross-grain.
  var SLATE = {
    angle: 172, repeating: true,
    stops: [['rgba(220,232,240,.014)', '0px'], ['rgba(220,232,240,.014)', '1px'], ['transparent', '1px'],
            ['transparent', '9px'], ['rgba(0,0,0,.05)', '9px'], ['rgba(0,0,0,.05)', '10px'],
            ['transparent', '10px'], ['transparent', '23px']]
  };

  function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }
  function finite(v) { return typeof v === 'number' && isFinite(v); }

  // ---- the noise profile as the face knows it ------------------------------------------------

  function newLearn() {
    // on: the face's learn switch; heard: seconds heard by the running pass; profile: { fs, db, seconds }
    // or null; note: what the last pass came to, in words (until the next press); listen: the listen switch.
    return { on: false, heard: 0, profile: null, note: '', listen: false, prof: null, askedAt: -Infinity, mismatchAt: null };
  }

  function secondsText(s) { return s.toFixed(1) + ' s'; }

  // One "profile" object from the engine (a report's "post", or the preview's message); returns what a
  // screen reader should hear of it, or ''.
  function takePost(L, m) {
    if (m === null || typeof m !== 'object' || m.type !== 'profile') return '';
    var db = m.db;
    if (db && db.length === chart.POINTS && finite(m.fs)) {
      L.profile = { fs: m.fs, db: Float32Array.from(db), seconds: finite(m.seconds) ? m.seconds : 0 };
      if (!finite(m.seconds)) return '';
      L.note = '';
      return 'Learned from ' + secondsText(m.seconds) + ' of noise';
    }
    if (m.empty === true) {
      L.note = m.short === true && finite(m.seconds)
        ? 'Too short: ' + secondsText(m.seconds) + ' heard, ' + secondsText(finite(m.need) ? m.need : ENOUGH_S) + ' needed'
        : 'Nothing heard: play the noise alone while learning';
      return L.note;
    }
    if (m.none === true) L.profile = null;
    return '';
  }

  // The status line's text for the learn state and the Noise choice (0 Learned, 1 Adaptive).
  function learnText(L, mode) {
    if (L.on) return 'Learning the noise \u00b7 ' + secondsText(L.heard) + ' heard' + (L.heard >= ENOUGH_S ? ' \u00b7 enough, press Finish' : '');
    if (L.note) return L.note;
    if (!L.profile) return 'No profile: learn from a passage of noise alone';
    var from = L.profile.seconds > 0 ? 'Learned from ' + secondsText(L.profile.seconds) + ' of noise' : 'Profile held';
    return from + (mode === 1 ? ' \u00b7 not in use: Noise is Adaptive' : ' \u00b7 in use');
  }

  // ---- the face ----------------------------------------------------------------------------

  function start() {
    var doc = g.document;
    var quiet = g.matchMedia ? g.matchMedia('(prefers-reduced-motion: reduce)') : null;
    var f = { live: fog.newLive(), dens: fog.newDens(), preview: null, kit: null, learn: newLearn(),
              size: 0, profileBands: null, profileFor: '', chartDirty: true, chartAt: -Infinity, liveShown: -1,
              advancedAt: null, drawnAt: -Infinity, draws: 0, playing: false, settled: false, look: '', drawnLook: null, started: false };
    var L = f.learn;
    var still = function () { return !!(quiet && quiet.matches); };
    var clock = stage.newClock(frame);
    var els = {
      learn: doc.getElementById('learn'), clear: doc.getElementById('clear'), listen: doc.getElementById('listen'),
      state: doc.getElementById('learnState'), say: doc.getElementById('learnSay'), bar: doc.getElementById('heardBar'),
      strip: doc.querySelector('.dfStrip'), badge: doc.getElementById('listenBadge'), chart: doc.getElementById('chart')
    };

    function settings() {
      var v = f.kit.v, s = {};
      PARAMS.forEach(function (p) { if (!p.choices) s[p.id] = v[p.id]; });
      s.mode = MODES[v.mode] || MODES[0];
      s.quality = QUALITIES[v.quality] || QUALITIES[1];
      s.bypass = !!v.bypass;
      s.learn = L.on;
      s.listen = L.listen;
      return s;
    }
    function push() { if (f.preview) f.preview.post({ type: 'state', state: settings() }); }
    // An engine message: to the plug-in, or to the preview's twin.
    function tell(m) {
      if (f.kit.HOST) g.OrvelHost.msg(m);
      else if (f.preview) f.preview.post(m);
    }
    function changed() { clock.at(f.drawnAt + stage.frameMs(f)); }

    function say(text) { if (text) els.say.textContent = text; }

    function showLearn() {
      els.learn.textContent = L.on ? 'Finish' : 'Learn';
      els.learn.setAttribute('aria-pressed', L.on ? 'true' : 'false');
      els.listen.setAttribute('aria-pressed', L.listen ? 'true' : 'false');
      els.clear.disabled = !L.profile || L.on;
      var text = learnText(L, f.kit.v.mode);
      if (els.state.textContent !== text) els.state.textContent = text;
      var share = L.on ? clamp(L.heard / ENOUGH_S, 0, 1) : 0;
      els.bar.style.width = (100 * share).toFixed(1) + '%';
      els.strip.classList.toggle('learning', L.on);
      els.strip.classList.toggle('enough', L.on && L.heard >= ENOUGH_S);
      els.strip.classList.toggle('failed', !L.on && /^(Too short|Nothing heard)/.test(L.note));
      els.badge.classList.toggle('on', L.listen);
    }

    function setLearn(on) {
      if (L.on === on) return;
      L.on = on;
      L.note = '';
      if (on) { L.heard = 0; say('Learning the noise'); }
      if (f.kit.HOST) tell({ type: 'set', k: 'learn', v: on }); else push();
      // A preview that never played has no twin to hear the noise: the pass comes to nothing.
      if (!on && !f.kit.HOST && !(f.preview && f.preview.node)) say(takePost(L, { type: 'profile', empty: true }));
      f.chartDirty = true;
      showLearn();
      changed();
    }

    function setListen(on) {
      L.listen = on;
      if (f.kit.HOST) tell({ type: 'set', k: 'listen', v: on }); else push();
      say(on ? 'Listening to what is removed' : 'Listening to the result');
      showLearn();
    }

    function clearProfile() {
      if (!L.profile) return;
      L.profile = null;
      L.note = '';
      tell({ type: 'profile', clear: true });
      say('Profile cleared');
      f.chartDirty = true;
      showLearn();
      changed();
    }

    // force: a project or preset was loaded, so whatever the face holds may be out of date.
    function askProfile(now, force) {
      if (!f.kit.HOST || (!force && now - L.askedAt < ASK_MS)) return;
      L.askedAt = now;
      tell({ type: 'wantProfile' });
    }

    // The engine's scalar fields: learning progress, the window size, and whether its profile and the
    // face's copy still agree (a project loaded, a profile restored): when they differ for a while the
    // face asks for the engine's.
    function engineFields(x, now) {
      if (finite(x.size) && x.size > 0 && x.size !== f.size) { f.size = x.size; f.chartDirty = true; }
      if (L.on && x.learning === true && finite(x.learnT) && x.learnT !== L.heard) {
        var before = L.heard;
        L.heard = x.learnT;
        if (before < ENOUGH_S && L.heard >= ENOUGH_S) say('Enough noise heard: press Finish');
        showLearn();
      }
      if (typeof x.prof === 'boolean' && !L.on) {
        if (x.prof !== !!L.profile) {
          if (L.mismatchAt === null) L.mismatchAt = now;
          else if (now - L.mismatchAt > 500) askProfile(now);
        } else L.mismatchAt = null;
      }
      if (Array.isArray(x.post)) x.post.forEach(function (m) { post(m); });
    }

    function post(m) {
      var had = L.profile;
      say(takePost(L, m));
      if (L.profile !== had) f.chartDirty = true;
      showLearn();
      changed();
    }

    function report(x) {
      var now = g.performance.now();
      if (x === null || typeof x !== 'object') return;
      stage.hear(clock, f, x, now);
      engineFields(x, now);
      if (x.sNoise) f.chartDirty = true;
      advance(f, now);
      if (!f.settled || f.look !== f.drawnLook || f.chartDirty) changed();
    }

    // The first state from the plug-in: a learning pass an earlier face left running is shown as running,
    // listening is turned off (a face that opens never leaves the output as the removed noise without
    // showing it), and the engine's profile is asked for.
    function firstState(x) {
      f.started = true;
      if (x && x.learning === true) { L.on = true; L.heard = finite(x.learnT) ? x.learnT : 0; }
      tell({ type: 'set', k: 'listen', v: false });
      askProfile(g.performance.now());
      showLearn();
    }

    function previewMessage(m) {
      if (m === null || typeof m !== 'object') return;
      if (m.type === 'meter') report(m);
      else if (m.type === 'profile') post(m);
      else if (m.type === 'hello') {
        push();
        if (L.profile) f.preview.post({ type: 'profile', fs: L.profile.fs, db: Array.from(L.profile.db) });
      } else if (m.type === 'fault') {
        var line = doc.getElementById('liteStatus');
        if (line) line.textContent = 'Preview fault: ' + String(m.message);
      }
    }

    f.kit = g.OrvelLite.init({
      id: 'denoise',
      name: 'Denoise',
      tagline: 'Learned noise profiles \u00b7 Listen \u00b7 Ten controls',
      seal: 'Full edition',
      footnote: 'Profiles travel with the project',
      preview: 'Preview: press Play, then Learn during the hiss alone',
      params: PARAMS,
      chassis: [SLATE].concat(g.OrvelLite.chassis.FACE),
      onChange: function (id) {
        if (!f.kit) return;
        if (!f.kit.HOST) push();
        if (id === 'mode') showLearn();
        changed();
      },
      onState: function (d) {
        var x = d.x !== null && typeof d.x === 'object' ? d.x : null;
        if (!f.started) firstState(x);
        else if (typeof d.ui === 'string') askProfile(g.performance.now(), true);
        if (x) report(x);
      }
    });
    var readings = {
      reading: stage.newReading(doc.getElementById('removed'), doc.getElementById('removedSay'), sayingOf),
      meters: stage.newMeters(f.kit, [{ el: doc.getElementById('mIn'), kind: 'level' }, { el: doc.getElementById('mOut'), kind: 'level' }])
    };
    var picture = stage.newPicture(doc, f.kit.chassis);
    var chartCtx = els.chart.getContext('2d'), chartCache = {};
    if (!f.kit.HOST) f.preview = stage.newPreview(doc, push, previewMessage);

    els.learn.addEventListener('click', function () { setLearn(!L.on); });
    els.clear.addEventListener('click', clearProfile);
    els.listen.addEventListener('click', function () { setListen(!L.listen); });

    function sizeChart() {
      var high = chart.height(picture.land.h);
      els.chart.style.height = high + 'px';
      els.chart.width = picture.canvas.width;
      els.chart.height = Math.round(high * picture.ratio);
      f.chartDirty = true;
    }

    // The profile at the band centres, worked out again only when it or the window size changed.
    function profileAtBands() {
      if (!L.profile) return null;
      var key = L.profile.fs + '/' + (f.size || DEFAULT_SIZE) + '/' + L.profile.db[0] + '/' + L.profile.db[1000];
      if (key !== f.profileFor || !f.profileBands) {
        f.profileFor = key;
        f.profileBands = chart.profileBands(L.profile.db, L.profile.fs, f.size || DEFAULT_SIZE);
      }
      return f.profileBands;
    }

    function drawChart(now) {
      var shown = f.playing && f.live.got ? 1 : 0;
      if (!f.chartDirty && shown === f.liveShown) return;
      // The live lines are smoothed and move slowly: ten pictures a second show them as well as fifteen.
      if (shown && shown === f.liveShown && now - f.chartAt < CHART_MS - stage.EARLY_MS) return;
      f.chartAt = now;
      f.chartDirty = false;
      f.liveShown = shown;
      chart.draw(chartCtx, picture.land.w, picture.land.h, picture.ratio, {
        profile: profileAtBands(), noise: f.live.noise, gain: f.live.gain, live: shown, learning: L.on
      }, chartCache);
    }

    function frame(ms) {
      clock.asked = false;
      var now = g.performance.now();
      advance(f, now);
      if (stage.sizeChanged(picture)) { stage.resize(picture); sizeChart(); }
      draw(f, picture, readings, still() ? 0 : ms / 1000, now);
      drawChart(now);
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
    sizeChart();
    showLearn();
    clock.wake();
    g.DenoiseFull.face = {
      kit: f.kit, live: f.live, dens: f.dens, learn: L, preview: function () { return f.preview; },
      settings: settings, drawn: function () { return { at: f.drawnAt, count: f.draws, scenes: picture.scenes }; }
    };
  }

  // What a screen reader hears of the reading (shown: the reduction shown, dB).
  function sayingOf(shown) { return 'Noise removed ' + Math.round(Math.max(0, shown)) + ' dB'; }

  // Meter shares [In, Out] and the reduction shown, as the face stands.
  function shares(f) {
    var live = f.live, shown = f.playing && !f.kit.v.bypass ? live.red : 0;
    return [f.playing ? fog.meterShare(live.inLev) : 0, f.playing ? fog.meterShare(live.lev) : 0, shown];
  }

  // Brings the meters and the fog to the time now; f.look sums up what a frame would show.
  function advance(f, now) {
    stage.advanceScene(f, now);
    var m = shares(f);
    f.look = [m[0].toFixed(4), m[1].toFixed(4), stage.readingText(m[2]), stage.towerLight(f).toFixed(3), !!f.kit.v.bypass].join();
  }

  // The scene at drift time t (s), then the meters and the reading, at page time now (ms).
  function draw(f, p, readings, t, now) {
    stage.drawHills(f, p, t, now);
    var m = shares(f);
    stage.showMeters(readings.meters, m);
    stage.showReading(readings.reading, stage.readingText(m[2]), now);
    stage.sayReading(readings.reading, m[2], now);
  }

  g.DenoiseFull = {
    PARAMS: PARAMS, MODES: MODES, QUALITIES: QUALITIES, ENOUGH_S: ENOUGH_S,
    fmtDb: fmtDb, fmtSignedDb: fmtSignedDb, fmtPercent: fmtPercent, fmtTilt: fmtTilt, fmtMs: fmtMs,
    newLearn: newLearn, takePost: takePost, learnText: learnText, workletCode: stage.workletCode, face: null
  };

  if (g.document && g.document.getElementById && g.document.getElementById('scene') && g.OrvelLite) start();
})(globalThis);
