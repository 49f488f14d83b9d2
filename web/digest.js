// A digest worker: the library's SHA-256 (veld_digest.js) over the bytes
// the page's worker sends, or over a span of a file it reads itself, so
// that a check trailer's large digests run beside the decoder.
"use strict";
importScripts("veld_digest.js");

const reader = new FileReaderSync();
let digest = null;
// Why the module could not be had, for good; why the digest since the
// last "begin" is none (the file could not be read).
let failed = null;
let broken = null;
let buffer = 0;
let room = 0;
const waiting = [];

// `bytes`: a Uint8Array, through the module's buffer in pieces.
function feed(bytes) {
  for (let at = 0; at < bytes.length; at += room) {
    const piece = bytes.subarray(at, Math.min(bytes.length, at + room));
    digest.HEAPU8.set(piece, buffer);
    digest._veld_digest_update(piece.length);
  }
}

function handle(m) {
  if (failed || (broken && m.op !== "begin" && m.op !== "end")) {
    if (m.op === "end") self.postMessage({ id: m.id, error: failed || broken });
    return;
  }
  if (m.op === "begin") {
    broken = null;
    digest._veld_digest_begin();
  } else if (m.op === "bytes") {
    feed(new Uint8Array(m.bytes, 0, m.size));
  } else if (m.op === "file") {
    try {
      for (let at = m.from; at < m.to; at += room) {
        feed(new Uint8Array(reader.readAsArrayBuffer(m.file.slice(at, Math.min(m.to, at + room)))));
      }
    } catch {
      broken = "unreadable";
    }
  } else if (m.op === "end" && broken) {
    self.postMessage({ id: m.id, error: broken });
  } else if (m.op === "end") {
    const at = digest._veld_digest_end();
    self.postMessage({ id: m.id, digest: digest.HEAPU8.slice(at, at + 32) });
  }
}

createVeldDigest().then((m) => {
  digest = m;
  buffer = m._veld_digest_buffer();
  room = m._veld_digest_buffer_size();
  for (const w of waiting.splice(0)) handle(w);
}, (e) => {
  failed = String(e && e.message ? e.message : e);
  for (const w of waiting.splice(0)) handle(w);
});
self.onmessage = (event) => {
  if (digest || failed) handle(event.data);
  else waiting.push(event.data);
};
