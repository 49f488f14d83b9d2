// The page's test of one installer in headless Chromium, timed in the
// page: from handing the file to the worker to the report shown, best and
// median of ROUNDS after one round that is not counted. Prints one line
// of milliseconds.
//   node bench/web_bench.mjs WEB_DIR INSTALLER [ROUNDS]
// playwright-core comes from tests/web (bash scripts/need.sh web).
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../tests/web/package.json"));
const { chromium } = require("playwright-core");
const [web, installer, rounds0] = process.argv.slice(2);
const rounds = Number(rounds0 || 5);

const server = spawn(process.execPath, [join(here, "../web/serve.mjs"), web], { stdio: ["ignore", "pipe", "inherit"] });
const url = await new Promise((resolve) => {
  let text = "";
  server.stdout.on("data", (d) => {
    text += d;
    const m = /^(http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(text);
    if (m) resolve(m[1]);
  });
});
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", args: ["--no-sandbox"] });
const times = [];
let verdict = "";
try {
  const page = await browser.newPage();
  await page.goto(url);
  for (let i = 0; i <= rounds; i++) {
    await page.evaluate(() => { document.getElementById("report").hidden = true; window.veldStart = 0; });
    await page.setInputFiles("#open-file", [], {});
    const start = await page.evaluate(() => (window.veldStart = performance.now()));
    await page.setInputFiles("#open-file", installer);
    await page.waitForFunction(() => !document.getElementById("report").hidden && !document.getElementById("open-file").disabled,
      null, { timeout: 600000, polling: 5 });
    const end = await page.evaluate(() => performance.now());
    verdict = await page.textContent("#lines");
    if (i > 0) times.push(end - start);  // the first round warms up
  }
} finally {
  await browser.close();
  server.kill("SIGTERM");
}
times.sort((a, b) => a - b);
console.log(`page test: best ${times[0].toFixed(0)} ms, median ${times[Math.floor(times.length / 2)].toFixed(0)} ms over ${rounds} rounds; ${verdict.split("\n")[0]}`);
