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
// VELDIDLE.COM: sti; hlt; jmp back to the hlt.
const idle = "VELDIDLE.COM";
const idleCode = new Uint8Array([0xfb, 0xf4, 0xeb, 0xfd]);
const cpuTypes = new Set(["8086", "286", "386", "486"]);

// The emulator yields to node's event loop from inside its own loop,
// through Asyncify, whenever 24 ms have passed. A yield inside a nested
// run of the machine (DOSBox-X writes the console through INT 10h and
// reads the clock when it closes a written file, each from a device's or
// a file's method) cannot be resumed across the indirect call above it:
// node then aborts with "null function or function signature mismatch" or
// "unreachable", the more often the busier the machine. So the emulator
// yields only where the machine runs for the boot or for a program the
// shell started; the nested runs end by themselves. A program that waits
// for a key inside DOS then never yields: the caller's watchdog ends it
// (dosbox_cases.sh), and the batch ends in VELDIDLE.COM, a program that waits
// where yields are made.
function patchedEmulator(dist) {
  const file = join(dist, "wdosbox-x.js");
  const symbols = readFileSync(join(dist, "wdosbox-x.js.symbols"), "latin1").split("\n");
  const index = (name) => {
    const line = symbols.find((l) => l.slice(l.indexOf(":") + 1) === name);
    if (!line) throw new Error(`${file}: no ${name}: not the emulator this runner knows`);
    return line.slice(0, line.indexOf(":"));
  };
  const machine = index("DOSBOX_RunMachine()");
  const realInt = index("CALLBACK_RunRealInt(unsigned char)");
  const outer = new Set([index("DOS_Shell::Execute(char*, char const*)"), index("BIOS::cb_bios_boot__func()")]);
  // Both ways it yields: its paced sleep and the plain one.
  const skip = "if(!nonSkippable&&now-Module.last_wakeup<24){return}";
  const sleep = "var _emscripten_sleep=function(ms){";
  let text = readFileSync(file, "latin1");
  if (!text.includes(skip) || !text.includes(sleep)) throw new Error(`${file}: not the emulator this runner knows`);
  text = text.replace(skip, `${skip}if(globalThis.veldPutOffYield())return;`)
    .replace(sleep, `${sleep}if(Asyncify.state===0&&globalThis.veldPutOffYield())return;`);
  if (process.env.VELD_DEBUG) {
    // Keeps the stack of the last yield, shown if the emulator fails.
    text = text.replace("handleSleep(startAsync){if(ABORT)return;if(Asyncify.state===Asyncify.State.Normal){",
      "handleSleep(startAsync){if(ABORT)return;if(Asyncify.state===Asyncify.State.Normal){globalThis.veldUnwind();");
    globalThis.veldUnwind = () => {
      const limit = Error.stackTraceLimit;
      Error.stackTraceLimit = 300;
      globalThis.veldLast = [...new Error().stack.matchAll(/wasm-function\[(\d+)\]/g)].map((m) => m[1]);
      Error.stackTraceLimit = limit;
    };
  }
  globalThis.veldPutOffYield = () => {
    const limit = Error.stackTraceLimit;
    Error.stackTraceLimit = 300;
    const frames = [...new Error().stack.matchAll(/wasm-function\[(\d+)\]/g)].map((m) => m[1]);
    Error.stackTraceLimit = limit;
    const runs = frames.flatMap((f, k) => (f === machine ? [k] : []));
    return runs.slice(0, -1).some((k) => frames[k + 1] !== realInt || !outer.has(frames[k + 2]));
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
  lines.push(`call ${batch}`, `echo ${doneToken}`, `C:\\${idle}`);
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
  const init = [
    { path: ".jsdos/dosbox.conf", contents: enc.encode(config({ cputype, cycles, memsize, ver, batch, folders })) },
    { path: idle, contents: idleCode },
  ];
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
    if (path.startsWith(".jsdos/") || path === idle) continue;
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
    if (process.env.VELD_DEBUG) {
      const sym = readFileSync(join(here, "node_modules/emulators/dist/wdosbox-x.js.symbols"), "latin1").split("\n");
      const name = (i) => (sym.find((l) => l.startsWith(i + ":")) ?? i).slice(0, 90);
      console.error("LAST YIELD: " + (globalThis.veldLast ?? []).map(name).join(" <- "));
      console.error("CRASH: " + [...e.stack.matchAll(/wasm-function\[(\d+)\]/g)].map((m) => name(m[1])).join(" <- "));
    }
    process.exit(4);
  });
  main(process.argv.slice(2)).then(
    (code) => process.exit(code),
    (e) => { console.error(`dosbox_x.mjs: ${e.message}`); process.exit(2); });
}
