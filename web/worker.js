// The page's worker: it runs the WebAssembly library (veld_web.js) off
// the main thread, reads the files it is given for the library (an
// installer whole, before the pass; files to pack in pieces as the library
// asks for them), has a check trailer's large digests made by two digest
// workers beside it, and sends back reports, progress and Blobs.
"use strict";
importScripts("veld_web.js", "zip.js");

const ready = createVeld().then((m) => {
  m.ccall("veld_web_init", "number", [], []);
  return m;
});
let veld = null;
const reader = new FileReaderSync();

// What the library reads: the installer, in memory (see readWhole), or,
// while packing, the stub and the member files.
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
  if (file instanceof Blob) {
    const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + into.length)));
    into.set(bytes);
    return bytes.length;
  }
  if (!file.pieces) return -1;
  let done = 0;
  for (let i = Math.floor(offset / kReadPiece); done < into.length && i < file.pieces.length; i++) {
    const from = offset + done - i * kReadPiece;
    const n = Math.min(into.length - done, file.pieces[i].length - from);
    into.set(file.pieces[i].subarray(from, from + n), done);
    done += n;
  }
  return done;
};

// The whole installer, read before the pass: the browser reads many
// pieces of a file at once several times faster than one piece at a time
// as the library asks for them. {pieces: null} when it cannot be read.
const kReadPiece = 4 << 20;
async function readWhole(file) {
  const reads = [];
  for (let at = 0; at < file.size; at += kReadPiece) reads.push(file.slice(at, at + kReadPiece).arrayBuffer());
  try {
    return { pieces: (await Promise.all(reads)).map((b) => new Uint8Array(b)) };
  } catch {
    return { pieces: null };
  }
}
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

// A check trailer's two large digests, each made by a worker of its own
// (digest.js) while this one decodes: the stream's from the file itself,
// the Bundle's from copies of its bytes.
const digesters = { stream: new Worker("digest.js"), bundle: new Worker("digest.js") };
const digested = new Map();  // request id -> {stream, bundle, fail}
let digestersLost = null;     // a digest worker that could not start
for (const [which, w] of Object.entries(digesters)) {
  w.onmessage = (event) => {
    const d = digested.get(event.data.id);
    if (d && event.data.error) d.fail(event.data.error);
    else if (d) d[which](event.data.digest);
  };
  w.onerror = (event) => {
    event.preventDefault();
    digestersLost = event.message || "digest.js did not start";
    for (const d of digested.values()) d.fail(digestersLost);
  };
}
function beginDigests() {
  for (const w of Object.values(digesters)) w.postMessage({ op: "begin" });
}
self.veldDigestStream = (from, to) => {
  digesters.stream.postMessage({ op: "file", file: scanned, from, to });
};
self.veldDigestBundle = (view) => {
  const bytes = view.slice();
  digesters.bundle.postMessage({ op: "bytes", bytes: bytes.buffer, size: bytes.length }, [bytes.buffer]);
};
// The two digests of request `id`, as the library takes them.
// A digest that could not be made fails the request, in the words of a
// file the library could not read, or with the worker's own error.
function endDigests(id) {
  return new Promise((resolve, reject) => {
    const got = {};
    const took = (which) => (digest) => {
      got[which] = digest;
      if (got.stream && got.bundle) resolve([got.stream, got.bundle]);
    };
    const fail = (why) => reject(new Error(why === "unreadable" ? `${scanned.name}: the browser could not read the file`
      : `the page's digest worker failed: ${why}`));
    digested.set(id, { stream: took("stream"), bundle: took("bundle"), fail });
    if (digestersLost) fail(digestersLost);
    for (const w of Object.values(digesters)) w.postMessage({ op: "end", id });
  }).finally(() => digested.delete(id));
}

// A pass over the installer (veld_web_test, veld_web_extract): its
// verdict, once the digests made beside it are in.
let scanned = null;  // the file of the pass
async function scan(file, name, types, args) {
  scanned = file;
  inputs = [await readWhole(file)];
  beginDigests();
  const answer = call(name, types, args);
  inputs = [];
  if (!answer.awaiting) return answer;
  const [stream, bundle] = await endDigests(requestId);
  return call("veld_web_settle", ["array", "array"], [stream, bundle]);
}

// A call of the library; its answer is JSON.
function call(name, types, args) {
  return JSON.parse(veld.ccall(name, "string", types, args));
}

async function serve(m) {
  veld = await ready;
  requestId = m.id;
  lastProgress = 0;
  if (m.op === "test") {
    const report = await scan(m.file, "veld_web_test", ["string", "number"], [m.file.name, m.file.size]);
    return { op: "tested", report };
  }
  if (m.op === "extract") {
    taken = [];
    const answer = await scan(m.file, "veld_web_extract", ["string", "number", "number"], [m.file.name, m.file.size, m.member]);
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
