// Cases of the web page, in Debian's headless Chromium driven by
// playwright-core, against the page served on 127.0.0.1 by web/serve.mjs,
// which each case starts and stops. What the page says and writes is held
// to what veld says and writes for the same files.
//   node page_cases.mjs CASE        (WEB, VELD, SAMPLES in the environment)
// Exit status 77: a case that cannot run here (no chromium, no page).
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, chmodSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { kChromium, launch, playwright, serve } from "./browser.mjs";

const { WEB, VELD, SAMPLES } = process.env;
const caseName = process.argv[2];

function skip(why) {
  console.log(`skipped: ${why}`);
  process.exit(77);
}
function fail(why) {
  throw new Error(why);
}
function check(ok, why) {
  if (!ok) fail(why);
}

if (!existsSync(kChromium)) skip(`no ${kChromium} (Debian: chromium)`);
if (!WEB || !existsSync(join(WEB, "veld_web.wasm"))) skip(`no page built in ${WEB} (needs emcc)`);
try {
  playwright();
} catch {
  skip("playwright-core is not installed in tests/web (bash scripts/need.sh web)");
}

const work = mkdtempSync(join(tmpdir(), "veld-page."));
const samples = readdirSync(SAMPLES).sort().map((f) => join(SAMPLES, f));

// veld in `cwd`, on a UTF-8 locale (the page shows code page 437 as Unicode).
function veld(args, cwd = work) {
  const r = spawnSync(VELD, args, { cwd, encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, lines: (r.stdout + r.stderr).split("\n").filter((l) => l) };
}

// A page on a fresh server; every request it makes must stay on that
// origin (or be the page's own blob: and data: URLs).
async function withPage(body, { width = 1280, height = 900, colorScheme = "light" } = {}) {
  const server = await serve(WEB);
  const browser = await launch();
  const foreign = [];
  const errors = [];
  try {
    const context = await browser.newContext({ acceptDownloads: true, viewport: { width, height }, colorScheme });
    context.on("request", (r) => {
      const u = r.url();
      if (!u.startsWith(server.url) && !u.startsWith("blob:") && !u.startsWith("data:")) foreign.push(u);
    });
    const page = await context.newPage();
    page.on("pageerror", (e) => errors.push(e.message));
    await page.goto(server.url);
    await body(page, server.url);
    check(foreign.length === 0, `requests beyond the page's origin: ${foreign.join(", ")}`);
    check(errors.length === 0, `errors in the page: ${errors.join("; ")}`);
  } finally {
    await browser.close();
    await server.stop();
  }
}

async function openInstaller(page, file) {
  await page.setInputFiles("#open-file", file);
  await reported(page);
}

// Until the page shows its report on the installer it was given.
async function reported(page) {
  await page.waitForFunction(() => !document.getElementById("report").hidden && !document.getElementById("open-file").disabled,
    null, { timeout: 120000 });
}

// The file choosers the page opens, in order, each within a minute. One
// listener serves the whole page: with one per chooser, playwright turns
// Chromium's interception of choosers off and on between them, and on a
// loaded machine a chooser opened then was lost.
function choosers(page) {
  const queue = [];
  let wake = () => {};
  page.on("filechooser", (c) => {
    queue.push(c);
    wake();
  });
  return async () => {
    if (!queue.length) {
      // The timer is cleared: a pending one would keep node from exiting.
      let timer;
      await new Promise((resolve) => {
        wake = resolve;
        timer = setTimeout(resolve, 60000);
      });
      clearTimeout(timer);
      wake = () => {};
    }
    check(queue.length > 0, "no file chooser opened within a minute");
    return queue.shift();
  };
}

async function shown(page) {
  return page.evaluate(() => ({
    lines: document.getElementById("lines").textContent.split("\n").filter((l) => l),
    salvage: document.getElementById("salvage").hidden ? [] : document.getElementById("salvage-lines").textContent.split("\n"),
    rows: Array.from(document.querySelectorAll("#members tbody tr")).map((tr) => ({
      name: tr.cells[0].textContent,
      size: Number(tr.cells[1].textContent.replace(/,/g, "")),
      status: tr.cells[2].textContent,
      saved: !tr.cells[0].querySelector("button").disabled,
    })),
    zip: !document.getElementById("zip").hidden && !document.getElementById("zip").disabled,
    zipLabel: document.getElementById("zip").textContent,
  }));
}

async function downloadOf(page, action) {
  const [download] = await Promise.all([page.waitForEvent("download", { timeout: 120000 }), action()]);
  const path = join(work, "download-" + Math.random().toString(36).slice(2));
  await download.saveAs(path);
  return { path, name: download.suggestedFilename() };
}

// The entries of a zip the page wrote: name, bytes, flags, stated CRC-32.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function readZip(path) {
  const z = readFileSync(path);
  const end = z.length - 22;
  check(z.readUInt32LE(end) === 0x06054b50, "the zip has no end record where it should");
  let count = z.readUInt16LE(end + 10);
  const cdSize = z.readUInt32LE(end + 12);
  let at = z.readUInt32LE(end + 16);
  check(at + cdSize <= end, "the central directory lies outside the zip");
  const entries = [];
  for (let i = 0; i < count; i++) {
    check(z.readUInt32LE(at) === 0x02014b50, `central header ${i} missing`);
    const flags = z.readUInt16LE(at + 8);
    const method = z.readUInt16LE(at + 10);
    const crc = z.readUInt32LE(at + 16);
    const size = z.readUInt32LE(at + 24);
    const nameLength = z.readUInt16LE(at + 28);
    const extra = z.readUInt16LE(at + 30);
    const comment = z.readUInt16LE(at + 32);
    const local = z.readUInt32LE(at + 42);
    const name = z.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    check(z.readUInt32LE(local) === 0x04034b50, `local header of ${name} missing`);
    const dataAt = local + 30 + z.readUInt16LE(local + 26) + z.readUInt16LE(local + 28);
    const data = z.subarray(dataAt, dataAt + size);
    check(method === 0, `${name}: method ${method}, not stored`);
    check((flags & 0x0800) !== 0, `${name}: no UTF-8 flag`);
    check(crc32(data) === crc, `${name}: the CRC-32 does not match its bytes`);
    entries.push({ name, data });
    at += 46 + nameLength + extra + comment;
  }
  return entries;
}

