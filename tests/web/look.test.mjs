// Every page of the editor as a person meets it, in both themes, in Debian's Chromium against the
// real `velmor serve`: axe-core finds no serious or critical fault on any page or its main dialogs
// (nor a faint placeholder, which axe-core leaves out), nothing lies outside the window at 1280×720
// or 1920×1080 (and the page never scrolls sideways), no text is drawn over another, and each page
// looks as its reference screenshot does.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { cpSync, mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, clickAt, endAtExit, launchBrowser, programUnderWine, root, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

const peers = createRequire(join(root, "tests", "peers", "package.json"));
const axeScript = peers.resolve("axe-core/axe.min.js");

// The pages, each with what shows once it has drawn.
const PAGES = [
  { name: "Design", ready: (page) => page.locator(".react-flow__node").first() },
  { name: "HMI", ready: (page) => page.locator(".hmi-editor .hmi-screen") },
  { name: "Camera", ready: (page) => page.locator(".camera-page") },
  // The Target page has drawn once this computer's row says what it runs.
  { name: "Target", ready: (page) => page.locator(".target-page .target-details") },
  { name: "Communications", ready: (page) => page.locator(".comms-page") },
  { name: "Node Builder", ready: (page) => page.locator(".node-builder") },
  // The Gym has drawn once its projects, its training environment and its models are answered.
  { name: "Gym", ready: (page) => page.locator(".gym-page:has(.gym-projects table):has(.gym-toolchain h2 ~ *):has(.gym-models h2 ~ *)") },
];

// The dialogs a user opens most (and the node panel), each from its page (Design unless named),
// with how to open it and how it shows.
const DIALOGS = [
  { name: "file-menu", open: (page) => clickAt(page, page.getByRole("button", { name: "File", exact: true })), ready: (page) => page.getByRole("menu", { name: "File" }) },
  { name: "open-project", open: (page) => chooseFromFileMenu(page, "Open project…"), ready: (page) => page.getByRole("dialog") },
  { name: "open-example", open: (page) => chooseFromFileMenu(page, "Open example…"), ready: (page) => page.getByRole("dialog") },
  { name: "add-node", open: (page) => clickAt(page, page.getByRole("button", { name: /^Add node/ })), ready: (page) => page.locator(".add-palette") },
  {
    name: "documentation",
    open: (page) => clickAt(page, page.getByRole("button", { name: "Help", exact: true })),
    ready: (page) => page.frameLocator(".docs-layer iframe").locator("h1").first(),
    close: (page) => clickAt(page, page.locator(".docs-layer-close")),
  },
  {
    name: "add-link",
    on: "Communications",
    open: (page) => clickAt(page, page.getByRole("button", { name: "+ Add a link" })),
    ready: (page) => page.getByRole("dialog"),
  },
  {
    name: "add-camera",
    on: "Camera",
    open: (page) => clickAt(page, page.getByRole("region", { name: "Named cameras" }).getByRole("button", { name: "Add", exact: true })),
    ready: (page) => page.getByRole("dialog", { name: "Add a camera" }),
  },
  // The places of the Camera, Target and Communications pages past their first, each left for
  // the first place again, where the page's other checks expect to find it.
  ...[
    { on: "Camera", place: "Capture", first: "Source", ready: (page) => page.getByRole("textbox", { name: "Folder to save into" }) },
    { on: "Camera", place: "Calibration", first: "Source", ready: (page) => page.getByRole("region", { name: "Calibration" }) },
    { on: "Target", place: "Deploy", first: "Machines", ready: (page) => page.getByRole("button", { name: "Deploy", exact: true }) },
    { on: "Target", place: "Carry a file", first: "Machines", ready: (page) => page.getByRole("button", { name: "Write a file" }) },
    { on: "Target", place: "Console", first: "Machines", ready: (page) => page.getByRole("textbox", { name: "Command" }) },
    { on: "Communications", place: "Interface", first: "Links", ready: (page) => page.getByRole("button", { name: "Check again" }) },
    { on: "Communications", place: "Test", first: "Links", ready: (page) => page.getByRole("region", { name: "Test" }) },
    { on: "Communications", place: "PLC code", first: "Links", ready: (page) => page.getByRole("region", { name: "PLC code" }) },
  ].map(({ on, place, first, ready }) => ({
    name: `${on} ${place} place`,
    on,
    open: (page) => choosePlace(page, place),
    ready,
    close: (page) => choosePlace(page, first),
  })),
  {
    name: "capture-folder-browser",
    on: "Camera",
    open: async (page) => {
      await choosePlace(page, "Capture");
      await clickAt(page, page.getByRole("button", { name: "Browse…" }));
    },
    ready: (page) => page.getByRole("dialog"),
    close: async (page) => {
      await page.keyboard.press("Escape");
      await choosePlace(page, "Source");
    },
  },
  { name: "node-panel", open: (page) => clickAt(page, page.locator('.react-flow__node[data-id="result"]')), ready: (page) => page.locator('aside.inspector[data-node="result"]') },
];

