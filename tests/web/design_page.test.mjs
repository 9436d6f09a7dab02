// The Design page as a line engineer first meets it, in Debian's Chromium at 1440×900 against the
// real `velmor serve`: the Errors tab saying what `validate` says, a failing verdict shown red and
// boxes left plain once the inspection changed, the chart used from the keyboard, a node added
// where the user clicks, the grips of a region on the picture's edges taken hold of where they are
// drawn, and regions moved, resized and turned on the picture.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { atRest, checkedShot, clickAt, comesTo, countComesTo, greyPng, launchBrowser, root, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

// A region as the picture's grips show it: the shape's written form, read as a record.
function regionShown(text) {
  return text ? JSON.parse(text.replace(/([A-Za-z_]+) = /g, '"$1": ')) : undefined;
}

// Whether two regions are the same, numbers within a hundredth.
function sameRegion(a, b) {
  if (typeof a === "number" && typeof b === "number") return Math.abs(a - b) < 0.01;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return a === b;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((key) => sameRegion(a[key], b[key]));
}

const VIEWPORT = { width: 1440, height: 900 };

async function centre(locator) {
  const area = await locator.boundingBox();
  return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
}

// Presses at `from`, moves to `to` in small steps and lets go; `hold` runs before letting go.
async function drag(page, from, to, { shift = false, hold } = {}) {
  await page.mouse.move(from.x, from.y);
  if (shift) await page.keyboard.down("Shift");
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 12 });
  if (hold) await hold();
  await page.mouse.up();
  if (shift) await page.keyboard.up("Shift");
}

// Waits until `read()` gives something `ok` takes, and gives it.
function program(args) {
  const run = spawnSync(velmorProgram, args, { encoding: "utf8" });
  return { exit: run.status, stdout: run.stdout, stderr: run.stderr };
}

// The draft's node settings as `graph` reads them (the saved file while there is no draft).
function draftParams(inspection, id) {
  const draft = join(inspection, ".pipeline.draft.toml");
  const file = existsSync(draft) ? draft : join(inspection, "pipeline.toml");
  const read = program(["graph", file, "--json"]);
  if (read.exit !== 0) return undefined;
  return JSON.parse(read.stdout).node.find((node) => node.id === id)?.params;
}

const HELLO = readFileSync(join(root, "examples", "hello", "pipeline.toml"), "utf8");

// An inspection with the two faults a new user makes first: an expression naming a node that is
// not there, and a node whose required picture nothing feeds.
const BROKEN = `format_version = 2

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
next = "result"

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "gauge.ok" }
`;

// One node per region shape, each reading the camera's picture.
const SHAPES = {
  r_rect: '{ kind = "rect", mode = "top_left_size", top_left = { x = 40.0, y = 40.0 }, size = { width = 120.0, height = 80.0 } }',
  r_centre: '{ kind = "rect", mode = "center_size_angle", center = { x = 160.0, y = 120.0 }, size = { width = 100.0, height = 40.0 }, angle = 30.0 }',
  r_edges: '{ kind = "rect", mode = "top_left_bottom_right", top_left = { x = 60.0, y = 60.0 }, bottom_right = { x = 200.0, y = 160.0 } }',
  r_poly: '{ kind = "polygon", points = [[60.0, 60.0], [200.0, 70.0], [120.0, 180.0]] }',
  r_ring: '{ kind = "ring_sector", center = { x = 160.0, y = 120.0 }, size = { width = 160.0, height = 160.0 }, inner_size = { width = 60.0, height = 60.0 }, sweep = 270.0 }',
  r_arc: '{ kind = "arc", center = { x = 160.0, y = 120.0 }, radius = 60.0, thickness = 20.0, start_angle = 0.0, sweep = 180.0 }',
};

// A region reaching the picture's right, top and bottom edges, whose grips lie on them.
const EDGE = `format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "band"
params = { source = "file", directory = ".", frame = "board.png" }

[[node]]
id = "band"
type = "blob_analysis"
params = { image = "cam.image", region = { kind = "rect", mode = "top_left_size", top_left = { x = 200.0, y = 0.0 }, size = { width = 120.0, height = 240.0 } } }
`;

