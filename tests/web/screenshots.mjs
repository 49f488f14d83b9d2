// Screenshots of the page for docs/: the samples' installer opened, at
// 320 px wide and on a desktop, light and dark, and a damaged copy.
//   node tests/web/screenshots.mjs WEB_DIR VELD SAMPLES OUT_DIR
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launch, serve } from "./browser.mjs";

const [web, veld, samplesDir, out] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), "veld-shots."));
const samples = readdirSync(samplesDir).sort().map((f) => join(samplesDir, f));
const installer = join(work, "veld387.exe");
spawnSync(veld, ["pack", "-q", "-o", installer, ...samples], { stdio: "inherit" });

const server = await serve(web);
const url = server.url;
const browser = await launch();
try {
  for (const [label, width, height] of [["desktop", 1280, 900], ["320px", 320, 640]]) {
    for (const colorScheme of ["light", "dark"]) {
      const page = await browser.newPage({ viewport: { width, height }, colorScheme, deviceScaleFactor: 1 });
      await page.goto(url);
      await page.setInputFiles("#open-file", installer);
      await page.waitForFunction(() => !document.getElementById("report").hidden && !document.getElementById("open-file").disabled);
      await page.setInputFiles("#make-files", samples.slice(0, 3));
      await page.focus("#make-target");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Shift+Tab");  // a visible focus ring in the picture
      const file = join(out, `web-${label}-${colorScheme}.png`);
      await page.screenshot({ path: file, fullPage: true });
      console.log(file);
      await page.close();
    }
  }
  // A damaged copy: what veld test and veld extract --salvage say of it.
  const bad = join(work, "bad.exe");
  const bytes = readFileSync(installer);
  bytes[53950 + 60000] ^= 0x55;
  writeFileSync(bad, bytes);
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 }, colorScheme: "dark", deviceScaleFactor: 1 });
  await page.goto(url);
  await page.setInputFiles("#open-file", bad);
  await page.waitForFunction(() => !document.getElementById("report").hidden && !document.getElementById("open-file").disabled);
  const file = join(out, "web-damaged-desktop-dark.png");
  await page.screenshot({ path: file, fullPage: true });
  console.log(file);
} finally {
  await browser.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
