// What the web client's browser tests share: the built `velmor serve` on loopback in a temporary
// folder, Debian's Chromium driven headless through playwright-core, and screenshot checks.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync, inflateSync } from "node:zlib";

export const here = dirname(fileURLToPath(import.meta.url));
export const root = join(here, "..", "..");
const peers = createRequire(join(root, "tests", "peers", "package.json"));
const { chromium } = peers("playwright-core");

export const velmorProgram = resolve(process.env.VELMOR_PROGRAM ?? join(root, "build", "asan", "bin", "velmor"));
// Whether the program is the Windows build, run under Wine.
export const programUnderWine = process.env.VELMOR_PROGRAM_UNDER_WINE === "1";

// A path the program printed, as this machine opens it: the Windows build under Wine shows the
// machine's paths with backslashes, and its root as the drive Z:.
export function localPath(shown) {
  return programUnderWine ? shown.replace(/^[Zz]:(?=[\\/])/, "").replaceAll("\\", "/") : shown;
}
export const chromiumProgram = process.env.VELMOR_CHROMIUM ?? "/usr/bin/chromium";

// What this process made and has not undone yet: each entry stops a server or removes a folder,
// at once. Whatever is left runs when the process exits, also after a failure; SIGINT, SIGTERM
// and SIGHUP end the process through that exit too (with 128 + the signal's number, as they
// would have ended it), so an interrupted test or bench leaves no folder or server behind.
const undoAtExit = new Set();
process.on("exit", () => {
  for (const undo of [...undoAtExit].reverse()) {
    try {
      undo();
    } catch {
      // The next one is still undone.
    }
  }
});
for (const [signal, number] of [["SIGINT", 2], ["SIGTERM", 15], ["SIGHUP", 1]]) {
  process.on(signal, () => process.exit(128 + number));
}

// Ends the spawned `child` at this process's exit if it is still running then; gives it back.
export function endAtExit(child) {
  const kill = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  };
  undoAtExit.add(kill);
  child.on("exit", () => undoAtExit.delete(kill));
  return child;
}

// A temporary folder of the test's own, removed by `remove` (or when the process ends).
export function temporaryFolder(prefix = "velmor-web-") {
  const path = mkdtempSync(join(tmpdir(), prefix));
  // A child a test's server started can still be ending (its tether fires once the server is
  // gone) and write a last file while the folder is removed: the removal is tried again then.
  const remove = () => {
    undoAtExit.delete(remove);
    rmSync(path, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  };
  undoAtExit.add(remove);
  return { path, remove };
}

// Starts `velmor serve --port 0 --dir <dir>` and waits for the address it prints. Its per-user
// folder, and the folder new inspections go in unless the test names one, are under <dir>: the
// user's own home is left alone.
// `program` starts another copy of the program in its place.
export async function startServer(dir, extra = [], { program = velmorProgram } = {}) {
  const home = join(dir, ".velmor-home");
  // At an exit that did not stop it, the server is ended at once: nothing waits for it then.
  const child = endAtExit(
    spawn(program, ["serve", "--port", "0", "--dir", dir, ...extra], {
      cwd: dir,
      stdio: ["ignore", "pipe", "pipe"],
      env: { ...process.env, VELMOR_HOME: home, VELMOR_PROJECTS: process.env.VELMOR_PROJECTS ?? join(home, "projects") },
    }),
  );
  let printed = "";
  let errors = "";
  child.stderr.on("data", (bytes) => (errors += bytes));
  const line = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`velmor serve printed no address: ${errors}`)), 20_000);
    child.stdout.on("data", (bytes) => {
      printed += bytes;
      const end = printed.indexOf("\n");
      if (end !== -1) {
        clearTimeout(timer);
        resolve(printed.slice(0, end).trim());
      }
    });
    child.on("error", (error) => reject(new Error(`velmor serve did not start: ${error.message}`)));
    child.on("exit", (code) => reject(new Error(`velmor serve ended (${code}): ${errors}`)));
  });
  const url = new URL(line);
  // An address of every interface is reached on loopback.
  if (url.hostname === "0.0.0.0") url.hostname = "127.0.0.1";
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return {
    url: url.href,
    origin: url.origin,
    token: url.searchParams.get("token"),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await ended;
    },
  };
}

// The fonts the browser draws with: fonts.conf names DejaVu, the fonts scripts/setup installs,
// for every generic family and lets the browser see no other font nor the machine's own font
// settings, so a screenshot stays the same whatever fonts a machine has. `fontconfig` names
// another configuration in its place.
export const browserFontconfig = join(here, "fonts.conf");
function fontEnvironment(fontconfig) {
  return { FONTCONFIG_FILE: fontconfig };
}

