#pragma once

// The page's side of the native bridge, run before any page script: window.__JUCE__.backend with
// emitEvent, addEventListener, removeEventListener and emitByBackend (the plug-in's way in).
//
// It also hands the keyboard to the plug-in's window and back: Tab on the page's last control (Shift+Tab on its
// first) goes to the window as the event tabOutEventId (Frames.h), {back}; window.__JUCE__.focusControl(last) focuses the
// first or last control when the keyboard comes back. Tab's order: positive tab indexes first, then the rest in
// document order, skipping what is disabled, inert or not shown.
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
  function tabOrder() {
    var found = Array.prototype.filter.call(document.querySelectorAll(
      'a[href],area[href],button,input,select,textarea,iframe,summary,[tabindex],[contenteditable]'), function (e) {
      return e.tabIndex >= 0 && !e.disabled && !(e.closest && e.closest('[inert]')) &&
        e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible';
    });
    return found.filter(function (e) { return e.tabIndex > 0; })
      .sort(function (a, b) { return a.tabIndex - b.tabIndex; })
      .concat(found.filter(function (e) { return e.tabIndex === 0; }));
  }
  window.addEventListener('keydown', function (e) {
    // WebKitGTK names Shift+Tab (the key ISO_Left_Tab) "Unidentified"; its code is still "Tab".
    if ((e.key !== 'Tab' && e.code !== 'Tab') || e.altKey || e.ctrlKey || e.metaKey || e.defaultPrevented) return;
    var order = tabOrder();
    if (!order.length || document.activeElement !== order[e.shiftKey ? 0 : order.length - 1]) return;
    e.preventDefault();
    backend.emitEvent('__orvelTabOut', { back: e.shiftKey });
  }, true);
  function focusControl(last) {
    var order = tabOrder();
    var target = order[last ? order.length - 1 : 0];
    if (target) target.focus({ focusVisible: true });
  }
  window.__JUCE__ = { backend: backend, initialisationData: {}, focusControl: focusControl };
})();
)JS";
