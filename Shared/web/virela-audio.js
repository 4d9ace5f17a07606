/* The browser preview's sound: an audio context with the product's worklet processor and a
   monitor level, the preview box's controls (Play, the sound list, Level, a file picker) and the
   family's two test sounds. Attaches Virela.preview and Virela.sounds; nothing runs until a page
   asks for a preview, and nothing of it is made before the first Play. */
(function (g) {
  'use strict';

  var V = g.Virela = g.Virela || {};
  var LOWEST_RATE = 8000, HIGHEST_RATE = 192000;   // Hz, what the page address may ask for
  var START_DELAY = 0.05;                          // s between Play and the first sample
  var LEVEL_GLIDE = 0.02;                          // s, time constant of the monitor level
  var PINK_SECONDS = 8, PINK_DB = -18;             // dB RMS per channel
  var DRUM_BPM = 104, DRUM_BEATS = 8, DRUM_PEAK = 0.7;

  // ---- sounds -------------------------------------------------------------------------

  function scaleToRms(data, db) {
    var sum = 0, i;
    for (i = 0; i < data.length; i++) sum += data[i] * data[i];
    var k = sum > 0 ? Math.pow(10, db / 20) / Math.sqrt(sum / data.length) : 0;
    for (i = 0; i < data.length; i++) data[i] *= k;
  }

  // Eight seconds of pink noise (Paul Kellet's refined filter), each channel its own, at -18 dB RMS.
  function pinkNoise(ctx) {
    var rate = ctx.sampleRate, buffer = ctx.createBuffer(2, Math.round(PINK_SECONDS * rate), rate);
    for (var c = 0; c < 2; c++) {
      var d = buffer.getChannelData(c), b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
      for (var i = 0; i < d.length; i++) {
        var w = Math.random() * 2 - 1;
        b0 = 0.99886 * b0 + 0.0555179 * w;
        b1 = 0.99332 * b1 + 0.0750759 * w;
        b2 = 0.969 * b2 + 0.153852 * w;
        b3 = 0.8665 * b3 + 0.3104856 * w;
        b4 = 0.55 * b4 + 0.5329522 * w;
        b5 = -0.7616 * b5 - 0.016898 * w;
        d[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + 0.5362 * w;
        b6 = 0.115926 * w;
      }
      scaleToRms(d, PINK_DB);
    }
    return buffer;
  }

  // Two bars of 4/4 at 104 bpm made from scratch: kick, snare, hats and bass, largest sample 0.7.
  function drumLoop(ctx) {
    var rate = ctx.sampleRate, beat = 60 / DRUM_BPM;
    var buffer = ctx.createBuffer(2, Math.round(DRUM_BEATS * beat * rate), rate);
    var L = buffer.getChannelData(0), R = buffer.getChannelData(1);
    var seed = 7;
    function noise() {
      seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
      return seed / 1073741823 - 1;
    }
    function hit(atBeat, dur, pan, f) {
      var first = Math.round(atBeat * beat * rate), count = Math.round(dur * rate);
      var left = Math.min(1, 1 - pan), right = Math.min(1, 1 + pan);
      for (var k = 0; k < count && first + k < L.length; k++) {
        var v = f(k / rate);
        L[first + k] += v * left;
        R[first + k] += v * right;
      }
    }
    function kick(t) {
      var v = Math.sin(2 * Math.PI * (45 * t + 3.6 * (1 - Math.exp(-t / 0.03)))) * Math.exp(-t / 0.2) * 0.95;
      return t < 0.004 ? v + 0.3 * noise() : v;
    }
    function snare(level) {
      return function (t) {
        return level * (0.5 * noise() * Math.exp(-t / 0.085) + 0.4 * Math.sin(2 * Math.PI * 190 * t) * Math.exp(-t / 0.05));
      };
    }
    var previous = 0;
    function hat(level) {
      return function (t) {
        var n = noise(), v = (n - previous) * level * Math.exp(-t / 0.028);
        previous = n;
        return v;
      };
    }
    function bass(f) {
      var length = 2 * beat - 0.02;
      return function (t) {
        return (Math.sin(2 * Math.PI * f * t) + 0.3 * Math.sin(4 * Math.PI * f * t) + 0.12 * Math.sin(6 * Math.PI * f * t)) *
          0.3 * Math.min(1, t / 0.006) * (0.45 + 0.55 * Math.exp(-t / 0.25)) * Math.min(1, (length - t) / 0.02);
      };
    }
    [0, 1.5, 2, 4, 5.5, 6, 6.75].forEach(function (b) { hit(b, 0.6, 0, kick); });
    [1, 3, 5, 7].forEach(function (b) { hit(b, 0.4, 0.1, snare(1)); });
    hit(7.5, 0.3, -0.1, snare(0.5));
    for (var h = 0; h < 2 * DRUM_BEATS; h++) {
      var offBeat = h % 2 === 1;
      hit(h / 2, 0.15, offBeat ? 0.35 : -0.35, hat(offBeat ? 0.2 : 0.11));
    }
    [[0, 55], [2, 55], [4, 65.41], [6, 49]].forEach(function (n) { hit(n[0], 2 * beat - 0.02, 0, bass(n[1])); });

    var peak = 0, i;
    for (i = 0; i < L.length; i++) peak = Math.max(peak, Math.abs(L[i]), Math.abs(R[i]));
    var k = peak > 0 ? DRUM_PEAK / peak : 0;
    for (i = 0; i < L.length; i++) { L[i] *= k; R[i] *= k; }
    return buffer;
  }

  V.sounds = { pinkNoise: pinkNoise, drumLoop: drumLoop };

  // ---- the preview engine -------------------------------------------------------------

  // The rate the page address asks for (?rate=...), when it lies in 8000 ... 192000 Hz.
  function askedRate() {
    var search = g.location && g.location.search;
    if (!search || typeof g.URLSearchParams !== 'function') return 0;
    var rate = Number(new g.URLSearchParams(search).get('rate'));
    return rate >= LOWEST_RATE && rate <= HIGHEST_RATE ? rate : 0;
  }

  function errorText(e) { return e && e.message ? e.message : String(e); }

  /** o: code (worklet module text), name (its processor), custom (sound name -> function (ctx) giving
      {main: buffer}), els (source, play, monitor, status, file), onReady, onMessage. */
  V.preview = function (o) {
    var els = o.els || {};
    var P = { ctx: null, node: null, mon: null, src: null, file: null, fileName: '', playing: false, buffers: {} };
    var making = null;

    function status(text) { if (els.status) els.status.textContent = text; }

    function monitorGain() {
      var db = els.monitor ? Number(els.monitor.value) : -6;
      return Math.pow(10, (isFinite(db) ? db : -6) / 20);
    }

    function button(on) {
      if (!els.play) return;
      els.play.textContent = on ? 'Stop' : 'Play';
      els.play.classList.toggle('on', on);
    }

    function openPicker() { if (els.file) els.file.click(); }

    function chosen() { return els.source ? els.source.value : 'pink'; }

    // The list's choice asks for a file to be picked: "Audio file…" before any file was read, or the
    // entry added after the file's own once one was.
    function wantsPicker() { return chosen() === 'pick' || (chosen() === 'file' && !P.file); }

    // The file's entry in the list shows its name; a new "Audio file…" entry after it picks another.
    function showFileName(name) {
      var s = els.source, entry = s && s.querySelector ? s.querySelector('option[value="file"]') : null;
      if (!entry) return;
      if (!s.querySelector('option[value="pick"]')) {
        var pick = entry.cloneNode(true);
        pick.value = 'pick';
        s.appendChild(pick);
      }
      entry.textContent = name;
    }

    function chosenText() {
      var s = els.source, opt = s && s.options ? s.options[s.selectedIndex] : null;
      return opt ? opt.textContent : chosen();
    }

    async function make() {
      var Context = g.AudioContext || g.webkitAudioContext;
      var rate = askedRate(), options = { latencyHint: 'interactive' };
      if (rate) options.sampleRate = rate;
      var ctx = new Context(options);
      try {
        await ctx.audioWorklet.addModule('data:application/javascript;charset=utf-8,' + encodeURIComponent(o.code));
        var node = new g.AudioWorkletNode(ctx, o.name, {
          numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit'
        });
      } catch (e) {
        ctx.close();
        throw e;
      }
      var mon = ctx.createGain();
      mon.gain.value = monitorGain();
      node.connect(mon);
      mon.connect(ctx.destination);
      node.port.onmessage = function (e) { if (o.onMessage) o.onMessage(e.data); };
      P.ctx = ctx;
      P.node = node;
      P.mon = mon;
      if (o.onReady) o.onReady();
    }

    /** Makes the context, the worklet and the node once; a failed attempt is tried again next time. */
    P.ensure = function () {
      if (!making) making = make().catch(function (e) { making = null; throw e; });
      return making;
    };

    P.post = function (m) { if (P.node) P.node.port.postMessage(m); };

    function stopSource() {
      if (!P.src) return;
      try { P.src.stop(); } catch (e) { /* never started */ }
      P.src.disconnect();
      P.src = null;
    }

    P.stop = function () {
      stopSource();
      P.playing = false;
      P.post({ type: 'host', playing: false });
      button(false);
    };

    function sound(which) {
      if (which === 'file') return { buffer: P.file, label: P.fileName };
      if (o.custom && typeof o.custom[which] === 'function') {
        if (!P.buffers[which]) P.buffers[which] = o.custom[which](P.ctx).main;
        return { buffer: P.buffers[which], label: chosenText() };
      }
      if (!P.buffers.pink) P.buffers.pink = pinkNoise(P.ctx);
      return { buffer: P.buffers.pink, label: 'Pink noise' };
    }

    P.start = async function () {
      var which = chosen();
      // Opened before anything is awaited, while the click still counts as the user's.
      if (wantsPicker()) {
        if (P.playing) P.stop();
        openPicker();
        return;
      }
      try {
        await P.ensure();
        await P.ctx.resume();
        stopSource();
        var s = sound(which);
        var src = P.ctx.createBufferSource();
        src.buffer = s.buffer;
        src.loop = true;
        src.connect(P.node);
        src.start(P.ctx.currentTime + START_DELAY);
        P.src = src;
        P.playing = true;
        P.post({ type: 'host', playing: true, ppq: 0 });
        button(true);
        status(s.label + ' \u00b7 ' + (P.ctx.sampleRate / 1000).toFixed(1) + ' kHz');
      } catch (e) {
        P.stop();
        status('Audio could not start: ' + errorText(e));
      }
    };

    P.loadFile = async function (file) {
      try {
        await P.ensure();
      } catch (e) {
        status('Audio could not start: ' + errorText(e));
        return;
      }
      status('Reading ' + file.name + '\u2026');
      var buffer;
      try {
        buffer = await P.ctx.decodeAudioData(await file.arrayBuffer());
      } catch (e) {
        if (P.playing) P.stop();   // what played before is not what the person asked for
        status('That file could not be read as audio');
        return;
      }
      P.file = buffer;
      P.fileName = file.name;
      showFileName(file.name);
      if (els.source) els.source.value = 'file';
      await P.start();
    };

    if (els.play) {
      els.play.addEventListener('click', function () {
        if (P.playing) {
          P.stop();
          status('Audio idle');
        } else {
          P.start();
        }
      });
    }
    if (els.source) {
      els.source.addEventListener('change', function () {
        if (wantsPicker()) openPicker();
        else if (P.playing) P.start();
      });
    }
    if (els.file) {
      els.file.addEventListener('change', function () {
        var file = els.file.files && els.file.files[0];
        els.file.value = '';
        if (file) P.loadFile(file);
      });
    }
    if (els.monitor) {
      els.monitor.addEventListener('input', function () {
        if (P.mon) P.mon.gain.setTargetAtTime(monitorGain(), P.ctx.currentTime, LEVEL_GLIDE);
      });
    }
    return P;
  };
})(globalThis);