// `fontconfig` is the font configuration the browser reads (see browserFontconfig).
export async function launchBrowser({ fontconfig = browserFontconfig } = {}) {
  // The browser talks to the test's server alone: none of its own background traffic.
  const args = [
    "--disable-gpu",
    "--font-render-hinting=none",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-domain-reliability",
    "--disable-sync",
    "--no-pings",
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // VELMOR_NETLOG_DIR keeps the browser's own log of every request it made, and why each one
  // failed, in that folder: what a request that "failed to fetch" met is read there.
  if (process.env.VELMOR_NETLOG_DIR) {
    args.push(`--log-net-log=${process.env.VELMOR_NETLOG_DIR}/netlog-${process.pid}-${Date.now()}.json`);
  }
  // Chromium's own per-user files (its settings under ~/.config, GLib's dconf under ~/.cache) go
  // to a home of the browser's own, removed when it closes.
  const home = temporaryFolder("velmor-browser-");
  const env = {
    ...process.env,
    HOME: home.path,
    XDG_CONFIG_HOME: join(home.path, ".config"),
    XDG_CACHE_HOME: join(home.path, ".cache"),
    XDG_DATA_HOME: join(home.path, ".local", "share"),
    ...fontEnvironment(fontconfig),
  };
  let browser;
  try {
    browser = await chromium.launch({ executablePath: chromiumProgram, headless: true, args, env });
  } catch (error) {
    home.remove();
    throw error;
  }
  const close = browser.close.bind(browser);
  browser.close = async (...options) => {
    try {
      await close(...options);
    } finally {
      home.remove();
    }
  };
  return browser;
}

// An 8-bit grey PNG, `width` by `height`, of one level, or with pixel (x, y) at `level(x, y)`.
export function greyPng(width, height, level) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width + 1) * height, typeof level === "function" ? 0 : level);
  for (let y = 0; y < height; ++y) {
    rows[y * (width + 1)] = 0;
    if (typeof level === "function") for (let x = 0; x < width; ++x) rows[y * (width + 1) + 1 + x] = level(x, y);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// The pixels of a PNG screenshot (8-bit RGB or RGBA, not interlaced) as RGBA.
export function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error("only 8-bit, non-interlaced PNG is read here");
      channels = { 2: 3, 6: 4 }[body[9]];
      if (!channels) throw new Error(`PNG colour type ${body[9]} is not read here`);
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const left = x >= channels ? rows[y * stride + x - channels] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - up);
        const pc = Math.abs(p - corner);
        value += pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      rows[y * stride + x] = value & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; ++i) rows.copy(rgba, i * 4, i * channels, i * channels + Math.min(channels, 4));
  return { width, height, rgba };
}

export function pixelAt(picture, x, y) {
  const at = (y * picture.width + x) * 4;
  return [picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2]];
}

export function hexColour(hex) {
  return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
}

export function near(a, b, tolerance = 6) {
  return a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
}

// A screenshot that shows something: more than one colour over a fair share of the picture.
export function distinctColours(picture) {
  const seen = new Set();
  for (let i = 0; i < picture.width * picture.height; i += 7) {
    seen.add(picture.rgba.readUInt32BE(i * 4));
    if (seen.size > 64) break;
  }
  return seen.size;
}

// How far two screenshots of a state are apart: the share of pixels whose channels differ by more
// than 48 (a font's antialiasing moves some edges by a little).
export function differingShare(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let differing = 0;
  for (let i = 0; i < a.width * a.height; ++i) {
    for (let c = 0; c < 3; ++c) {
      if (Math.abs(a.rgba[i * 4 + c] - b.rgba[i * 4 + c]) > 48) {
        differing += 1;
        break;
      }
    }
  }
  return differing / (a.width * a.height);
}

// A screenshot of `target` (a page or a locator) once what it shows has come to rest: every chart
// shown on the page stands at its final places, and two screenshots in a row are the same. A machine
// loaded by other tests may take seconds to lay a chart out or to draw a picture; the limits only
// bound a wait that never ends, after which the last screenshot is given.
export async function steadyShot(target) {
  const page = typeof target.page === "function" ? target.page() : target;
  await page.waitForFunction(
    () => [...document.querySelectorAll('[data-testid="flowchart"][data-settled="false"]')].every((chart) => !chart.checkVisibility()),
    null,
    { timeout: 60_000 },
  );
  let last = await target.screenshot();
  const deadline = Date.now() + 20_000;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const bytes = await target.screenshot();
    if (bytes.equals(last) || Date.now() > deadline) return bytes;
    last = bytes;
  }
}

