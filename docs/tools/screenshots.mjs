// Makes the documentation's screenshots: starts the built `velmor serve` on a copy of a bundled
// example, drives the real editor in Debian's headless Chromium, takes each shot in the dark and
// the light theme, and converts it with Debian's `cwebp` into <out>/{name}-dark.webp and
// {name}-light.webp (docs/md/shots/ by default), small enough to commit.
//
//   node docs/tools/screenshots.mjs [--out <folder>] [--program <velmor>] [<name>...]
//
// Each shot names the example it opens and the steps that bring the editor to what it shows.
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const docs = join(dirname(fileURLToPath(import.meta.url)), "..");
const root = join(docs, "..");

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at === -1 || at + 1 >= process.argv.length ? fallback : process.argv[at + 1];
}

const out = resolve(option("out", join(docs, "md", "shots")));
process.env.VELMOR_PROGRAM = resolve(option("program", process.env.VELMOR_PROGRAM ?? join(root, "build", "asan", "bin", "velmor")));
// The browser tests' harness: the server in a temporary folder and the browser it drives.
const { launchBrowser, startServer, temporaryFolder } = await import("../../tests/web/harness.mjs");

// The editor opened on the example: the engine answering and the chart drawn, laid out and fitted.
async function opened(page) {
  await page.waitForSelector('[data-ready="yes"]', { timeout: 20_000 });
  await page.waitForSelector(".chart-box", { timeout: 20_000 });
  await page.waitForFunction(() => document.querySelectorAll(".react-flow__edge").length > 0, null, { timeout: 20_000 });
  await page.waitForTimeout(400);
}

async function selectNode(page, id) {
  await page.locator(`.react-flow__node[data-id="${id}"]`).click();
  await page.locator(`.inspector[data-node="${id}"]`).waitFor({ timeout: 20_000 });
  await page.waitForTimeout(300);
}

// The shots the pages may name. `show` brings the opened editor to what the shot shows and gives
// the part of the page to take (the whole page when it gives nothing).
const SHOTS = {
  "design-page": { example: "hello", show: (page) => selectNode(page, "cam") },
  flowchart: { example: "hello", show: async (page) => page.getByTestId("flowchart") },
  "add-node": {
    example: "hello",
    show: async (page) => {
      await page.getByRole("button", { name: "Add node" }).click();
      await page.getByRole("dialog", { name: "Add node" }).waitFor();
    },
  },
  "node-panel": {
    example: "hello",
    show: async (page) => {
      await selectNode(page, "found");
      return page.locator(".design-panel");
    },
  },
  "picture-after-run": {
    example: "hello",
    show: async (page) => {
      await page.getByRole("button", { name: "Run inspection" }).click();
      await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
      await page.waitForFunction(() => document.querySelectorAll(".box-ok").length > 0, null, { timeout: 60_000 });
      await page.waitForTimeout(300);
    },
  },
};

const names = process.argv.slice(2).filter((word, at, all) => !word.startsWith("--") && !all[at - 1]?.startsWith("--"));
for (const name of names) {
  if (!SHOTS[name]) {
    process.stderr.write(`screenshots: no shot ${name}; the shots are ${Object.keys(SHOTS).join(", ")}\n`);
    process.exit(64);
  }
}

const folder = temporaryFolder("velmor-shots-");
mkdirSync(out, { recursive: true });
const server = await startServer(folder.path);
const browser = await launchBrowser();
let failed = false;
try {
  for (const name of names.length > 0 ? names : Object.keys(SHOTS)) {
    const shot = SHOTS[name];
    cpSync(join(root, "examples", shot.example), join(folder.path, shot.example), { recursive: true });
    for (const theme of ["dark", "light"]) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: theme });
      await context.addInitScript((t) => localStorage.setItem("velmor-theme", t), theme);
      const page = await context.newPage();
      const address = new URL(server.url);
      // Named as the user would type it: the server runs in the folder that holds the copy.
      address.searchParams.set("pipeline", shot.example);
      await page.goto(address.href);
      await opened(page);
      const part = (await shot.show(page)) ?? page;
      const png = join(folder.path, `${name}-${theme}.png`);
      await part.screenshot({ path: png });
      await context.close();
      const converted = spawnSync("cwebp", ["-quiet", "-q", "80", "-m", "6", png, "-o", join(out, `${name}-${theme}.webp`)], {
        stdio: "inherit",
      });
      if (converted.status !== 0) throw new Error(`cwebp could not convert ${name}-${theme}`);
      process.stdout.write(`${join(out, `${name}-${theme}.webp`)}\n`);
    }
  }
} catch (error) {
  process.stderr.write(`screenshots: ${error.message}\n`);
  failed = true;
} finally {
  await browser.close();
  await server.stop();
  folder.remove();
}
if (failed) process.exit(1);
