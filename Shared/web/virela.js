/* The product family's page global; the browser-preview scripts and the face's modules attach their
   parts to it. */
globalThis.Virela = globalThis.Virela || {};

// Mulberry32: a small seeded generator of numbers in 0 ... 1, the same sequence in every browser, for
// landscapes and test sounds that must come out the same every time.
Virela.mulberry32 = function (seed) {
  var a = seed | 0;
  return function () {
    a = (a + 0x6D2B79F5) | 0;
    var t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
};
