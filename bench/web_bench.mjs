// The page's test of one installer in headless Chromium, timed in the
// page: from handing the file to the worker to the report shown, best and
// median of ROUNDS after one round that is not counted. With VELD, each
// round first times `VELD test -q INSTALLER` as a whole process, so that
// the two are paired round by round and a drift of the machine's speed
// hits both alike; the ratio is the median of the rounds' ratios.
//   node bench/web_bench.mjs WEB_DIR INSTALLER [ROUNDS] [VELD]
// playwright-core comes from tests/web (bash scripts/need.sh web).
import { spawnSync } from "node:child_process";
import { launch, serve } from "../tests/web/browser.mjs";

const [web, installer, rounds0, veld] = process.argv.slice(2);
const rounds = Number(rounds0 || 5);

function native() {
  const start = process.hrtime.bigint();
  const r = spawnSync(veld, ["test", "-q", installer], { stdio: "ignore" });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.status !== 0) throw new Error(`${veld} test -q ${installer}: exit ${r.status}`);
  return ms;
}

const server = await serve(web);
const url = server.url;
const browser = await launch();
const times = [];
const natives = [];
let verdict = "";
try {
  const page = await browser.newPage();
  await page.goto(url);
  for (let i = 0; i <= rounds; i++) {
    const ms = veld ? native() : 0;
    await page.evaluate(() => { document.getElementById("report").hidden = true; window.veldStart = 0; });
    await page.setInputFiles("#open-file", [], {});
    const start = await page.evaluate(() => (window.veldStart = performance.now()));
    await page.setInputFiles("#open-file", installer);
    await page.waitForFunction(() => !document.getElementById("report").hidden && !document.getElementById("open-file").disabled,
      null, { timeout: 600000, polling: 5 });
    const end = await page.evaluate(() => performance.now());
    verdict = await page.textContent("#lines");
    if (i > 0) {  // the first round warms up
      times.push(end - start);
      natives.push(ms);
    }
  }
} finally {
  await browser.close();
  await server.stop();
}
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const best = (a) => Math.min(...a);
if (veld) {
  console.log(`veld test: best ${best(natives).toFixed(0)} ms, median ${median(natives).toFixed(0)} ms over ${rounds} rounds`);
}
console.log(`page test: best ${best(times).toFixed(0)} ms, median ${median(times).toFixed(0)} ms over ${rounds} rounds; ${verdict.split("\n")[0]}`);
if (veld) {
  const ratios = times.map((t, i) => t / natives[i]);
  console.log(`page / veld, round by round: median ${median(ratios).toFixed(2)}, best ${best(ratios).toFixed(2)}, worst ${Math.max(...ratios).toFixed(2)}`);
}