function sameBytes(a, b) {
  return Buffer.compare(Buffer.from(a), Buffer.from(b)) === 0;
}

// The samples' installer as veld packs it.
function samplesInstaller(name = "veld387.exe", args = []) {
  const out = join(work, name);
  const r = veld(["pack", "-q", "-f", "-o", out, ...args, ...samples]);
  check(r.status === 0, `veld pack: ${r.lines.join(" / ")}`);
  return out;
}

// A copy with one flipped byte in TILES.BIN's stream, as in the README.
function damagedInstaller() {
  const good = readFileSync(samplesInstaller());
  const bad = Buffer.from(good);
  bad[53950 + 60000] ^= 0x55;
  const path = join(work, "bad.exe");
  writeFileSync(path, bad);
  return path;
}

// A copy whose check trailer holds another SHA-256 of the stream or of
// the Bundle, its own CRC-32 made anew: only the digests tell it.
function wrongDigestInstaller(which) {
  const bad = Buffer.from(readFileSync(samplesInstaller()));
  const length = bad.readUInt32LE(bad.length - 20);
  const start = bad.length - length;
  const digests = start + 16 + 4 * bad.readUInt32LE(start + 8);
  bad[digests + (which === "stream" ? 32 : 64) + 5] ^= 0x01;
  bad.writeUInt32LE(crc32(bad.subarray(start, bad.length - 12)), bad.length - 12);
  const path = join(work, `${which}.exe`);
  writeFileSync(path, bad);
  return path;
}

