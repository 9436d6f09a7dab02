// The editor's shell and Design page in Debian's Chromium against the real `velmor serve`: the
// chart of an example, a dragged box written to layout.toml, an arrow bent and straightened and
// its end moved, a branch connected, a node added, the Variables tab, saving and discarding, the
// closing dialog through a stand-in host object, a run's tints, the documentation layer,
// opening an example, and the picture area: a node's drawings switched by the Annotations tab,
// and a picture chosen in the node panel shown.
import assert from "node:assert/strict";
import { copyFileSync, cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  atRest,
  checkedShot,
  countComesTo,
  decodePng,
  differingShare,
  greyPng,
  hexColour,
  launchBrowser,
  near,
  pixelAt,
  root,
  startServer,
  steadyShot,
  temporaryFolder,
} from "./harness.mjs";

// Presses at `from`, moves to `to` in small steps and lets go.
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 10 });
  await page.mouse.up();
}

async function centre(locator) {
  const area = await locator.boundingBox();
  return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
}

// Waits until `file` holds what `pattern` matches (or, with `absent`, no longer does).
async function fileComesTo(file, pattern, { absent = false } = {}) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const text = existsSync(file) ? readFileSync(file, "utf8") : "";
    if (pattern.test(text) !== absent) return text;
    if (Date.now() > deadline) throw new Error(`${file} never ${absent ? "lost" : "held"} ${pattern}:\n${text}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

describe("the Design page in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let pipeline;
  let shots;
  let original;

  before(async () => {
    folder = temporaryFolder();
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    pipeline = join(folder.path, "hello");
    // Without the places the example ships with, so its chart is laid out here.
    rmSync(join(pipeline, "layout.toml"), { force: true });
    original = readFileSync(join(pipeline, "pipeline.toml"), "utf8");
    // The bundled examples as the served folder ships them.
    mkdirSync(join(folder.path, "examples"));
    cpSync(join(root, "examples", "hello"), join(folder.path, "examples", "hello"), { recursive: true });
    writeFileSync(join(folder.path, "examples", "shipped.toml"), 'examples = ["hello"]\n');
    shots = temporaryFolder("velmor-design-shots-");
    server = await startServer(folder.path);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    // A stand-in for the desktop window's host object: it records what the page posts.
    await context.addInitScript(() => {
      const listeners = [];
      window.posted = [];
      window.chrome = window.chrome ?? {};
      window.chrome.webview = {
        postMessage: (message) => window.posted.push(message),
        addEventListener: (_type, listener) => listeners.push(listener),
        removeEventListener: () => {},
      };
      window.hostSays = (data) => listeners.forEach((listener) => listener({ data }));
    });
    page = await context.newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", pipeline);
    await page.goto(address.toString());
    await page.waitForSelector(".chart-box", { timeout: 30_000 });
    await page.waitForFunction(() => document.querySelectorAll(".react-flow__edge").length === 3, null, { timeout: 20_000 });
    // The boxes are drawn at once, one under another, and move to the layout engine's places when
    // it answers, which on a loaded machine can take seconds.
    await page.locator('[data-testid="flowchart"][data-settled="true"]').waitFor({ timeout: 60_000 });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
    shots?.remove();
  });

  test("the example is laid out with nothing written, and a drag writes layout.toml", async () => {
    assert.throws(() => readFileSync(join(pipeline, "layout.toml")));
    // Laid out top to bottom: the start block above cam, cam above found, found above result.
    const tops = [];
    for (const id of ["(start)", "cam", "found", "result"]) {
      tops.push((await page.locator(`.react-flow__node[data-id="${id}"]`).boundingBox()).y);
    }
    assert.deepEqual([...tops].sort((a, b) => a - b), tops);
    await checkedShot(page.getByTestId("flowchart"), shots.path, "design-laid-out", { reference: true });
    const box = page.locator(".chart-box").first();
    const area = await box.boundingBox();
    await page.mouse.move(area.x + 20, area.y + 20);
    await page.mouse.down();
    await page.mouse.move(area.x + 120, area.y + 60, { steps: 8 });
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector(".shell-dirty") !== null, null, { timeout: 20_000 });
    const draft = readFileSync(join(pipeline, ".layout.draft.toml"), "utf8");
    assert.match(draft, /^\[position\]$/m);
    assert.match(draft, /^"\(start\)" = \[-?\d+, -?\d+\]$/m);
  });

  test("closing with unsaved changes asks, and Cancel keeps everything", async () => {
    await page.evaluate(() => window.hostSays({ window: "closing" }));
    await page.getByText("Save changes before closing?").waitFor();
    assert.deepEqual(await page.evaluate(() => window.posted.at(-1)), { window: "asking" });
    await page.getByRole("button", { name: "Cancel" }).click();
    await countComesTo(page.getByText("Save changes before closing?"), 0, "the question gone once cancelled");
    assert.equal(await page.locator(".shell-dirty").count(), 1);
    assert.ok(!(await page.evaluate(() => window.posted.some((m) => m.window === "quit"))));
  });

  test("Save writes the draft and greys the button", async () => {
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => document.querySelector(".shell-dirty") === null, null, { timeout: 20_000 });
    assert.match(readFileSync(join(pipeline, "layout.toml"), "utf8"), /^\[position\]$/m);
    assert.equal(await page.getByRole("button", { name: "Save" }).isDisabled(), true);
  });

  test("an arrow is bent by its grip, and a double-click on its only bend straightens it", async () => {
    const layoutDraft = join(pipeline, ".layout.draft.toml");
    await page.locator('[data-testid="rf__edge-cam"] .react-flow__edge-interaction').click({ force: true });
    const grip = page.locator(".chart-grip-add").first();
    await grip.waitFor();
    const at = await centre(grip);
    await drag(page, at, { x: at.x + 80, y: at.y });
    const bent = await fileComesTo(layoutDraft, /^"cam" = \{ to = "found", via = \[\[-?\d+, -?\d+\]\] \}$/m);
    assert.match(bent, /^\[route\]$/m);
    const bend = page.locator(".chart-grip-bend");
    await bend.waitFor();
    await bend.dblclick();
    await fileComesTo(layoutDraft, /^"cam" = \{/m, { absent: true });
    await page.waitForFunction(() => document.querySelector(".chart-grip-bend") === null);
  });

  test("dragging from a branch's handle connects that branch", async () => {
    const from = page.locator('.react-flow__node[data-id="found"] .react-flow__handle[data-handleid="false"]');
    assert.equal(await from.getAttribute("title"), "If false, run…");
    const to = page.locator('.react-flow__node[data-id="result"] .react-flow__handle[data-handleid="in"]');
    await drag(page, await centre(from), await centre(to));
    await fileComesTo(join(pipeline, ".pipeline.draft.toml"), /false = "result"/);
    await page.waitForFunction(() => document.querySelectorAll(".react-flow__edge").length === 4, null, { timeout: 20_000 });
  });

  test("dragging an arrow's end to another node connects it there", async () => {
    const end = page.locator('[data-testid="rf__edge-found.true"] .react-flow__edgeupdater-target');
    const to = page.locator('.react-flow__node[data-id="cam"] .react-flow__handle[data-handleid="in"]');
    await drag(page, await centre(end), await centre(to));
    await fileComesTo(join(pipeline, ".pipeline.draft.toml"), /true = "cam"/);
  });

  test("a node added where the user clicks joins after the one node where the flow ends", async () => {
    // Zoomed out with the wheel first, so the new box has room beside the others and the view
    // need not follow it.
    const area = await page.getByTestId("flowchart").boundingBox();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    for (let step = 0; step < 5; step += 1) await page.mouse.wheel(0, 100);
    await atRest(page, page.locator(".react-flow__node"));
    await page.getByRole("button", { name: "Add node" }).click();
    const palette = page.getByRole("dialog", { name: "Add node" });
    await palette.getByLabel("Find a node type").fill("tolerance");
    await palette.getByRole("button").first().click();
    const chart = await page.getByTestId("flowchart").boundingBox();
    await page.mouse.click(chart.x + chart.width - 80, chart.y + chart.height / 2);
    const draft = await fileComesTo(join(pipeline, ".pipeline.draft.toml"), /^next = "tolerance"$/m);
    assert.match(draft, /^id = "tolerance"\ntype = "tolerance"$/m);
    // The chart was arranged, so the new box is written where it was put.
    await fileComesTo(join(pipeline, ".layout.draft.toml"), /^"tolerance" = \[-?\d+, -?\d+\]$/m);
    await page.locator('.react-flow__node.selected[data-id="tolerance"]').waitFor();
  });

  test("the Variables tab declares a variable and undeclares it", async () => {
    await page.getByRole("tab", { name: "Variables", exact: true }).click();
    const tab = page.locator(".variables-tab");
    await tab.getByLabel("Name", { exact: true }).fill("speed");
    await tab.getByLabel("Initial", { exact: true }).fill("1.5");
    await tab.getByRole("button", { name: "Declare" }).click();
    await tab.getByRole("cell", { name: "speed", exact: true }).waitFor({ timeout: 20_000 });
    await fileComesTo(join(pipeline, ".pipeline.draft.toml"), /speed/);
    await tab.getByRole("button", { name: "Undeclare" }).click();
    await fileComesTo(join(pipeline, ".pipeline.draft.toml"), /speed/, { absent: true });
    await page.getByRole("tab", { name: "Flowchart", exact: true }).click();
    await page.waitForSelector(".chart-box");
  });

  test("Discard changes throws the edits away", async () => {
    await page.locator(".shell-dirty").waitFor();
    await page.getByRole("button", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Discard changes…" }).click();
    await page.getByText("Every change since the last save is thrown away. This cannot be undone.").waitFor();
    await page.getByRole("button", { name: "Discard changes", exact: true }).click();
    await page.waitForFunction(() => document.querySelector(".shell-dirty") === null, null, { timeout: 20_000 });
    await page.waitForFunction(() => document.querySelectorAll(".react-flow__edge").length === 3, null, { timeout: 20_000 });
    await countComesTo(page.locator(".chart-box"), 3, "the saved inspection's three boxes");
    assert.equal(readFileSync(join(pipeline, "pipeline.toml"), "utf8"), original);
    assert.doesNotMatch(readFileSync(join(pipeline, "layout.toml"), "utf8"), /\[route\]/);
  });

  test("a run tints the boxes that ran and shows the verdict", async () => {
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".box-ok").length === 3, null, { timeout: 60_000 });
    await countComesTo(page.locator(".verdict-pass"), 1, "the part's PASS shown");
    assert.match(await page.locator(".box-ok .chart-mark").first().getAttribute("title"), /^Ran, and its answer can be believed$/);
    // The picture of the run is shown in the middle.
    await page.locator(".picture-frame").waitFor();
    const chart = page.getByTestId("flowchart");
    const picture = await checkedShot(chart, shots.path, "design-tinted", { reference: true });
    const whole = await chart.boundingBox();
    const box = await page.locator('.react-flow__node[data-id="result"]').boundingBox();
    const inside = pixelAt(picture, Math.round(box.x - whole.x + box.width - 12), Math.round(box.y - whole.y + box.height - 6));
    assert.ok(near(inside, hexColour("#d8f5d8"), 12), `the ran box is ${inside}`);
  });

  test("a link to #node-builder switches the page, and the chart comes back as it was", async () => {
    const before = await page.locator('.react-flow__node[data-id="cam"]').boundingBox();
    await page.evaluate(() => (location.hash = "#node-builder"));
    await page.waitForFunction(() => document.querySelector('button[aria-pressed="true"]')?.textContent === "Node Builder");
    await page.getByRole("button", { name: "Design", exact: true }).click();
    // The page reads the inspection again, each read a run of the program, and its results last:
    // once the boxes are tinted again, all it read is drawn. Under load that takes many seconds.
    await page.waitForSelector('.react-flow__node[data-id="cam"]', { timeout: 60_000 });
    await page.waitForFunction(() => document.querySelectorAll(".box-ok").length === 3, null, { timeout: 60_000 });
    assert.deepEqual(await page.locator('.react-flow__node[data-id="cam"]').boundingBox(), before, "the view's zoom and place are remembered");
  });

  test("the documentation opens over the editor and Escape closes it", async () => {
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("velmor-docs", { detail: "editor/flowchart" })));
    const viewer = page.frameLocator(".docs-layer iframe");
    await viewer.getByRole("heading", { name: "The flowchart" }).waitFor({ timeout: 20_000 });
    await viewer.locator("body").press("Escape");
    await page.waitForFunction(() => document.querySelector(".docs-layer") === null);
  });

  test("Open example fetches a bundled example and opens it", async () => {
    await page.getByRole("button", { name: "File" }).click();
    await page.getByRole("menuitem", { name: "Open example…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Hello" }).click();
    await page.waitForFunction(() => new URL(location.href).searchParams.get("pipeline") === "examples/hello", null, {
      timeout: 20_000,
    });
    await page.waitForFunction(() => document.querySelectorAll(".chart-box").length === 3, null, { timeout: 20_000 });
    assert.equal(await page.getByRole("textbox", { name: "Inspection", exact: true }).inputValue(), "examples/hello");
  });
});

// How many pixels of a screenshot are near a colour.
function pixelsNear(picture, colour) {
  let count = 0;
  for (let y = 0; y < picture.height; ++y) for (let x = 0; x < picture.width; ++x) if (near(pixelAt(picture, x, y), colour, 40)) count += 1;
  return count;
}

describe("the picture area in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let inspection;

  before(async () => {
    folder = temporaryFolder("velmor-picture-");
    inspection = join(folder.path, "look");
    mkdirSync(inspection);
    copyFileSync(join(root, "examples", "hello", "part.png"), join(inspection, "part.png"));
    writeFileSync(join(inspection, "flat.png"), greyPng(32, 32, 0));
    // The camera's picture, and a blob analysis that draws its search area, each blob's centre
    // and its bounding box with the area written beside it.
    writeFileSync(
      join(inspection, "pipeline.toml"),
      `format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "blobs"
params = { source = "file", directory = ".", frame = "part.png" }

[[node]]
id = "blobs"
type = "blob_analysis"
params = { image = "cam.image", features = { compute = ["area", "centroid", "bounding_box"] } }
`,
    );
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", inspection);
    await page.goto(address.href);
    await page.waitForSelector('.react-flow__node[data-id="blobs"]', { timeout: 30_000 });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  async function select(id) {
    await page.locator(`.react-flow__node[data-id="${id}"]`).dispatchEvent("click");
    await page.waitForSelector(`aside.inspector[data-node="${id}"]`, { timeout: 20_000 });
  }

  async function shot() {
    return decodePng(await steadyShot(page.locator(".picture-stack")));
  }

  test("a run draws the node's results, and an annotation layer switched off and on again changes the picture", async () => {
    await select("blobs");
    await page.getByRole("button", { name: "Run inspection" }).click();
    // The search area, the blob's centre and its bounding box.
    await page.waitForSelector('.picture-overlay[data-drawings="3"]', { timeout: 60_000 });
    await page.locator(".picture-text", { hasText: "576.0 px" }).waitFor();
    const green = hexColour("#2ee66b");
    const drawn = await shot();
    assert.ok(pixelsNear(drawn, green) > 50, "the found blob's box is drawn in green");

    await page.locator("aside.inspector").getByRole("tab", { name: "Annotations" }).click();
    const box = page.locator('.inspector-annotations [data-output="blobs"] label', { hasText: "bounding_box" }).locator("input");
    await box.uncheck();
    await page.waitForSelector('.picture-overlay[data-drawings="2"]', { timeout: 20_000 });
    await countComesTo(page.locator(".picture-text"), 0, "the area's text gone with its box");
    const without = await shot();
    assert.ok(differingShare(drawn, without) > 0.005, "switching the box off changes the picture");
    assert.ok(pixelsNear(without, green) < pixelsNear(drawn, green) / 4, "the green box is gone");

    await box.check();
    await page.waitForSelector('.picture-overlay[data-drawings="3"]', { timeout: 20_000 });
    assert.ok(differingShare(drawn, await shot()) < 0.001, "switched on again, the picture is as it was");

    // The written layer of the area, off: the box stays, its text goes.
    const area = page.locator('.inspector-annotations [data-output="blobs"] label', { hasText: "area" }).locator("input");
    await area.uncheck();
    await page.waitForFunction(() => document.querySelectorAll(".picture-text").length === 0, null, { timeout: 20_000 });
    assert.equal(await page.locator('.picture-overlay[data-drawings="3"]').count(), 1);
  });

  test("choosing a picture in the node panel's list shows it", async () => {
    await select("cam");
    await page.locator("aside.inspector").getByRole("tab", { name: "Settings" }).click();
    const list = page.locator(".inspector-pictures");
    await list.getByText(/flat\.png/).click();
    await page.waitForFunction(() => document.querySelector(".picture-frame")?.naturalWidth === 32, null, { timeout: 60_000 });
    assert.match(readFileSync(join(inspection, ".pipeline.draft.toml"), "utf8"), /frame = "flat\.png"/);
  });
});
