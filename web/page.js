// The page's glue: it hands files to the worker (worker.js), which runs
// the WebAssembly library, and shows what comes back. Nothing here judges
// an installer or a name: the words are the library's.
"use strict";

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");
let current = null;      // the installer file shown
let report = null;       // the worker's report on it
let busy = false;
const pending = new Map();  // request id -> {resolve, bar}
let nextId = 1;
const kShownRows = 5000;    // rows drawn at once; the zip holds every member

function ask(message, bar) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, { resolve, bar });
    worker.postMessage({ id, ...message });
  });
}

worker.onmessage = (event) => {
  const m = event.data;
  const p = pending.get(m.id);
  if (!p) return;
  if (m.op === "progress") {
    if (p.bar) {
      p.bar.max = m.total > 0 ? m.total : 1;
      p.bar.value = m.done;
    }
    return;
  }
  pending.delete(m.id);
  p.resolve(m);
};

function formatSize(n) {
  return n.toLocaleString("en-US");
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function setBusy(on) {
  busy = on;
  for (const id of ["open-file", "make-files", "make", "zip"]) $(id).disabled = on || (id === "zip" && !(report && report.zip));
  for (const b of document.querySelectorAll("td button.name")) b.disabled = on || b.dataset.saved !== "1";
}

async function run(progressId, barId, message) {
  setBusy(true);
  const box = $(progressId);
  const bar = $(barId);
  bar.value = 0;
  box.hidden = false;
  try {
    return await ask(message, bar);
  } finally {
    box.hidden = true;
    setBusy(false);
  }
}

async function openInstaller(file) {
  if (busy || !file) return;
  current = file;
  report = null;
  $("open-bar-label").textContent = "Testing " + file.name;
  const answer = await run("open-progress", "open-bar", { op: "test", file });
  if (answer.op === "error") {
    report = { ok: false, lines: [answer.line], members: [], zip: false };
  } else {
    report = answer.report;
  }
  showReport(file.name);
}

function showReport(name) {
  const r = report;
  $("report").hidden = false;
  const verdict = $("verdict");
  verdict.textContent = r.ok ? name + " is sound." : name + " is not sound.";
  verdict.className = "verdict " + (r.ok ? "good" : "bad");
  $("lines").textContent = r.lines.join("\n");
  const salvage = $("salvage");
  salvage.hidden = !r.salvage;
  if (r.salvage) {
    const saved = r.members.filter((m) => m.saved);
    const bytes = saved.reduce((n, m) => n + m.size, 0);
    $("salvage-summary").textContent = saved.length === 0
      ? "veld extract --salvage would save nothing of it:"
      : "veld extract --salvage would save " + saved.length.toLocaleString("en-US") +
        (saved.length === 1 ? " member, " : " members, ") + formatSize(bytes) + " bytes (the zip below holds them), and says:";
    $("salvage-lines").textContent = r.salvage.join("\n");
  }
  const zip = $("zip");
  zip.textContent = r.ok ? "Download all (.zip)" : "Download the members that can be saved (.zip)";
  zip.hidden = !r.ok && !r.zip;
  zip.disabled = !r.zip;
  $("members-caption").textContent = "Members of " + name + " (" + r.members.length.toLocaleString("en-US") +
    (r.member_count > r.members.length ? " of " + r.member_count.toLocaleString("en-US") : "") + ")";
  const body = $("members").tBodies[0];
  body.replaceChildren();
  const rows = r.members.slice(0, kShownRows);
  for (const m of rows) {
    const tr = document.createElement("tr");
    const nameCell = document.createElement("td");
    const b = document.createElement("button");
    b.type = "button";
    b.className = "name";
    b.textContent = m.name;
    b.dataset.index = String(m.index);
    b.dataset.saved = m.saved ? "1" : "0";
    b.disabled = !m.saved;
    b.setAttribute("aria-label", (m.saved ? "Download " : "") + m.name);
    nameCell.appendChild(b);
    const size = document.createElement("td");
    size.className = "num";
    size.textContent = formatSize(m.size);
    const status = document.createElement("td");
    status.textContent = m.status;
    if (!m.saved) status.className = "status-bad";
    tr.append(nameCell, size, status);
    body.appendChild(tr);
  }
  const more = $("members-more");
  more.hidden = r.members.length <= kShownRows;
  more.textContent = "The table shows the first " + kShownRows.toLocaleString("en-US") +
    " members; the zip holds them all.";
}

async function extract(member) {
  if (busy || !current) return;
  $("open-bar-label").textContent = "Extracting";
  const answer = await run("open-progress", "open-bar", { op: "extract", file: current, member });
  if (answer.op === "error") {
    $("lines").textContent = answer.line;
    return;
  }
  download(answer.blob, answer.name);
}

$("open-file").addEventListener("change", (e) => openInstaller(e.target.files[0]));
$("zip").addEventListener("click", () => extract(-1));
$("members").addEventListener("click", (e) => {
  const b = e.target.closest("button.name");
  if (b && !b.disabled) extract(Number(b.dataset.index));
});

// Dropping a file anywhere opens it.
let depth = 0;
document.addEventListener("dragenter", (e) => { e.preventDefault(); depth++; document.body.classList.add("over"); });
document.addEventListener("dragleave", () => { if (--depth <= 0) { depth = 0; document.body.classList.remove("over"); } });
document.addEventListener("dragover", (e) => e.preventDefault());
document.addEventListener("drop", (e) => {
  e.preventDefault();
  depth = 0;
  document.body.classList.remove("over");
  const f = e.dataTransfer && e.dataTransfer.files[0];
  if (f) openInstaller(f);
});

function showMake(lines, good) {
  const box = $("make-result");
  box.replaceChildren();
  for (const line of lines) {
    const p = document.createElement("p");
    p.textContent = line;
    p.className = good ? "good" : "bad";
    box.appendChild(p);
  }
}

$("make-form").addEventListener("submit", async (e) => {
  e.preventDefault();
  if (busy) return;
  const files = Array.from($("make-files").files);
  if (files.length === 0) {
    showMake(["Choose the files to pack first."], false);
    $("make-files").focus();
    return;
  }
  showMake([], true);
  const answer = await run("make-progress", "make-bar", {
    op: "pack", files, target: $("make-target").value, level: Number($("make-level").value),
  });
  if (answer.op === "error" || answer.op === "refused") {
    showMake(answer.lines || [answer.line], false);
    return;
  }
  showMake(answer.lines, true);
  download(answer.blob, answer.name);
});