// Saves a screenshot of `page` under `folder` as `name`.png and checks it against the committed
// reference of that name within the tolerance; with VELMOR_WEB_REFERENCES=update it writes the
// reference instead. Gives the decoded picture.
export async function checkedShot(page, folder, name, { reference = false } = {}) {
  const bytes = await steadyShot(page);
  writeFileSync(join(folder, `${name}.png`), bytes);
  const picture = decodePng(bytes);
  if (distinctColours(picture) < 3) throw new Error(`the screenshot ${name} is blank`);
  if (!reference) return picture;
  const file = join(here, "references", `${name}.png`);
  if (process.env.VELMOR_WEB_REFERENCES === "update") {
    writeFileSync(file, bytes);
    return picture;
  }
  if (!existsSync(file)) throw new Error(`no reference ${file}: run tests/web/update-references`);
  const share = differingShare(picture, decodePng(readFileSync(file)));
  if (share > 0.01) {
    throw new Error(`the screenshot ${name} differs from its reference in ${(share * 100).toFixed(2)}% of its pixels`);
  }
  return picture;
}

// The box of what `locator` finds first once it is shown and has stood still for two frames: a
// page still laying itself out (a chart fitting its boxes, a view following a new one) moves it
// for a while. The limit only bounds a wait that never ends.
export async function atRest(page, locator, timeout = 60_000) {
  const target = locator.first();
  const deadline = Date.now() + timeout;
  let last = null;
  for (;;) {
    await target.waitFor({ timeout });
    const area = await target.boundingBox();
    if (area !== null && last !== null && ["x", "y", "width", "height"].every((side) => area[side] === last[side])) return area;
    if (Date.now() > deadline) throw new Error(`never shown and at rest: ${target}`);
    last = area;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  }
}

// A real click at the middle of what `locator` finds first, wherever it is drawn, once it is shown,
// enabled and has stood still for two frames: as a person clicks what they see settled, where a
// page still reading its answers may move it, draw it anew or enable it a moment later. The limit
// only bounds a wait that never ends.
export async function clickAt(page, locator, timeout = 60_000) {
  const target = locator.first();
  const deadline = Date.now() + timeout;
  for (;;) {
    const area = await atRest(page, target, timeout);
    if (await target.isEnabled()) {
      await page.mouse.click(area.x + area.width / 2, area.y + area.height / 2);
      return;
    }
    if (Date.now() > deadline) throw new Error(`never shown, enabled and at rest to be clicked: ${target}`);
  }
}

// Shows the editor's page `name` with a click on its button in the top bar, and waits until
// `ready` (a locator of that page) is shown. Where it never is, the failure says whether the
// button took the click and what the editor shows in its place.
export async function showPage(page, name, ready, timeout = 60_000) {
  const button = page.locator(".shell-pages").getByRole("button", { name, exact: true });
  await button.click();
  try {
    await ready.first().waitFor({ timeout });
  } catch (error) {
    const pressed = await button.getAttribute("aria-pressed", { timeout: 1_000 }).catch(() => "unknown");
    const shown = await page.locator("main").innerText({ timeout: 1_000 }).catch(() => "nothing");
    throw new Error(`the ${name} page never showed ${ready} (its button pressed: ${pressed}; the editor shows: ${shown.slice(0, 400)})`, {
      cause: error,
    });
  }
}

// Asks `check` every 100 ms until it answers true; the limit only bounds a wait that never ends.
// `what` names what was awaited: a text, or a function giving it at the failure (to say what was
// found in its place).
export async function waitUntil(check, what, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`never came to pass: ${typeof what === "function" ? await what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Reads `read()` every 100 ms until `ok` takes its value, and gives that value; the limit only
// bounds a wait that never ends.
export async function comesTo(read, ok, what) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const value = read();
    if (ok(value)) return value;
    if (Date.now() > deadline) throw new Error(`${what} never came: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Waits until `locator` finds `expected` elements (a number, or a check the count passes), asking
// every 100 ms, and gives the count: a page shows and takes away what an event or an answer of the
// server changed a moment after it. Fails naming `what` and the count last found; the limit only
// bounds a wait that never ends.
export async function countComesTo(locator, expected, what, timeout = 20_000) {
  const ok = typeof expected === "function" ? expected : (count) => count === expected;
  const deadline = Date.now() + timeout;
  for (;;) {
    const count = await locator.count();
    if (ok(count)) return count;
    if (Date.now() > deadline) throw new Error(`never came to pass: ${what} (${count} of ${locator} found)`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
