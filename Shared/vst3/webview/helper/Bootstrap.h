#pragma once

// The page's side of the native bridge, run before any page script: window.__JUCE__.backend with
// emitEvent, addEventListener, removeEventListener and emitByBackend (the plug-in's way in).
static const char* const bridgeHandlerName = "orvelBridge";

static const char* const bootstrapScript = R"JS(
(function () {
  'use strict';
  if (window.__JUCE__ && window.__JUCE__.backend) return;
  var listeners = new Map();
  var handler = window.webkit.messageHandlers.orvelBridge;
  var backend = {
    emitEvent: function (id, payload) {
      handler.postMessage(JSON.stringify({ id: String(id), payload: payload === undefined ? null : payload }));
    },
    addEventListener: function (id, fn) {
      if (!listeners.has(id)) listeners.set(id, new Set());
      listeners.get(id).add(fn);
      return [id, fn];
    },
    removeEventListener: function (token) {
      var set = Array.isArray(token) ? listeners.get(token[0]) : null;
      if (set) set.delete(token[1]);
    },
    emitByBackend: function (id, payload) {
      var set = listeners.get(id);
      if (!set) return;
      Array.from(set).forEach(function (fn) {
        try { fn(payload); } catch (e) { setTimeout(function () { throw e; }, 0); }
      });
    }
  };
  window.__JUCE__ = { backend: backend, initialisationData: {} };
})();
)JS";