const cases = {
  // The samples' installer: veld test's words, a row per member.
  async open_sound() {
    const file = samplesInstaller();
    const want = veld(["test", basename(file)]);
    check(want.status === 0, "veld test fails on the samples");
    await withPage(async (page) => {
      await openInstaller(page, file);
      const s = await shown(page);
      check(JSON.stringify(s.lines) === JSON.stringify(want.lines),
        `the page says\n  ${s.lines.join("\n  ")}\nveld test says\n  ${want.lines.join("\n  ")}`);
      const names = samples.map((f) => basename(f).toUpperCase());
      check(JSON.stringify(s.rows.map((r) => r.name)) === JSON.stringify(names), `rows: ${s.rows.map((r) => r.name)}`);
      for (const [i, r] of s.rows.entries()) {
        check(r.size === readFileSync(samples[i]).length, `${r.name}: size ${r.size}`);
        check(r.saved, `${r.name} cannot be downloaded`);
      }
      check(s.zip && s.zipLabel === "Download all (.zip)", `the zip button: ${s.zipLabel}`);
    });
  },

  // "Download all (.zip)" holds every member under its name, byte for byte;
  // a member's name downloads that member alone.
  async download() {
    const file = samplesInstaller();
    await withPage(async (page) => {
      await openInstaller(page, file);
      const zip = await downloadOf(page, () => page.click("#zip"));
      check(zip.name === "veld387.zip", `the zip is named ${zip.name}`);
      const entries = readZip(zip.path);
      check(entries.length === samples.length, `${entries.length} entries`);
      for (const [i, e] of entries.entries()) {
        check(e.name === basename(samples[i]).toUpperCase(), `entry ${i} is ${e.name}`);
        check(sameBytes(e.data, readFileSync(samples[i])), `${e.name} differs from its source`);
      }
      const one = await downloadOf(page, () => page.click("#members button.name >> text=TILES.BIN"));
      check(one.name === "TILES.BIN", `the member downloads as ${one.name}`);
      check(sameBytes(readFileSync(one.path), readFileSync(join(SAMPLES, "TILES.BIN"))), "TILES.BIN differs");
    });
  },

  // A damaged installer: veld test's words, and what --salvage saves, the
  // same members with the same bytes.
  async open_damaged() {
    const file = damagedInstaller();
    const want = veld(["test", basename(file)]);
    check(want.status === 1, "veld test passes the damaged copy");
    const out = join(work, "salvaged");
    const salvage = veld(["extract", "--salvage", "-C", out, basename(file)]);
    const saved = readdirSync(out).sort();
    check(saved.length > 0 && saved.length < samples.length, `--salvage saved ${saved.length}`);
    await withPage(async (page) => {
      await openInstaller(page, file);
      const s = await shown(page);
      check(JSON.stringify(s.lines) === JSON.stringify(want.lines),
        `the page says\n  ${s.lines.join("\n  ")}\nveld test says\n  ${want.lines.join("\n  ")}`);
      const savedRows = s.rows.filter((r) => r.saved).map((r) => r.name).sort();
      check(JSON.stringify(savedRows) === JSON.stringify(saved), `the page saves ${savedRows}, --salvage ${saved}`);
      // Its lines, but for the summary naming the folder written into.
      const lines = salvage.lines.filter((l) => !l.startsWith("Salvaged "));
      check(JSON.stringify(s.salvage) === JSON.stringify(lines),
        `the page says\n  ${s.salvage.join("\n  ")}\nveld extract --salvage says\n  ${lines.join("\n  ")}`);
      check(s.zip, "no zip of the members that can be saved");
      const zip = await downloadOf(page, () => page.click("#zip"));
      const entries = readZip(zip.path);
      check(JSON.stringify(entries.map((e) => e.name).sort()) === JSON.stringify(saved), `zip: ${entries.map((e) => e.name)}`);
      for (const e of entries) check(sameBytes(e.data, readFileSync(join(out, e.name))), `${e.name} differs from --salvage's`);
    });
  },

  // A 100 MB installer: the page stays responsive while the worker tests
  // it (no gap of the main thread's timer near a second), the progress bar
  // moves on the way, and the words are veld test's.
  async large() {
    const data = join(work, "random.bin");
    const { randomBytes } = await import("node:crypto");
    writeFileSync(data, randomBytes(100 << 20));
    const file = join(work, "veld387.exe");
    const r = veld(["pack", "-q", "-1", "-o", file, "RANDOM.BIN=" + data]);
    check(r.status === 0, `veld pack: ${r.lines.join(" / ")}`);
    const want = veld(["test", basename(file)]);
    await withPage(async (page) => {
      await page.evaluate(() => {
        window.gaps = [];
        window.bar = new Set();
        let last = performance.now();
        window.ticker = setInterval(() => {
          const now = performance.now();
          window.gaps.push(now - last);
          last = now;
          const p = document.getElementById("open-bar");
          if (!document.getElementById("open-progress").hidden) window.bar.add(p.value);
        }, 20);
      });
      await openInstaller(page, file);
      const { gap, steps } = await page.evaluate(() => {
        clearInterval(window.ticker);
        return { gap: Math.max(...window.gaps), steps: window.bar.size };
      });
      check(gap < 750, `the page stood still for ${gap.toFixed(0)} ms`);
      check(steps >= 3, `the progress bar showed ${steps} values`);
      const s = await shown(page);
      check(JSON.stringify(s.lines) === JSON.stringify(want.lines), `the page says ${s.lines}, veld ${want.lines}`);
    });
  },

  // Names in code page 437: shown as Unicode in the table, UTF-8 names
  // in the zip; a UTF-8 file name packed into the code page's bytes as
  // veld pack packs it.
  async names_cp437() {
    const dir = join(work, "names");
    mkdirSync(dir);
    writeFileSync(join(dir, "café.txt"), "un café\n");
    writeFileSync(join(dir, "Über.dat"), "über\n");
    const file = join(work, "veld387.exe");
    const packed = veld(["pack", "-q", "-o", file, "café.txt", "Über.dat"], dir);
    check(packed.status === 0, `veld pack: ${packed.lines.join(" / ")}`);
    const want = veld(["test", basename(file)]);
    const listed = veld(["list", basename(file)]).stdout.split("\n").slice(1, 3).map((l) => l.trim().split(/\s+/).pop());
    await withPage(async (page) => {
      await openInstaller(page, file);
      const s = await shown(page);
      check(JSON.stringify(s.lines) === JSON.stringify(want.lines), `the page says ${s.lines}, veld ${want.lines}`);
      check(JSON.stringify(s.rows.map((r) => r.name)) === JSON.stringify(listed), `rows ${s.rows.map((r) => r.name)}, veld list ${listed}`);
      const zip = await downloadOf(page, () => page.click("#zip"));
      const out = join(work, "out");
      veld(["extract", "-q", "-C", out, basename(file)]);
      const names = readdirSync(out).sort();
      const entries = readZip(zip.path);
      check(JSON.stringify(entries.map((e) => e.name).sort()) === JSON.stringify(names), `zip ${entries.map((e) => e.name)}, extract ${names}`);
      for (const e of entries) check(sameBytes(e.data, readFileSync(join(out, e.name))), `${e.name} differs`);
      // The page packs the same files into the same bytes.
      await page.setInputFiles("#make-files", [join(dir, "café.txt"), join(dir, "Über.dat")]);
      await page.selectOption("#make-target", { label: "Linux" });
      const made = await downloadOf(page, () => page.click("#make"));
      check(sameBytes(readFileSync(made.path), readFileSync(file)), "the page packs the code page's names otherwise");
    });
  },

  // Digests that do not match the trailer's, told in veld's words, then a
  // sound installer in the same page: each pass waits for its own digests.
  async digests() {
    const files = [wrongDigestInstaller("bundle"), wrongDigestInstaller("stream"), samplesInstaller()];
    await withPage(async (page) => {
      for (const file of files) {
        const want = veld(["test", basename(file)]);
        check(want.status === (file.endsWith("veld387.exe") ? 0 : 1), `veld test of ${basename(file)}: ${want.lines}`);
        await openInstaller(page, file);
        const s = await shown(page);
        check(JSON.stringify(s.lines) === JSON.stringify(want.lines),
          `the page says\n  ${s.lines.join("\n  ")}\nveld test says\n  ${want.lines.join("\n  ")}`);
        const out = join(work, "salvaged-" + basename(file));
        const salvage = veld(["extract", "--salvage", "-C", out, basename(file)]);
        const lines = salvage.lines.filter((l) => !l.startsWith("Salvaged ") && !l.startsWith("Extracted "));
        if (want.status !== 0) {
          check(JSON.stringify(s.salvage) === JSON.stringify(lines),
            `the page says\n  ${s.salvage.join("\n  ")}\nveld extract --salvage says\n  ${lines.join("\n  ")}`);
        }
        check(s.rows.every((r) => r.saved) === (readdirSync(out).length === samples.length), `${basename(file)}: rows ${JSON.stringify(s.rows)}`);
      }
    });
  },

  // Not an installer at all: veld's one line.
  async not_an_installer() {
    const file = join(work, "notes.txt");
    writeFileSync(file, "just some text\n");
    const want = veld(["test", basename(file)]);
    await withPage(async (page) => {
      await openInstaller(page, file);
      const s = await shown(page);
      check(JSON.stringify(s.lines) === JSON.stringify(want.lines), `the page says ${s.lines}, veld ${want.lines}`);
      check(s.rows.length === 0 && !s.zip, "members or a zip for a file that is no installer");
    });
  },

  // "Make installer": the bytes veld pack writes for the same files, level
  // and target; veld test passes it; the Linux one runs and writes them.
  async pack() {
    const targets = { dos: "DOS", windows: "Windows", linux: "Linux" };
    await withPage(async (page) => {
      await page.setInputFiles("#make-files", samples);
      for (const [target, label] of Object.entries(targets)) {
        for (const level of target === "linux" ? ["6", "9"] : ["6"]) {
          const stub = veld(["pack", "-q", "-f", "-t", target, "-o", join(work, "probe.exe"), samples[0]]);
          if (stub.status !== 0) {
            console.log(`no ${target} stub here: ${stub.lines.join(" ")}`);
            continue;
          }
          await page.selectOption("#make-target", { label });
          await page.selectOption("#make-level", level);
          const made = await downloadOf(page, () => page.click("#make"));
          check(made.name === "veld387.exe", `the installer is named ${made.name}`);
          const want = samplesInstaller(`want-${target}.exe`, ["-t", target, `-${level}`]);
          check(sameBytes(readFileSync(made.path), readFileSync(want)), `${target} -${level}: the page's installer differs from veld pack's`);
          const t = veld(["test", made.path]);
          check(t.status === 0, `veld test of the page's ${target} installer: ${t.lines.join(" / ")}`);
          if (target === "linux") {
            const run = join(work, "run");
            rmSync(run, { recursive: true, force: true });
            mkdirSync(run);
            writeFileSync(join(run, "veld387.exe"), readFileSync(made.path));
            chmodSync(join(run, "veld387.exe"), 0o755);
            const r = spawnSync("./veld387.exe", [], { cwd: run, encoding: "utf8", input: "" });
            check(r.status === 0, `the Linux installer exits ${r.status}: ${r.stdout}${r.stderr}`);
            for (const f of samples) {
              check(sameBytes(readFileSync(join(run, basename(f).toUpperCase())), readFileSync(f)), `the installer wrote ${basename(f)} wrong`);
            }
          }
        }
      }
    });
  },

  // Names veld pack refuses: the page refuses them in veld's words, with
  // the same suggestions, and downloads nothing.
  async pack_refused() {
    const dir = join(work, "names");
    mkdirSync(dir);
    const files = ["longfilename.txt", "LONGFILE.TXT", "a+b.txt"].map((n) => {
      writeFileSync(join(dir, n), n);
      return join(dir, n);
    });
    const want = veld(["pack", "-o", join(work, "refused.exe"), ...files.map((f) => basename(f))], dir);
    check(want.status === 1, "veld pack takes the bad names");
    await withPage(async (page) => {
      let downloads = 0;
      page.on("download", () => downloads++);
      await page.setInputFiles("#make-files", files);
      await page.click("#make");
      await page.waitForFunction(() => document.querySelector("#make-result p"), null, { timeout: 60000 });
      const lines = await page.$$eval("#make-result p", (ps) => ps.map((p) => p.textContent));
      check(JSON.stringify(lines) === JSON.stringify(want.lines), `the page says\n  ${lines.join("\n  ")}\nveld pack says\n  ${want.lines.join("\n  ")}`);
      check(downloads === 0, "a refused pack downloaded something");
    });
  },

  // The keyboard alone: Tab reaches every control in order, each shows
  // its focus, and Enter or Space works each one.
  async keyboard() {
    const file = samplesInstaller();
    await withPage(async (page) => {
      const focused = () => page.evaluate(() => {
        const e = document.activeElement;
        const style = getComputedStyle(e);
        return { id: e.id || (e.className === "name" ? "member:" + e.textContent : e.tagName), outline: style.outlineStyle };
      });
      const chooser = choosers(page);
      // The file input opens its chooser from the keyboard.
      await page.keyboard.press("Tab");
      check((await focused()).id === "open-file", `the first stop is ${(await focused()).id}`);
      await page.keyboard.press("Space");
      await (await chooser()).setFiles(file);
      await reported(page);
      const stops = [];
      for (let i = 0; i < 20; i++) {
        await page.keyboard.press("Tab");
        const f = await focused();
        check(f.outline !== "none", `no visible focus on ${f.id}`);
        stops.push(f.id);
        if (f.id === "make") break;
      }
      const want = ["zip", ...samples.map((f) => "member:" + basename(f).toUpperCase()), "make-files", "make-target", "make-level", "make"];
      check(JSON.stringify(stops) === JSON.stringify(want), `Tab stops: ${stops.join(" ")}`);
      // Enter on a member's name downloads it; on the zip button, the zip.
      await page.focus("#members button.name >> text=CONFIG.INI");
      const one = await downloadOf(page, () => page.keyboard.press("Enter"));
      check(sameBytes(readFileSync(one.path), readFileSync(join(SAMPLES, "CONFIG.INI"))), "CONFIG.INI by keyboard differs");
      await page.focus("#zip");
      const zip = await downloadOf(page, () => page.keyboard.press("Enter"));
      check(readZip(zip.path).length === samples.length, "the zip by keyboard");
      // The target by arrow keys, the files by the chooser, Make by Enter.
      await page.focus("#make-files");
      await page.keyboard.press("Space");
      await (await chooser()).setFiles(samples);
      await page.focus("#make-target");
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press("ArrowDown");
      check(await page.inputValue("#make-target") === "linux", "the arrow keys do not choose Linux");
      await page.focus("#make");
      const made = await downloadOf(page, () => page.keyboard.press("Enter"));
      check(sameBytes(readFileSync(made.path), readFileSync(samplesInstaller("kbd.exe", ["-t", "linux"]))), "Make by keyboard differs");
      // Every control has a label a screen reader reads.
      const unlabelled = await page.evaluate(() => Array.from(document.querySelectorAll("input, select, button"))
        .filter((e) => !(e.labels && e.labels.length) && !e.getAttribute("aria-label") && !e.textContent.trim())
        .map((e) => e.id || e.outerHTML));
      check(unlabelled.length === 0, `controls without a label: ${unlabelled.join(", ")}`);
    });
  },
};

try {
  const run = cases[caseName];
  if (!run) fail(`unknown case ${caseName}; cases: ${Object.keys(cases).join(" ")}`);
  await run();
  console.log(`ok: ${caseName}`);
} catch (e) {
  console.error(`FAIL: ${caseName}: ${e.message}`);
  process.exitCode = 1;
} finally {
  rmSync(work, { recursive: true, force: true });
}
