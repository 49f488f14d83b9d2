// DOSBox-X, headless under node (npm package `emulators`), for the DOS
// cases: one emulator start runs one batch file over a folder that becomes
// drive C:, and the folder then holds what DOS left on C:.
//
//   node dosbox_x.mjs [options] DIR BATCH
//     --cputype 8086|286|386|486   the processor (default 386); core=normal
//     --cycles N|max               cycles=fixed N, or max (default max)
//     --ver "X Y"                  `ver set X Y` before the batch runs
//     --memsize MB                 memory (default 16)
//     --timeout S                  give up after S seconds (default 120)
//     --console FILE               what DOS wrote to standard output, as
//                                  text (also where it was redirected)
//
// BATCH is a file in DIR; a line "#status FILE" in it becomes lines that
// write the exit status of the program run just before it, as a number
// 0 to 255, into FILE. Exit status: 0 when the batch ran to its end, 3
// when it did not end in time (a run waiting for a key never gets one), 2
// for bad usage, 4 when the emulator itself failed. The files are read
// back whenever the emulator still runs, however the batch ended.
//
// The same as a module: runDos({files, batch, cputype, ...}) resolves to
// {files, console, finished, seconds}.
import Module, { createRequire } from "node:module";
import { readdirSync, readFileSync, writeFileSync, mkdirSync, rmSync, statSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const doneToken = "VELD-BATCH-DONE";
const cpuTypes = new Set(["8086", "286", "386", "486"]);

// The emulator yields to node's event loop from inside its own loop,
// through Asyncify, whenever 24 ms have passed. A yield inside a nested
// run of the machine (DOSBox-X reads the DOS clock through an interrupt
// when it closes a file that was written) cannot be resumed across the
// indirect call above it: node then aborts with "null function or function
// signature mismatch", the more often the busier the machine. So a yield is
// put off while the machine runs nested anywhere but under the shell's
// own run of a program, for at most 2 s at a time, so that a program that
// waits for a key there still lets the timeout fire.
function patchedEmulator(dist) {
  const file = join(dist, "wdosbox-x.js");
  const symbols = readFileSync(join(dist, "wdosbox-x.js.symbols"), "latin1");
  const index = (name) => {
    const line = symbols.split("\n").find((l) => l.slice(l.indexOf(":") + 1) === name);
    if (!line) throw new Error(`${file}: no ${name}: not the emulator this runner knows`);
    return line.slice(0, line.indexOf(":"));
  };
  const machine = index("DOSBOX_RunMachine()");
  const realInt = index("CALLBACK_RunRealInt(unsigned char)");
  const execute = index("DOS_Shell::Execute(char*, char const*)");
  const skip = "if(!nonSkippable&&now-Module.last_wakeup<24){return}";
  let text = readFileSync(file, "latin1");
  if (!text.includes(skip)) throw new Error(`${file}: not the emulator this runner knows`);
  text = text.replace(skip, `${skip}if(globalThis.veldPutOffYield())return;`);
  let since = 0;
  globalThis.veldPutOffYield = () => {
    const limit = Error.stackTraceLimit;
    Error.stackTraceLimit = 300;
    const frames = [...new Error().stack.matchAll(/wasm-function\[(\d+)\]/g)].map((m) => m[1]);
    Error.stackTraceLimit = limit;
    const runs = frames.flatMap((f, k) => (f === machine ? [k] : []));
    const nested = runs.slice(0, -1).some((k) => frames[k + 1] !== realInt || frames[k + 2] !== execute);
    if (!nested) { since = 0; return false; }
    const now = Date.now();
    if (since === 0) since = now;
    return now - since < 2000;
  };
  const mod = new Module(file, null);
  mod.filename = file;
  mod.paths = Module._nodeModulePaths(dist);
  mod._compile(text, file);
  mod.loaded = true;
  Module._cache[file] = mod;
}

function loadEmulators() {
  const require = createRequire(join(here, "package.json"));
  const dist = dirname(require.resolve("emulators"));
  patchedEmulator(dist);
  require("emulators");
  const em = globalThis.emulators;
  em.pathPrefix = dist + "/";
  return em;
}

// DOSBox-X's shell expands %VAR% but keeps no %ERRORLEVEL%: each
// "if errorlevel K" holds for every status of K or more, so the last one
// that holds sets the exact value.
export function expandStatus(text) {
  const out = [];
  for (const line of text.split(/\r?\n/)) {
    const m = /^#status\s+(\S+)\s*$/.exec(line);
    if (!m) {
      out.push(line);
      continue;
    }
    for (let k = 0; k < 256; ++k) out.push(`if errorlevel ${k} set VELDRC=${k}`);
    out.push(`echo %VELDRC%>${m[1]}`, "set VELDRC=");
  }
  return out.join("\r\n");
}

function config({ cputype, cycles, memsize, ver, batch, folders }) {
  const lines = [
    "[sdl]", "autolock=false",
    "[dosbox]", `memsize=${memsize}`, "machine=svga_s3",
    "[cpu]", "core=normal", `cputype=${cputype}`,
    cycles === "max" ? "cycles=max" : `cycles=fixed ${cycles}`,
    "[mixer]", "nosound=true",
    "[speaker]", "pcspeaker=false",
    "[autoexec]", "@echo off", "mount c .", "c:",
  ];
  // Empty folders travel as commands: the file list cannot hold them.
  for (const f of folders) lines.push(`md ${f.replaceAll("/", "\\")}`);
  if (ver) lines.push(`ver set ${ver}`);
  lines.push(`call ${batch}`, `echo ${doneToken}`);
  return lines.join("\n") + "\n";
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The files of an fsTree listing, and the folders that hold no file.
function filesOf(node, prefix, out, folders = []) {
  for (const n of node.nodes ?? []) {
    const path = prefix ? `${prefix}/${n.name}` : n.name;
    if (n.nodes === null) out.push(path);
    else if (n.nodes.length === 0) folders.push(path);
    else filesOf(n, path, out, folders);
  }
  return out;
}

export async function runDos({
  files, folders = [], batch, cputype = "386", cycles = "max", memsize = 16, ver = null, timeout = 120,
}) {
  if (!cpuTypes.has(String(cputype))) throw new Error(`cputype ${cputype}: not one of 8086 286 386 486`);
  const em = loadEmulators();
  const enc = new TextEncoder();
  const init = [{ path: ".jsdos/dosbox.conf", contents: enc.encode(config({ cputype, cycles, memsize, ver, batch, folders })) }];
  for (const [path, contents] of Object.entries(files)) {
    init.push({ path, contents: path === batch ? enc.encode(expandStatus(Buffer.from(contents).toString("latin1"))) : contents });
  }
  const start = Date.now();
  const ci = await em.dosboxXNode(init);
  let consoleText = "";
  ci.events().onStdout((m) => { consoleText += m; });
  // The end shows on the shell's output; the files are looked at only then.
  let finished = false;
  while (Date.now() - start < timeout * 1000) {
    if (consoleText.includes(doneToken)) { finished = true; break; }
    await sleep(100);
  }
  const out = {};
  const left = [];
  for (const path of filesOf(await ci.fsTree(), "", [], left)) {
    if (path.startsWith(".jsdos/")) continue;
    out[path] = await ci.fsReadFile(path);
  }
  await ci.exit();
  return {
    files: out, folders: left.filter((f) => f !== ".jsdos"), console: consoleText, finished,
    seconds: (Date.now() - start) / 1000,
  };
}

function readTree(dir, prefix = "", out = { files: {}, folders: [] }) {
  const names = readdirSync(join(dir, prefix));
  if (prefix && names.length === 0) out.folders.push(prefix);
  for (const name of names) {
    const rel = prefix ? `${prefix}/${name}` : name;
    if (statSync(join(dir, rel)).isDirectory()) readTree(dir, rel, out);
    else out.files[rel] = new Uint8Array(readFileSync(join(dir, rel)));
  }
  return out;
}

async function main(argv) {
  const opts = {};
  const rest = [];
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === "--cputype") opts.cputype = value();
    else if (a === "--cycles") opts.cycles = value();
    else if (a === "--ver") opts.ver = value();
    else if (a === "--memsize") opts.memsize = Number(value());
    else if (a === "--timeout") opts.timeout = Number(value());
    else if (a === "--console") opts.consoleFile = value();
    else if (a.startsWith("--")) throw new Error(`unknown option ${a}`);
    else rest.push(a);
  }
  if (rest.length !== 2) throw new Error("usage: node dosbox_x.mjs [options] DIR BATCH");
  const [dir, batch] = rest;
  const result = await runDos({ ...opts, ...readTree(dir), batch });
  // DIR now mirrors C: as DOS left it.
  for (const name of readdirSync(dir)) rmSync(join(dir, name), { recursive: true, force: true });
  for (const f of result.folders) mkdirSync(join(dir, f), { recursive: true });
  for (const [path, contents] of Object.entries(result.files)) {
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), contents);
  }
  if (opts.consoleFile) writeFileSync(opts.consoleFile, result.console);
  const what = `DOSBox-X cputype=${opts.cputype ?? 386}: ${result.seconds.toFixed(1)} s`;
  if (!result.finished) {
    console.log(`${what}, the batch did not end in time (a run waiting for a key?)`);
    return 3;
  }
  console.log(what);
  return 0;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  // The emulator's own faults surface here, outside any promise.
  process.on("uncaughtException", (e) => {
    console.error(`dosbox_x.mjs: the emulator failed: ${e.message}`);
    process.exit(4);
  });
  main(process.argv.slice(2)).then(
    (code) => process.exit(code),
    (e) => { console.error(`dosbox_x.mjs: ${e.message}`); process.exit(2); });
}