// A place of the page's rail, chosen by the start of its name (the rest is its hint).
async function choosePlace(page, name) {
  await clickAt(page, page.locator(".rail-places").getByRole("button", { name: new RegExp(`^${name}`) }));
}

async function chooseFromFileMenu(page, name) {
  await clickAt(page, page.getByRole("button", { name: "File", exact: true }));
  await clickAt(page, page.getByRole("menu", { name: "File" }).getByRole("menuitem", { name, exact: true }));
}

async function openPage(page, name, ready) {
  await clickAt(page, page.locator(".shell-bar").getByRole("button", { name, exact: true }));
  await ready(page).first().waitFor({ timeout: 20_000 });
  // Fonts and the first answers of the page's commands settle before anything is judged.
  await page.evaluate(() => document.fonts.ready);
  await page.waitForLoadState("networkidle").catch(() => {});
}

// axe-core's serious and critical findings on the page as it stands, one line each.
// Every frame of the page is checked on its own: the documentation layer is a page in a frame.
async function accessibilityFaults(page) {
  const found = [];
  for (const frame of page.frames()) {
    if (frame.url() === "about:blank") continue;
    if (!(await frame.evaluate(() => "axe" in window))) await frame.addScriptTag({ path: axeScript });
    const seen = await frame.evaluate(async () => {
      const result = await window.axe.run(document, { resultTypes: ["violations"], iframes: false });
      return result.violations
        .filter((rule) => rule.impact === "serious" || rule.impact === "critical")
        .flatMap((rule) => rule.nodes.map((node) => `${rule.id} (${rule.impact}) at ${node.target.join(" ")}: ${node.failureSummary.replace(/\s+/g, " ")}`));
    });
    found.push(...seen.map((line) => (frame === page.mainFrame() ? line : `${new URL(frame.url()).pathname}: ${line}`)));
  }
  return [...found, ...(await faintPlaceholders(page))];
}