function regionsInspection() {
  const ids = Object.keys(SHAPES);
  let text = 'format_version = 2\n\n[flow]\nstart = "cam"\n\n[[node]]\nid = "cam"\ntype = "camera_source"\n';
  text += `next = "${ids[0]}"\nparams = { source = "file", directory = ".", frame = "board.png" }\n`;
  ids.forEach((id, at) => {
    text += `\n[[node]]\nid = "${id}"\ntype = "blob_analysis"\n${at + 1 < ids.length ? `next = "${ids[at + 1]}"\n` : ""}`;
    text += `params = { image = "cam.image", region = ${SHAPES[id]} }\n`;
  });
  return text;
}

describe("the Design page as a line engineer meets it", () => {
  let folder;
  let server;
  let browser;
  let page;
  let shots;
  const at = {};

  before(async () => {
    folder = temporaryFolder("velmor-design-page-");
    for (const [name, text] of [
      ["hello", HELLO],
      ["broken", BROKEN],
      ["regions", regionsInspection()],
      ["edge", EDGE],
    ]) {
      at[name] = join(folder.path, name);
      mkdirSync(at[name]);
      cpSync(join(root, "examples", "hello", "part.png"), join(at[name], "part.png"));
      writeFileSync(join(at[name], "pipeline.toml"), text);
    }
    // A bright square on a dark board, for the regions to lie over.
    writeFileSync(join(at.regions, "board.png"), greyPng(320, 240, (x, y) => (x > 120 && x < 200 && y > 80 && y < 160 ? 220 : 30)));
    cpSync(join(at.regions, "board.png"), join(at.edge, "board.png"));
    shots = temporaryFolder("velmor-design-page-shots-");
    server = await startServer(folder.path);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: VIEWPORT, deviceScaleFactor: 1, colorScheme: "light" });
    // Every verb the page sends, with when it was sent and answered, for the round-trip figures.
    await context.addInitScript(() => {
      window.verbTimes = [];
      const send = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const url = String(input instanceof Request ? input.url : input);
        if (!url.includes("api/verb") || typeof init?.body !== "string") return send(input, init);
        const argv = JSON.parse(init.body).argv;
        const entry = { argv, sent: performance.now(), answered: undefined };
        window.verbTimes.push(entry);
        const response = await send(input, init);
        const copy = response.clone();
        void copy.text().then(() => (entry.answered = performance.now()));
        return response;
      };
    });
    page = await context.newPage();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
    shots?.remove();
  });

  async function open(name) {
    const address = new URL(server.url);
    address.searchParams.set("pipeline", at[name]);
    await page.goto(address.href);
    await page.waitForSelector(".chart-box", { timeout: 30_000 });
    await page.waitForFunction(() => [...document.querySelectorAll(".react-flow__node")].every((box) => box.getBoundingClientRect().width > 0));
    // The boxes at their final places (the layout engine can answer seconds later on a loaded
    // machine, and the chart is fitted to them then).
    await page.locator('[data-testid="flowchart"][data-settled="true"]').waitFor({ timeout: 60_000 });
  }

  const box = (id) => page.locator(`.react-flow__node[data-id="${id}"]`);

  // Selects a node as a person does: a click in the middle of its box, once the box stands still,
  // and then the node panel shows that node, or the failure says the click selected nothing.
  async function clickBox(id) {
    await clickAt(page, box(id));
    const panel = page.locator("aside.inspector");
    await waitUntil(
      async () => (await panel.count()) === 1 && (await panel.getAttribute("data-node")) === id,
      async () => `the click on the box ${id} selects it (the node panel shows ${await panel.first().getAttribute("data-node", { timeout: 1_000 }).catch(() => "no node")})`,
    );
  }

  // Types an expression into the selected node's expression row and leaves it, which writes it.
  async function typeExpression(text, inspection, id) {
    const area = page.locator('[data-row="expression"] textarea');
    await area.click();
    await area.press("Control+a");
    await page.keyboard.type(text);
    await page.locator("aside.inspector").getByRole("textbox", { name: "This node's name", exact: true }).click();
    await comesTo(() => draftParams(inspection, id)?.expression, (value) => value === text, `the expression ${text}`);
  }

  test("the Errors tab says exactly what validate finds, counted; a line selects its node, whose box is red", async () => {
    await open("broken");
    const checked = JSON.parse(program(["validate", join(at.broken, "pipeline.toml"), "--json"]).stdout).problems;
    assert.ok(checked.some((problem) => problem.node === "blobs" && problem.severity === "error"), "the unfed picture is an error");
    assert.ok(checked.some((problem) => problem.node === "result" && problem.severity === "error"), "the missing node is an error");
    const count = (severity) => checked.filter((problem) => problem.severity === severity).length;
    const tab = page.locator(".errors-tab");
    await tab.locator(".errors-line").nth(checked.length - 1).waitFor({ timeout: 20_000 });
    await countComesTo(tab.locator(".errors-line"), checked.length, "a line for each problem validate found");
    const errors = count("error");
    const warnings = count("warning");
    assert.equal(
      await tab.locator(".errors-count").innerText(),
      `${errors} error${errors === 1 ? "" : "s"}, ${warnings} warning${warnings === 1 ? "" : "s"}`,
    );
    const lines = await tab.locator(".errors-message").allInnerTexts();
    assert.deepEqual(lines, checked.map((problem) => problem.message ?? problem.check));
    // Both boxes with a problem in their settings are red; the camera is not.
    await page.waitForSelector('.react-flow__node[data-id="blobs"] .box-error');
    await countComesTo(box("result").locator(".box-error"), 1, "the box naming a missing node red");
    assert.equal(await box("cam").locator(".box-error").count(), 0);
    await checkedShot(page, shots.path, "design-errors-tab", { reference: true });

    const line = tab.locator(".errors-line button", { hasText: "blobs" }).first();
    const { x, y } = await centre(line);
    await page.mouse.click(x, y);
    await page.waitForSelector('aside.inspector[data-node="blobs"]', { timeout: 20_000 });
    await page.waitForSelector('.react-flow__node.selected[data-id="blobs"]');
  });

  test("a problem made in the node panel reaches the Errors tab without a run, and goes when mended", async () => {
    await open("hello");
    await page.locator(".errors-count", { hasText: "0 errors" }).waitFor({ timeout: 20_000 });
    await clickBox("result");
    await typeExpression("gauge.ok", at.hello, "result");
    await page.locator(".errors-line", { hasText: "gauge" }).waitFor({ timeout: 20_000 });
    assert.match(await page.locator(".errors-count").innerText(), /^[1-9]\d* errors?, /);
    await waitUntil(
      async () => (await page.locator(".dock-errors").innerText()) === String(await page.locator(".errors-line-error").count()),
      "the dock's tab counting the error lines",
    );
    await page.waitForSelector('.react-flow__node[data-id="result"] .box-error');
    await typeExpression("cam.picture == 'part.png'", at.hello, "result");
    await page.locator(".errors-count", { hasText: "0 errors" }).waitFor({ timeout: 20_000 });
    await countComesTo(page.locator(".box-error"), 0, "no box red once the expression is mended");
  });

  test("a failing part is red with the part's FAIL beside the run buttons; an edit leaves the boxes plain", async () => {
    await open("hello");
    await clickBox("result");
    // The selected box carries a ring.
    const ring = await box("result").locator(".chart-box").evaluate((element) => getComputedStyle(element).boxShadow);
    assert.match(ring, /3px/, `the selected box's ring: ${ring}`);
    await typeExpression("cam.picture == 'other.png'", at.hello, "result");
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.waitForSelector('.react-flow__node[data-id="result"] .box-fail', { timeout: 60_000 });
    const verdict = page.locator(".run-verdict");
    assert.match(await verdict.innerText(), /^FAIL/);
    const chip = box("result").locator(".chart-verdict");
    assert.equal(await chip.innerText(), "FAIL");
    assert.equal(await chip.evaluate((element) => getComputedStyle(element).backgroundColor), "rgb(180, 35, 24)");
    await countComesTo(box("cam").locator(".box-ok"), 1, "the camera that ran green");
    await page.locator(".picture-frame").waitFor();
    await checkedShot(page, shots.path, "design-fail-verdict", { reference: true });

    // Changed since the run: no box claims an answer, and the part's verdict says it is old,
    // without moving the picture (a drag on it may be under way).
    const before = await page.locator(".picture-frame").boundingBox();
    await typeExpression("cam.picture == 'part.png'", at.hello, "result");
    await page.waitForSelector(".run-verdict-stale", { timeout: 20_000 });
    assert.deepEqual(await page.locator(".picture-frame").boundingBox(), before, "the picture stays where it was");
    assert.ok(await page.locator(".run-verdict-note").isVisible(), "the verdict says it is from before the change");
    await page.waitForFunction(() => document.querySelectorAll(".box-ok, .box-fail, .box-absent, .chart-verdict").length === 0, null, {
      timeout: 20_000,
    });
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.waitForSelector(".run-verdict-pass:not(.run-verdict-stale)", { timeout: 60_000 });
    await page.waitForSelector('.react-flow__node[data-id="result"] .box-ok .verdict-pass');
  });

  test("the chart is used from the keyboard: Tab rings a box, Enter selects it, in both themes", async () => {
    await open("hello");
    let focused;
    for (const theme of ["light", "dark"]) {
      if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) {
        await page.getByRole("button", { name: theme === "dark" ? "Dark" : "Light", exact: true }).click();
      }
      // From the Lay out button, Tab walks into the chart's boxes.
      await page.getByRole("button", { name: "Lay out" }).focus();
      for (let presses = 0; presses < 12; presses += 1) {
        await page.keyboard.press("Tab");
        focused = await page.evaluate(() => document.activeElement?.closest(".react-flow__node")?.getAttribute("data-id"));
        if (focused && focused !== "(start)") break;
      }
      assert.ok(focused && focused !== "(start)", "Tab reaches a node's box");
      const look = await box(focused)
        .locator(".chart-box")
        .evaluate((element) => {
          const style = getComputedStyle(element);
          const surface = getComputedStyle(document.body).backgroundColor;
          return { style: style.outlineStyle, colour: style.outlineColor, surface };
        });
      assert.equal(look.style, "dashed", `${theme}: the focused box shows a ring`);
      assert.notEqual(look.colour, look.surface, `${theme}: the ring stands out`);
      await checkedShot(page.getByTestId("flowchart"), shots.path, `design-focus-${theme}`);
      await page.keyboard.press("Enter");
      await page.waitForSelector(`aside.inspector[data-node="${focused}"]`, { timeout: 20_000 });
      await page.waitForSelector(`.react-flow__node.selected[data-id="${focused}"]`);
    }
    // The arrow keys move the selected box, and the place is written as a drop writes it.
    const layoutDraft = join(at.hello, ".layout.draft.toml");
    const placeOf = (text) => Number(new RegExp(`^"${focused}" = \\[(-?\\d+), `, "m").exec(text)?.[1]);
    const laid = () => (existsSync(layoutDraft) ? readFileSync(layoutDraft, "utf8") : "");
    await page.keyboard.press("ArrowRight");
    const first = placeOf(await comesTo(laid, (text) => Number.isFinite(placeOf(text)), "the moved box's place"));
    for (let presses = 0; presses < 3; presses += 1) await page.keyboard.press("ArrowRight");
    await comesTo(laid, (text) => placeOf(text) > first, "the box moved further right");
    await page.getByRole("button", { name: "Light", exact: true }).click();
  });

  test("Add node puts the box where the user clicked, feeds its picture, and selects it in view", async () => {
    await open("hello");
    await clickBox("result");
    // Zoomed out with the wheel, to make room beside the boxes.
    const chart = await page.getByTestId("flowchart").boundingBox();
    await page.mouse.move(chart.x + chart.width / 2, chart.y + chart.height / 2);
    for (let step = 0; step < 5; step += 1) await page.mouse.wheel(0, 100);
    await atRest(page, box("result"));
    await page.getByRole("button", { name: "Add node" }).click();
    const palette = page.getByRole("dialog", { name: "Add node" });
    await palette.getByLabel("Find a node type").fill("blob");
    await palette.getByRole("button", { name: "Blob analysis" }).click();
    const result = await box("result").boundingBox();
    // Beside the last box, clear of every other and wholly in view.
    const click = { x: result.x + result.width * 1.75, y: result.y + result.height / 2 };
    assert.ok(click.x + result.width / 2 < chart.x + chart.width - 30, `there is room beside the last box ${JSON.stringify(result)}`);
    await page.mouse.click(click.x, click.y);
    const added = await comesTo(() => draftParams(at.hello, "blob_analysis"), Boolean, "the new node");
    assert.equal(added.image, "cam.image", "its required picture is the camera's");
    // Joined after the node where the flow ended.
    await comesTo(
      () => readFileSync(join(at.hello, ".pipeline.draft.toml"), "utf8"),
      (text) => /^next = "blob_analysis"$/m.test(text),
      "the arrow to the new node",
    );
    await comesTo(
      () => (existsSync(join(at.hello, ".layout.draft.toml")) ? readFileSync(join(at.hello, ".layout.draft.toml"), "utf8") : ""),
      (text) => /^"blob_analysis" = \[-?\d+, -?\d+\]$/m.test(text),
      "the new box's place",
    );
    await page.waitForSelector('.react-flow__node.selected[data-id="blob_analysis"]', { timeout: 20_000 });
    await page.waitForSelector('aside.inspector[data-node="blob_analysis"]');
    const placed = await centre(box("blob_analysis"));
    const where = `put at ${JSON.stringify(placed)}, clicked at ${JSON.stringify(click)}`;
    assert.ok(Math.abs(placed.x - click.x) < 4 && Math.abs(placed.y - click.y) < 4, where);

    // A click on the edge of a box: the new box goes to the right of it, and the chart follows it.
    await page.getByRole("button", { name: "Add node" }).click();
    await palette.getByLabel("Find a node type").fill("blob");
    await palette.getByRole("button", { name: "Blob analysis" }).click();
    const last = await box("blob_analysis").boundingBox();
    await page.mouse.click(last.x + last.width + 6, last.y + last.height / 2);
    await page.waitForSelector('.react-flow__node.selected[data-id="blob_analysis_2"]', { timeout: 20_000 });
    // Fed from the nearest box before it with a picture.
    assert.match(draftParams(at.hello, "blob_analysis_2")?.image ?? "", /^(blob_analysis|cam)\.\w+$/);
    // The chart follows the new box: its place is read once the view stands still.
    await page.locator('[data-testid="flowchart"][data-settled="true"]').waitFor({ timeout: 60_000 });
    const shown = await atRest(page, box("blob_analysis_2"));
    const now = await box("blob_analysis").boundingBox();
    assert.ok(shown.x >= now.x + now.width - 1, "it does not cover the box clicked beside");
    assert.ok(
      shown.x >= chart.x && shown.y >= chart.y && shown.x + shown.width <= chart.x + chart.width && shown.y + shown.height <= chart.y + chart.height,
      `the new box is in view: ${JSON.stringify(shown)} in ${JSON.stringify(chart)}`,
    );
  });

  test("every grip of a region on the picture's edges is taken hold of where it is drawn, beside the splitter too", async () => {
    await open("edge");
    await clickBox("band");
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.locator(".region-handles .region-grip").first().waitFor({ timeout: 60_000 });
    // The element a press at each grip's middle reaches: the grip itself.
    const missed = await page.evaluate(() =>
      [...document.querySelectorAll(".region-handles .region-grip")]
        .map((grip) => {
          const area = grip.getBoundingClientRect();
          const hit = document.elementFromPoint(area.left + area.width / 2, area.top + area.height / 2);
          return hit === grip ? null : `${grip.dataset.grip} (under ${hit?.className?.baseVal ?? hit?.className})`;
        })
        .filter(Boolean),
    );
    assert.deepEqual(missed, [], "grips a press at their middle does not reach");
    // The right edge's middle grip, pressed at its middle and dragged left, moves that edge and
    // leaves the panes as they were.
    const picture = await page.locator(".design-picture").boundingBox();
    const grip = await centre(page.locator('.region-handles .region-grip[data-grip="size:1:0"]'));
    assert.ok(grip.x > picture.x + picture.width - 12, `the grip ${JSON.stringify(grip)} lies at the pane's edge ${JSON.stringify(picture)}`);
    const image = await page.locator(".picture-frame").boundingBox();
    const k = 320 / image.width;
    await drag(page, grip, { x: grip.x - 40, y: grip.y });
    const resized = await comesTo(() => draftParams(at.edge, "band")?.region, (region) => region?.size?.width < 119, "the narrower region");
    assert.ok(Math.abs(resized.size.width - (120 - 40 * k)) <= 3, `width ${resized.size.width}, moved by ${40 * k} picture pixels`);
    assert.equal(resized.top_left.x, 200);
    assert.deepEqual(await page.locator(".design-picture").boundingBox(), picture, "the panes keep their sizes");
  });

  test("regions of every shape are moved, resized and turned on the picture, through set", async (t) => {
    await open("regions");
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
    const region = (id) => draftParams(at.regions, id)?.region;
    const near = (a, b, tolerance = 3) => Math.abs(a - b) <= tolerance;

    // Each case: the node, the grip (none: the area itself), the screen move, and what the file
    // must then hold, given the region before and the picture pixels per screen pixel.
    const cases = [
      {
        id: "r_rect", grip: null, by: { x: 60, y: 30 },
        holds: (r, was, k) => near(r.top_left.x, was.top_left.x + 60 * k) &&
          near(r.top_left.y, was.top_left.y + 30 * k) &&
          r.size.width === was.size.width,
      },
      {
        id: "r_rect", grip: "size:1:1", by: { x: 40, y: 20 },
        holds: (r, was, k) => near(r.size.width, was.size.width + 40 * k) &&
          near(r.size.height, was.size.height + 20 * k) &&
          r.top_left.x === was.top_left.x,
      },
      {
        id: "r_edges", grip: "size:-1:-1", by: { x: -30, y: -20 },
        holds: (r, was, k) => near(r.top_left.x, was.top_left.x - 30 * k) &&
          near(r.top_left.y, was.top_left.y - 20 * k) &&
          near(r.bottom_right.x, was.bottom_right.x, 0.01),
      },
      {
        id: "r_centre", grip: "size:1:0", by: { x: 26, y: -15 },
        holds: (r, was, k) => near(r.size.width, was.size.width + 30 * k, 4) &&
          r.size.height === was.size.height &&
          r.angle === 30,
      },
      {
        id: "r_poly", grip: "point:1", by: { x: 20, y: 40 },
        holds: (r, was, k) => near(r.points[1][0], was.points[1][0] + 20 * k) &&
          near(r.points[1][1], was.points[1][1] + 40 * k) &&
          r.points[0][0] === was.points[0][0],
      },
      {
        id: "r_ring", grip: "outer:x", by: { x: 30, y: 0 },
        holds: (r, was, k) => near(r.size.width, was.size.width + 60 * k, 4) &&
          r.size.height === was.size.height,
      },
      {
        id: "r_ring", grip: "inner:y", by: { x: 0, y: -20 },
        holds: (r, was, k) => near(r.inner_size.height, was.inner_size.height + 40 * k, 4),
      },
      {
        id: "r_arc", grip: "radius", by: { x: 0, y: -25 },
        holds: (r, was, k) => near(r.radius, was.radius + 25 * k, 3) &&
          r.thickness === was.thickness,
      },
      { id: "r_arc", grip: "sweep", shift: true, to: "below", holds: (r) => r.sweep === 270 && r.start_angle === 0 },
      {
        id: "r_ring", grip: "start", shift: true, to: "above-right",
        holds: (r) => r.start_angle % 15 === 0 &&
          r.start_angle > 0 &&
          r.sweep === 270,
      },
    ];
    for (const item of cases) {
      if ((await page.locator("aside.inspector").getAttribute("data-node")) !== item.id) await clickBox(item.id);
      const shape = page.locator('.region-handles .region[data-path="region"]');
      await shape.waitFor({ timeout: 20_000 });
      const svg = await page.locator(".region-handles").boundingBox();
      const k = 320 / svg.width;
      const was = region(item.id);
      // The grips are drawn for what the file holds (after the last drag, the node is read again
      // first): a press where a grip was before would take another one, or the area.
      await waitUntil(async () => sameRegion(regionShown(await shape.getAttribute("data-region")), was), `${item.id}'s grips drawn for the file's region`, 60_000);
      const handle = item.grip === null ? shape.locator(".region-shape") : shape.locator(`[data-grip="${item.grip}"]`);
      const from = item.grip === null ? { x: svg.x + (was.top_left.x + 20) / k, y: svg.y + (was.top_left.y + 20) / k } : await centre(handle);
      const middle = { x: svg.x + 160 / k, y: svg.y + 120 / k };
      const to =
        item.to === "below"
          ? { x: middle.x + 2, y: middle.y + 90 }
          : item.to === "above-right"
            ? { x: middle.x + 80, y: middle.y - 50 }
            : { x: from.x + item.by.x, y: from.y + item.by.y };
      await drag(page, from, to, { shift: item.shift });
      const changed = (r) => r && JSON.stringify(r) !== JSON.stringify(was) && item.holds(r, was, k);
      const now = await comesTo(() => region(item.id), changed, `${item.id} ${item.grip ?? "moved"}`);
      t.diagnostic(`${item.id} ${item.grip ?? "area"}: ${JSON.stringify(now)}`);
    }

    // The node panel's number boxes show what the picture wrote.
    await clickBox("r_rect");
    await page.locator("aside.inspector").getByRole("tab", { name: "Search", exact: true }).click();
    const written = region("r_rect");
    await page.waitForFunction((x) => document.querySelector('input[data-region="x"]')?.value === String(x), written.top_left.x, { timeout: 20_000 });

    // Turning with Shift held goes in 15 degree steps; the turn is shown while the grip is held.
    const turn = page.locator('.region-handles [data-grip="turn"]');
    const from = await centre(turn);
    const frame = await page.locator(".region-handles").boundingBox();
    const k = 320 / frame.width;
    const middle = { x: frame.x + (written.top_left.x + written.size.width / 2) / k, y: frame.y + (written.top_left.y + written.size.height / 2) / k };
    // A little past 30 degrees counter-clockwise from straight up.
    const reach = Math.hypot(from.x - middle.x, from.y - middle.y);
    const to = { x: middle.x - reach * Math.sin((34 * Math.PI) / 180), y: middle.y - reach * Math.cos((34 * Math.PI) / 180) };
    await drag(page, from, to, {
      shift: true,
      hold: async () => {
        await page.locator(".region-angle", { hasText: "30°" }).waitFor();
        await checkedShot(page.locator(".picture-stack"), shots.path, "design-region-turning", { reference: true });
      },
    });
    const turned = await comesTo(() => region("r_rect"), (r) => r.angle !== undefined, "the turn");
    assert.equal(turned.angle, 30);
    assert.equal(turned.top_left.x, written.top_left.x, "a turn keeps the area where it was");

    // The round trip of one edit: the `set`, then the reads that follow it, once all are answered.
    await page.waitForFunction(() => window.verbTimes.every((entry) => entry.answered !== undefined), null, { timeout: 20_000 });
    const times = await page.evaluate(() => window.verbTimes.map((entry) => ({ argv: entry.argv, ms: entry.answered - entry.sent, sent: entry.sent })));
    const sets = times.filter((entry) => entry.argv[0] === "set");
    const last = sets.at(-1);
    const reads = times.filter((entry) => entry.sent > last.sent && ["layout", "graph", "validate", "results"].includes(entry.argv[0]));
    t.diagnostic(`set answered in ${sets.map((entry) => entry.ms.toFixed(0)).join(", ")} ms`);
    t.diagnostic(`reads after the last set: ${reads.map((entry) => `${entry.argv[0]} ${entry.ms.toFixed(0)} ms`).join(", ")}`);
  });

  // The regions inspection's rect, where it lies on the screen, with the page's reads of the chart
  // held back 3 s each, as a slow server holds them, while `body` runs; the reads still held are
  // let through before the page goes on unhindered.
  async function withReadsHeld(body) {
    const region = () => draftParams(at.regions, "r_rect")?.region;
    const shape = page.locator('.region-handles .region[data-path="region"]');
    await shape.waitFor({ timeout: 20_000 });
    const was = region();
    const svg = await page.locator(".region-handles").boundingBox();
    const k = 320 / svg.width;
    const middle = { x: svg.x + (was.top_left.x + was.size.width / 2) / k, y: svg.y + (was.top_left.y + was.size.height / 2) / k };
    const isRead = (request) => /"argv":\["graph"/.test(request.postData() ?? "");
    await page.route("**/api/verb", async (route) => {
      if (isRead(route.request())) await new Promise((resolve) => setTimeout(resolve, 3000));
      await route.continue();
    });
    try {
      await body({ region, shape, was, k, middle, isRead });
    } finally {
      await page.unrouteAll({ behavior: "wait" });
    }
  }

  test("a second drag on the picture before the page has read the first builds on it", async () => {
    await withReadsHeld(async ({ region, was, k, middle: from }) => {
      await drag(page, from, { x: from.x + 30, y: from.y + 20 });
      const moved = await comesTo(region, (r) => r.top_left.x !== was.top_left.x, "the first move");
      // The area is dragged again from where the first drop left it on the screen.
      await drag(page, { x: from.x + 30, y: from.y + 20 }, { x: from.x + 50, y: from.y + 50 });
      const again = await comesTo(region, (r) => r.top_left.x !== moved.top_left.x, "the second move");
      const near = (a, b) => Math.abs(a - b) <= 3;
      assert.ok(near(again.top_left.x, was.top_left.x + 50 * k) && near(again.top_left.y, was.top_left.y + 50 * k), JSON.stringify({ was, again, k }));
    });
  });

  test("a drop made while an older read is under way stays shown until its own write is read back", async () => {
    await withReadsHeld(async ({ region, shape, was, k, middle: from, isRead }) => {
      const shownBefore = await shape.getAttribute("data-region");
      // A run reads the chart again once it is done: that read is held while the area is dropped.
      const heldRead = page.waitForRequest(isRead, { timeout: 60_000 });
      await page.getByRole("button", { name: "Run inspection" }).click();
      await heldRead;
      await drag(page, from, { x: from.x + 30, y: from.y + 20 });
      assert.notEqual(await shape.getAttribute("data-region"), shownBefore);
      // The older read ends, then the write, then its own read (held too): through all of it the
      // shape shown is never the old one again.
      const moved = await comesTo(region, (r) => r.top_left.x !== was.top_left.x, "the move");
      const seen = new Set();
      for (let i = 0; i < 40; i++) {
        seen.add(await shape.getAttribute("data-region"));
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      assert.ok(!seen.has(shownBefore), `the old shape came back: ${[...seen].join(" | ")}`);
      assert.ok(Math.abs(moved.top_left.x - (was.top_left.x + 30 * k)) <= 3, JSON.stringify({ was, moved, k }));
    });
  });

  test("the panes are shared out by dragging their bars, the dock folds away, and both are kept", async () => {
    await open("hello");
    const drag = async (locator, by) => {
      const bar = await locator.boundingBox();
      const from = { x: bar.x + bar.width / 2, y: bar.y + bar.height / 2 };
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + by.x, from.y + by.y, { steps: 6 });
      await page.mouse.up();
    };
    const width = async (selector) => (await page.locator(selector).boundingBox()).width;
    const height = async (selector) => (await page.locator(selector).boundingBox()).height;
    const chartBefore = await width(".design-left");
    const panelBefore = await width(".design-panel");
    const dockBefore = await height(".design-dock");
    await drag(page.locator(".design-split-chart"), { x: 120, y: 0 });
    await drag(page.locator(".design-split-panel"), { x: -80, y: 0 });
    await drag(page.locator(".design-split-dock"), { x: 0, y: -100 });
    assert.ok(Math.abs((await width(".design-left")) - chartBefore - 120) <= 2, "the chart is wider by the drag");
    assert.ok(Math.abs((await width(".design-panel")) - panelBefore - 80) <= 2, "the panel is wider by the drag");
    assert.ok(Math.abs((await height(".design-dock")) - dockBefore - 100) <= 2, "the dock is taller by the drag");
    // A bar far past the window's edge stops where the picture keeps its room.
    await drag(page.locator(".design-split-chart"), { x: 2000, y: 0 });
    assert.ok((await width(".design-picture")) >= 238, "the picture keeps its room");
    const chartKept = await width(".design-left");

    await page.getByRole("button", { name: "Fold the dock away" }).click();
    await page.locator(".errors-tab").waitFor({ state: "detached" });
    assert.ok((await height(".design-dock")) < 60, "only the dock's tabs are left");
    await page.reload();
    await page.waitForSelector(".chart-box", { timeout: 30_000 });
    assert.equal(await width(".design-left"), chartKept, "the chart's width is kept");
    // Choosing a tab of the folded dock unfolds it.
    await page.getByRole("tab", { name: "Errors" }).click();
    await page.getByText(/errors?, \d+ warnings?/).waitFor();
    assert.ok(Math.abs((await height(".design-dock")) - dockBefore - 100) <= 2, "the dock comes back at its height");
    await page.evaluate(() => localStorage.removeItem("velmor-design-panes"));
  });
});
