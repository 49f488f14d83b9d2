// The page's test of one installer in headless Chromium, timed in the
// page: from handing the file to the worker to the report shown, best and
// median of ROUNDS after one round that is not counted. Prints one line
// of milliseconds.
//   node bench/web_bench.mjs WEB_DIR INSTALLER [ROUNDS]
// playwright-core comes from tests/web (bash scripts/need.sh web).
import { launch, serve } from "../tests/web/browser.mjs";

const [web, installer, rounds0] = process.argv.slice(2);
const rounds = Number(rounds0 || 5);

const server = await serve(web);
const url = server.url;
const browser = await launch();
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
  await server.stop();
}
times.sort((a, b) => a - b);
console.log(`page test: best ${times[0].toFixed(0)} ms, median ${times[Math.floor(times.length / 2)].toFixed(0)} ms over ${rounds} rounds; ${verdict.split("\n")[0]}`);
