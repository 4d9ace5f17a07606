/* The product family's page global; the browser-preview scripts attach their parts to it. */
globalThis.Virela = globalThis.Virela || {};