// axe-core leaves placeholders and greyed buttons out; an example typed in grey, and the word on a
// button that cannot be pressed yet, must be as readable as other text.
async function faintPlaceholders(page) {
  return page.evaluate(() => {
    const channels = (colour) => (colour.match(/[\d.]+/g) ?? []).map(Number);
    const luminance = ([r, g, b]) => {
      const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
    };
    const found = [];
    for (const field of document.querySelectorAll("input[placeholder], textarea[placeholder]")) {
      if (field.value !== "" || field.getClientRects().length === 0 || field.disabled) continue;
      let back = [0, 0, 0, 0];
      for (let at = field; at && back[3] === 0; at = at.parentElement) {
        const seen = channels(getComputedStyle(at).backgroundColor);
        back = seen.length === 3 ? [...seen, 1] : seen;
      }
      const fore = channels(getComputedStyle(field, "::placeholder").color);
      const alpha = fore.length === 4 ? fore[3] : 1;
      const shown = [0, 1, 2].map((c) => fore[c] * alpha + back[c] * (1 - alpha));
      const [light, dark] = [luminance(shown), luminance(back)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      if (ratio < 4.5) found.push(`placeholder "${field.placeholder}" at ${ratio.toFixed(2)}:1`);
    }
    for (const button of document.querySelectorAll("button:disabled")) {
      if (!button.textContent.trim() || button.getClientRects().length === 0) continue;
      let back = [0, 0, 0, 0];
      for (let at = button; at && back[3] === 0; at = at.parentElement) {
        const seen = channels(getComputedStyle(at).backgroundColor);
        back = seen.length === 3 ? [...seen, 1] : seen;
      }
      const look = getComputedStyle(button);
      const fore = channels(look.color);
      const alpha = (fore.length === 4 ? fore[3] : 1) * Number(look.opacity);
      const shown = [0, 1, 2].map((c) => fore[c] * alpha + back[c] * (1 - alpha));
      const [light, dark] = [luminance(shown), luminance(back)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      if (ratio < 4.5) found.push(`greyed button "${button.textContent.trim()}" at ${ratio.toFixed(2)}:1`);
    }
    return found;
  });
}

// What the page draws outside the window: every visible element whose box, cut by the boxes of the
// ancestors that clip it, still reaches past an edge; and a page that scrolls sideways.
async function outsideTheWindow(page) {
  return page.evaluate(() => {
    const width = window.innerWidth;
    const height = window.innerHeight;
    const found = [];
    if (document.documentElement.scrollWidth > width) found.push(`the page scrolls sideways (${document.documentElement.scrollWidth} px wide)`);
    const describe = (element) => `${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ""}${[...element.classList].map((name) => `.${name}`).join("")} "${(element.textContent ?? "").trim().slice(0, 40)}"`;
    for (const element of document.body.querySelectorAll("*")) {
      const style = getComputedStyle(element);
      if (style.visibility === "hidden" || style.display === "contents") continue;
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      let left = box.left;
      let top = box.top;
      let right = box.right;
      let bottom = box.bottom;
      for (let up = element.parentElement; up && up !== document.documentElement; up = up.parentElement) {
        const look = getComputedStyle(up);
        if (look.overflowX !== "visible" || look.overflowY !== "visible") {
          const clip = up.getBoundingClientRect();
          if (look.overflowX !== "visible") {
            left = Math.max(left, clip.left);
            right = Math.min(right, clip.right);
          }
          if (look.overflowY !== "visible") {
            top = Math.max(top, clip.top);
            bottom = Math.min(bottom, clip.bottom);
          }
        }
        if (look.position === "fixed") break;
      }
      if (right - left < 1 || bottom - top < 1) continue;
      if (left < -0.5 || top < -0.5 || right > width + 0.5 || bottom > height + 0.5) {
        found.push(`${describe(element)} at ${Math.round(left)},${Math.round(top)}–${Math.round(right)},${Math.round(bottom)}`);
      }
    }
    return found.slice(0, 20);
  });
}

// Texts drawn over one another: every pair of visible lines of text (as their ancestors clip them)
// whose boxes cross by more than a pixel each way.
async function overlappingTexts(page) {
  return page.evaluate(() => {
    const lines = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      const text = walker.currentNode;
      if (!text.data.trim()) continue;
      const owner = text.parentElement;
      if (!owner || owner.closest("script, style, option, [aria-hidden='true']") || getComputedStyle(owner).visibility === "hidden") continue;
      const range = document.createRange();
      range.selectNodeContents(text);
      for (const box of range.getClientRects()) {
        let { left, top, right, bottom } = box;
        for (let up = owner; up && up !== document.documentElement; up = up.parentElement) {
          const look = getComputedStyle(up);
          const clip = up.getBoundingClientRect();
          if (look.overflowX !== "visible") [left, right] = [Math.max(left, clip.left), Math.min(right, clip.right)];
          if (look.overflowY !== "visible") [top, bottom] = [Math.max(top, clip.top), Math.min(bottom, clip.bottom)];
        }
        if (right - left > 2 && bottom - top > 2) lines.push({ owner, text: text.data.trim().slice(0, 30), left, top, right, bottom });
      }
    }
    const found = [];
    for (let a = 0; a < lines.length; ++a) {
      for (let b = a + 1; b < lines.length; ++b) {
        const one = lines[a];
        const two = lines[b];
        if (one.owner === two.owner) continue;
        const across = Math.min(one.right, two.right) - Math.max(one.left, two.left);
        const down = Math.min(one.bottom, two.bottom) - Math.max(one.top, two.top);
        if (across > 1 && down > 1) found.push(`"${one.text}" and "${two.text}" overlap`);
      }
    }
    return found.slice(0, 20);
  });
}

for (const theme of ["light", "dark"]) {
  describe(`every page in the ${theme} theme`, () => {
    let folder;
    let shots;
    let server;
    let browser;
    let context;
    let page;
    const velmor = (...argv) =>
      execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8", env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") } });

    before(async () => {
      folder = temporaryFolder("velmor-look-");
      shots = temporaryFolder("velmor-look-shots-");
      cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
      velmor("gym", "new", join(folder.path, "hello", "pipeline.toml"), "parts", "--task", "classify", "--class", "good", "--class", "bad", "--region", "8,8,48,48");
      // A line screen with a verdict light, a picture and a clock along its top edge.
      const hello = join(folder.path, "hello", "pipeline.toml");
      velmor("hmi", "new", hello, "line");
      velmor("hmi", "add", hello, "line", "light", "verdict_light", "--at", "0,0,12,6", "--bind", "result");
      velmor("hmi", "add", hello, "line", "pic", "image", "--at", "12,2,12,10", "--bind", "cam");
      velmor("hmi", "add", hello, "line", "clock", "clock", "--at", "18,0,6,2");
      // A named camera, so the Camera page's places show their fields; nothing here opens it.
      velmor("camera", "add", "look", "127.0.0.1");
      mkdirSync(join(folder.path, "projects"));
      process.env.VELMOR_PROJECTS = join(folder.path, "projects");
      server = await startServer(folder.path);
      browser = await launchBrowser();
      context = await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme: theme });
      page = await context.newPage();
      const address = new URL(server.url);
      address.searchParams.set("pipeline", "hello");
      await page.goto(address.href);
    });

    after(async () => {
      await browser?.close();
      await server?.stop();
      folder?.remove();
      shots?.remove();
    });

    for (const { name, ready } of PAGES) {
      test(`${name}: no serious fault, everything inside the window at 1280×720 and 1920×1080`, async () => {
        await page.setViewportSize({ width: 1280, height: 720 });
        await openPage(page, name, ready);
        const faults = await accessibilityFaults(page);
        assert.deepEqual(faults, [], faults.join("\n"));
        const outside = await outsideTheWindow(page);
        assert.deepEqual(outside, [], outside.join("\n"));
        const crossing = await overlappingTexts(page);
        assert.deepEqual(crossing, [], crossing.join("\n"));
        // The pages name this system's own folders, so the pictures are compared on Linux only.
        await checkedShot(page, shots.path, `look-${name.toLowerCase().replace(/ /g, "-")}-${theme}`, { reference: !programUnderWine });
        await page.setViewportSize({ width: 1920, height: 1080 });
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const large = [...(await outsideTheWindow(page)), ...(await overlappingTexts(page))];
        assert.deepEqual(large, [], large.join("\n"));
        await page.setViewportSize({ width: 1280, height: 720 });
      });
    }

    for (const { name, on = "Design", open, ready, close = (page) => page.keyboard.press("Escape") } of DIALOGS) {
      test(`the ${name} dialog: no serious fault, inside the window`, async () => {
        await openPage(page, on, PAGES.find((each) => each.name === on).ready);
        await open(page);
        await ready(page).first().waitFor();
        const faults = await accessibilityFaults(page);
        const outside = await outsideTheWindow(page);
        await close(page);
        assert.deepEqual(faults, [], faults.join("\n"));
        assert.deepEqual(outside, [], outside.join("\n"));
      });
    }

    test("the line screen showing NO NEW PART: no serious fault on the amber badge", async () => {
      const run = endAtExit(
        spawn(velmorProgram, ["run", "hello", "--follow", "--publish"], {
          cwd: folder.path,
          stdio: "ignore",
          env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") },
        }),
      );
      const ended = new Promise((resolve) => run.on("exit", resolve));
      const line = await context.newPage();
      try {
        const address = new URL("hmi.html", server.origin);
        for (const [key, value] of Object.entries({ pipeline: "hello", view: "line", token: server.token })) address.searchParams.set(key, value);
        await line.goto(address.href);
        await line.waitForFunction(() => document.querySelector(".hmi-screen")?.dataset.look === "live", null, { timeout: 30_000 });
      } finally {
        run.kill("SIGTERM");
        await ended;
      }
      // No part comes any more: after a while the badge says so, in amber.
      await line.waitForFunction(() => document.querySelector(".hmi-screen")?.dataset.look === "stale", null, { timeout: 30_000 });
      assert.match(await line.locator(".hmi-badge").innerText(), /^NO NEW PART/);
      const faults = await accessibilityFaults(line);
      assert.deepEqual(faults, [], faults.join("\n"));
      await line.close();
    });

    test("the first screen, with no inspection open: no serious fault, inside the window", async () => {
      const bare = await context.newPage();
      await bare.goto(server.url);
      await bare.locator(".first-screen").waitFor();
      const faults = await accessibilityFaults(bare);
      assert.deepEqual(faults, [], faults.join("\n"));
      const outside = await outsideTheWindow(bare);
      assert.deepEqual(outside, [], outside.join("\n"));
      await checkedShot(bare, shots.path, `look-first-screen-${theme}`, { reference: !programUnderWine });
      await bare.close();
    });
  });
}
