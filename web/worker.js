// The page's worker: it runs the WebAssembly library (veld_web.js) off
// the main thread, reads the files it is given in pieces as the library
// asks for them, and sends back reports, progress and Blobs.
"use strict";
importScripts("veld_web.js", "zip.js");

const ready = createVeld().then((m) => {
  m.ccall("veld_web_init", "number", [], []);
  return m;
});
let veld = null;
const reader = new FileReaderSync();

// What the library reads: the installer (or, while packing, a member file).
let inputs = [];
// Progress of the request being served, at most ten messages a second.
let requestId = 0;
let lastProgress = 0;
// Member bytes being handed over.
let taking = null;
let taken = [];

// `into`: a view of the module's memory, made as the call comes (memory
// that grows moves).
self.veldRead = (input, offset, into) => {
  const file = inputs[input];
  const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + into.length)));
  into.set(bytes);
  return bytes.length;
};
self.veldProgress = (done, total) => {
  const now = performance.now();
  if (now - lastProgress < 100 && done < total) return;
  lastProgress = now;
  self.postMessage({ id: requestId, op: "progress", done, total });
};
self.veldMemberBegin = (index, size) => {
  taking = { index, size, parts: [], crc: 0 };
};
self.veldMemberData = (view) => {
  taking.parts.push(view.slice());
};
self.veldMemberEnd = (crc, kept) => {
  taking.crc = crc;
  if (kept) taken.push(taking);
  taking = null;
};

// A call of the library; its answer is JSON.
function call(name, types, args) {
  return JSON.parse(veld.ccall(name, "string", types, args));
}

async function serve(m) {
  veld = await ready;
  requestId = m.id;
  lastProgress = 0;
  if (m.op === "test") {
    inputs = [m.file];
    const report = call("veld_web_test", ["string", "number"], [m.file.name, m.file.size]);
    return { op: "tested", report };
  }
  if (m.op === "extract") {
    inputs = [m.file];
    taken = [];
    const answer = call("veld_web_extract", ["string", "number", "number"], [m.file.name, m.file.size, m.member]);
    if (!answer.zip || taken.length === 0) return { op: "error", line: answer.lines.join("\n") };
    if (m.member >= 0) {
      const one = taken[0];
      return { op: "member", blob: new Blob(one.parts), name: answer.file_names[0].replace(/^.*\//, "") };
    }
    const entries = taken.map((t) => ({ name: answer.file_names[t.index], parts: t.parts, size: t.size, crc: t.crc }));
    taken = [];
    const base = m.file.name.replace(/\.[^.]*$/, "") || "installer";
    return { op: "zip", blob: makeZip(entries), name: base + ".zip" };
  }
  if (m.op === "pack") {
    const stubName = call("veld_web_stub_file", ["string"], [m.target]).file;
    const response = await fetch("stubs/" + stubName);
    if (!response.ok) {
      return { op: "error", line: "this page has no installer stub for the target " + m.target + " (stubs/" + stubName + ")" };
    }
    const stub = new Blob([await response.arrayBuffer()]);
    inputs = [stub, ...m.files];
    taken = [];
    veld.ccall("veld_web_pack_reset", null, [], []);
    for (const f of m.files) veld.ccall("veld_web_pack_add", null, ["string", "number"], [f.name, f.size]);
    const answer = call("veld_web_pack", ["string", "number", "number"], [m.target, m.level, stub.size]);
    if (!answer.ok) return { op: "refused", lines: answer.lines };
    const out = taken[0];
    taken = [];
    return { op: "packed", lines: answer.lines, blob: new Blob(out.parts, { type: "application/octet-stream" }), name: answer.output };
  }
  return { op: "error", line: "unknown request " + m.op };
}

self.onmessage = async (event) => {
  const m = event.data;
  let answer;
  try {
    answer = await serve(m);
  } catch (e) {
    answer = { op: "error", line: String(e && e.message ? e.message : e) };
  }
  self.postMessage({ id: m.id, ...answer });
};
