// The page on its own static server and Debian's Chromium, for the page's
// cases, its screenshots and its benchmark.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const kChromium = process.env.CHROMIUM || "/usr/bin/chromium";

// playwright-core from tests/web (bash scripts/need.sh web); throws when
// it is not installed.
export function playwright() {
  return createRequire(join(here, "package.json"))("playwright-core");
}

// web/serve.mjs on a free port of 127.0.0.1; stopped by the returned stop().
export async function serve(webDir) {
  const child = spawn(process.execPath, [join(here, "../../web/serve.mjs"), webDir], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (d) => {
      text += d;
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(text);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`the server ended (${code})`)));
  });
  return { url, stop: () => new Promise((resolve) => { child.on("exit", resolve); child.kill("SIGTERM"); }) };
}

// On a UTF-8 locale, as a desktop's: in the C locale Chromium cannot spell
// a file name such as café.txt, and the page never sees that file.
export function launch() {
  return playwright().chromium.launch({
    executablePath: kChromium,
    args: ["--no-sandbox"],
    env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" },
  });
}
