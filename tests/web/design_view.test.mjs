// What the Design page shows, tried in Debian's Chromium at 1280×720 against the real `velmor serve`:
// the shipped example offered on the first screen, every box inside the chart's pane after Lay out,
// for a new inspection (which shows no picture of the one before) and after Add node, the region's
// number field and the file agreeing after a drag, the notes on the picture moved and folded and
// kept so, every corner of the picture reached at every zoom with the wheel zooming about the
// pointer, and a zoom past the reduced picture of Run node and of Run inspection answered with the
// full picture's own pixels.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { comesTo, countComesTo, greyPng, launchBrowser, root, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

// Drags the chart's pane 900 px to the right from near its corner, as a user moves the view.
async function dragChartAway(page) {
  const pane = await page.locator('[data-testid="flowchart"] .react-flow__pane').boundingBox();
  const from = { x: pane.x + pane.width - 20, y: pane.y + pane.height - 20 };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(from.x + 900, from.y, { steps: 10 });
  await page.mouse.up();
}

// The full picture's grey level at (x, y): no two neighbours alike, so a shifted crop shows.
const level = (x, y) => (x * 3 + y * 5) % 251;

const CAMERA = (frame, next) =>
  `[[node]]\nid = "cam"\ntype = "camera_source"\n${next ? `next = "${next}"\n` : ""}params = { source = "file", directory = ".", frame = "${frame}" }\n`;

const INSPECTIONS = {
  // The example's flow without saved places: laid out by the page.
  loose: null,
  // A region whose angle is typed and dragged.
  turned:
    'format_version = 2\n\n[flow]\nstart = "cam"\n\n' +
    CAMERA("board.png", "blobs") +
    '\n[[node]]\nid = "blobs"\ntype = "blob_analysis"\nparams = { image = "cam.image", region = { kind = "rect", mode = "center_size_angle", center = { x = 160.0, y = 120.0 }, size = { width = 100.0, height = 40.0 }, angle = 0.0 } }\n',
  // An answer written in the picture's corner.
  noted:
    'format_version = 2\n\n[flow]\nstart = "cam"\n\n' +
    CAMERA("board.png", "ann") +
    '\n[[node]]\nid = "ann"\ntype = "annotate"\nparams = { image = "cam.image", show = ["cam.picture"] }\n',
  // A picture far wider than the 900 pixels the page is sent.
  wide: 'format_version = 2\n\n[flow]\nstart = "cam"\n\n' + CAMERA("wide.png"),
  // The example's flow again, for a node added to it.
  added: null,
  // Twelve nodes, their boxes in two columns of six (the layout below).
  twelve:
    'format_version = 2\n\n[flow]\nstart = "cam"\n\n' +
    CAMERA("board.png", "n1") +
    Array.from({ length: 11 }, (_, at) => `\n[[node]]\nid = "n${at + 1}"\ntype = "blob_analysis"\n${at < 10 ? `next = "n${at + 2}"\n` : ""}params = { image = "cam.image" }\n`).join(""),
};

const TWELVE_LAYOUT =
  "[position]\n" + ["cam", ...Array.from({ length: 11 }, (_, at) => `n${at + 1}`)].map((id, at) => `"${id}" = [${(at % 2) * 238}, ${Math.floor(at / 2) * 104}]\n`).join("");

async function centre(locator) {
  const area = await locator.boundingBox();
  return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
}

function program(args) {
  const run = spawnSync(velmorProgram, args, { encoding: "utf8" });
  return { exit: run.status, stdout: run.stdout, stderr: run.stderr };
}

function draftRegion(inspection, id) {
  const draft = join(inspection, ".pipeline.draft.toml");
  const read = program(["graph", existsSync(draft) ? draft : join(inspection, "pipeline.toml"), "--json"]);
  return read.exit === 0 ? JSON.parse(read.stdout).node.find((node) => node.id === id)?.params?.region : undefined;
}

describe("what the Design page shows", () => {
  let folder;
  let server;
  let browser;
  let context;
  let page;
  const at = {};

  before(async () => {
    folder = temporaryFolder("velmor-design-view-");
    // The examples folder as the program ships it.
    cpSync(join(root, "examples"), join(folder.path, "examples"), { recursive: true });
    for (const [name, text] of Object.entries(INSPECTIONS)) {
      at[name] = join(folder.path, name);
      mkdirSync(at[name]);
      if (text === null) {
        cpSync(join(root, "examples", "hello", "pipeline.toml"), join(at[name], "pipeline.toml"));
        cpSync(join(root, "examples", "hello", "part.png"), join(at[name], "part.png"));
      } else writeFileSync(join(at[name], "pipeline.toml"), text);
      writeFileSync(join(at[name], "board.png"), greyPng(320, 240, (x, y) => (x > 120 && x < 200 && y > 80 && y < 160 ? 220 : 30)));
    }
    writeFileSync(join(at.wide, "wide.png"), greyPng(2400, 1200, level));
    writeFileSync(join(at.twelve, "layout.toml"), TWELVE_LAYOUT);
    process.env.VELMOR_PROJECTS = join(folder.path, "projects");
    mkdirSync(process.env.VELMOR_PROJECTS);
    server = await startServer(folder.path);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, colorScheme: "light" });
    page = await context.newPage();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  async function open(name) {
    const address = new URL(server.url);
    address.searchParams.set("pipeline", at[name]);
    await page.goto(address.href);
    await page.waitForSelector(".chart-box", { timeout: 60_000 });
  }

  // A new inspection made through the File menu, as a user makes one.
  async function makeInspection(name) {
    await page.getByRole("button", { name: "File", exact: true }).click();
    await page.getByRole("menu", { name: "File" }).getByRole("menuitem", { name: "New inspection…", exact: true }).click();
    const making = page.getByRole("dialog", { name: "New inspection" });
    await making.getByLabel("Name", { exact: true }).fill(name);
    await making.getByRole("button", { name: "Make the inspection" }).click();
    await making.waitFor({ state: "detached", timeout: 20_000 });
  }

  // Every box of the chart, each wholly inside the chart's pane: none, or the boxes outside.
  const boxesOutside = () =>
    page.evaluate(() => {
      const pane = document.querySelector('[data-testid="flowchart"] .react-flow').getBoundingClientRect();
      const boxes = [...document.querySelectorAll(".react-flow__node")];
      if (boxes.length === 0) return ["no boxes"];
      return boxes
        .filter((box) => {
          const area = box.getBoundingClientRect();
          return area.width === 0 || area.left < pane.left || area.right > pane.right || area.top < pane.top || area.bottom > pane.bottom;
        })
        .map((box) => box.dataset.id);
    });
  // The limits below bound a wait that never ends: on a machine loaded by the other tests the
  // chart has taken more than 20 s to show a new inspection's boxes.
  const allInside = async (what) => {
    const deadline = Date.now() + 60_000;
    for (;;) {
      const outside = await boxesOutside();
      if (outside.length === 0) return;
      if (Date.now() > deadline) throw new Error(`${what}: boxes outside the pane: ${outside.join(", ")}`);
      await page.waitForTimeout(100);
    }
  };

  test("the first screen offers the example the program ships", async () => {
    await page.goto(server.url);
    const example = page.locator(".first-screen .examples button").first();
    await example.waitFor({ timeout: 20_000 });
    assert.ok((await page.locator(".first-screen .examples button").count()) >= 1);
  });

  test("Lay out and a new inspection leave every box inside the pane; the new one shows no old picture", async () => {
    await open("loose");
    await allInside("the chart laid out on opening");
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
    // The chart dragged away until its boxes are off the pane, then laid out again.
    await dragChartAway(page);
    assert.notDeepEqual(await boxesOutside(), []);
    await page.getByRole("button", { name: "Lay out", exact: true }).click();
    await allInside("the chart after Lay out");

    await makeInspection("fresh");
    await page.waitForFunction(() => new URL(location.href).searchParams.get("pipeline")?.includes("fresh"), null, { timeout: 20_000 });
    await page.waitForSelector(".chart-box", { timeout: 60_000 });
    await allInside("the new inspection's chart");
    await page.locator(".picture-empty").waitFor({ timeout: 20_000 });
    await countComesTo(page.locator(".picture-frame"), 0, "no picture shown: the new inspection never ran");
  });

  test("Add node leaves every box, old and new, inside the pane, on the shipped example and on twelve nodes", async () => {
    for (const name of ["added", "twelve"]) {
      await open(name);
      await allInside(`${name}: the chart on opening`);
      await page.getByRole("button", { name: "Add node" }).click();
      const palette = page.getByRole("dialog", { name: "Add node" });
      await palette.getByLabel("Find a node type").fill("blob");
      await palette.getByRole("button", { name: "Blob analysis" }).click();
      // Just right of the box furthest right (the lowest of them): the new box would cover it,
      // so it goes a box's width further right, past the pane's edge.
      const last = await page.evaluate(() => {
        const boxes = [...document.querySelectorAll(".react-flow__node")].map((box) => box.getBoundingClientRect());
        const right = Math.max(...boxes.map((box) => box.right));
        const box = boxes.filter((each) => each.right > right - 1).sort((a, b) => b.top - a.top)[0];
        return { right: box.right, middle: box.top + box.height / 2 };
      });
      await page.mouse.click(last.right + 6, last.middle);
      await page.waitForSelector('.react-flow__node.selected[data-id="blob_analysis"]', { timeout: 20_000 });
      // Once the new box is in view, every other box is too.
      await page.waitForFunction(
        () => {
          const pane = document.querySelector('[data-testid="flowchart"] .react-flow').getBoundingClientRect();
          const area = document.querySelector('.react-flow__node[data-id="blob_analysis"]')?.getBoundingClientRect();
          return area && area.width > 0 && area.left >= pane.left && area.right <= pane.right && area.top >= pane.top && area.bottom <= pane.bottom;
        },
        null,
        { timeout: 20_000 },
      );
      assert.deepEqual(await boxesOutside(), [], `${name}: the boxes outside the pane after Add node`);
    }
  });

  test("an answer about the inspection open before that comes late leaves the new one's chart alone", async () => {
    await open("loose");
    await page.locator('.react-flow__node[data-id="found"]').waitFor({ timeout: 60_000 });
    const aboutLoose = (request) => {
      const argv = JSON.parse(request.postData() ?? "{}").argv ?? [];
      return request.url().endsWith("/api/verb") && typeof argv[1] === "string" && argv[1].startsWith(at.loose);
    };
    // Every request about the old inspection still on its way, and how many were ever sent.
    const onTheirWay = new Set();
    let sent = 0;
    const start = (request) => aboutLoose(request) && (onTheirWay.add(request), (sent += 1));
    const end = (request) => onTheirWay.delete(request);
    page.on("request", start);
    page.on("requestfinished", end);
    page.on("requestfailed", end);
    // The next read of its graph is held until another inspection is open.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let heldRequest;
    const held = new Promise((resolve) => (heldRequest = resolve));
    await page.route("**/api/verb", async (route) => {
      const argv = JSON.parse(route.request().postData() ?? "{}").argv ?? [];
      if (argv[0] === "graph" && aboutLoose(route.request())) {
        heldRequest();
        await released;
      }
      await route.fallback();
    });
    try {
      // Lay out writes the chart's places, and the chart is read again after it.
      await page.getByRole("button", { name: "Lay out", exact: true }).click();
      await held;
      await makeInspection("late");
      await page.waitForFunction(() => document.querySelectorAll(".chart-box").length === 1, null, { timeout: 60_000 });
      release();
      // Until the page has taken in every answer about the old inspection and asks nothing more.
      for (let quiet = 0; quiet < 3; ) {
        const before = sent;
        await comesTo(() => onTheirWay.size, (size) => size === 0, "the old inspection's answers");
        for (let turn = 0; turn < 20; ++turn) await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
        quiet = sent === before && onTheirWay.size === 0 ? quiet + 1 : 0;
      }
      assert.deepEqual(
        await page.locator(".react-flow__node").evaluateAll((boxes) => boxes.map((box) => box.dataset.id)),
        ["(start)", "cam"],
      );
    } finally {
      release();
      await page.unroute("**/api/verb");
      page.off("request", start);
      page.off("requestfinished", end);
      page.off("requestfailed", end);
    }
  });

  test("a dialog holds the focus: Tab stays in it, the page behind does not answer, and the focus comes back", async () => {
    await open("loose");
    await page.getByRole("button", { name: "File", exact: true }).click();
    await page.getByRole("menu", { name: "File" }).getByRole("menuitem", { name: "Open project…", exact: true }).click();
    const browsing = page.getByRole("dialog", { name: "Open project" });
    await browsing.waitFor();
    const inDialog = () => page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    assert.ok(await inDialog(), "the dialog takes the focus");
    for (let step = 0; step < 25; ++step) {
      await page.keyboard.press(step % 5 === 4 ? "Shift+Tab" : "Tab");
      assert.ok(await inDialog(), `the focus left the dialog after ${step + 1} presses`);
    }
    // Run inspection behind it cannot be pressed.
    const run = page.getByRole("button", { name: "Run inspection" });
    assert.ok(await run.evaluate((button) => button.closest("[inert]") !== null), "the page behind is inert");
    await page.keyboard.press("Escape");
    await browsing.waitFor({ state: "detached" });
    assert.equal(await run.evaluate((button) => button.closest("[inert]")), null, "the page answers again");
    // The focus comes back to the File button, whose menu item opened the dialog.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-haspopup")), "menu");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "File");
  });

  test("a pan made while the layout engine works is kept when the boxes take their places", async () => {
    // The layout engine's script held back, as on a loaded machine, in a page of its own.
    const slow = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, colorScheme: "light" });
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await slow.route(/layout_worker/, async (route) => {
      await held;
      await route.continue();
    });
    const other = await slow.newPage();
    try {
      const address = new URL(server.url);
      address.searchParams.set("pipeline", at.loose);
      await other.goto(address.href);
      await other.waitForSelector(".chart-box", { timeout: 60_000 });
      const chart = other.getByTestId("flowchart");
      assert.equal(await chart.getAttribute("data-settled"), "false", "the boxes wait for the layout engine");
      await dragChartAway(other);
      const view = () => other.locator(".react-flow__viewport").getAttribute("style");
      const panned = await view();
      release();
      await other.locator('[data-testid="flowchart"][data-settled="true"]').waitFor({ timeout: 60_000 });
      assert.equal(await view(), panned, "the chart stays where the user moved it");
    } finally {
      release();
      await slow.close();
    }
  });

  test("the region's number field and the file agree after a drag and a typed value", async () => {
    await open("turned");
    await page.locator('.react-flow__node[data-id="blobs"]').click();
    await page.waitForSelector('aside.inspector[data-node="blobs"]', { timeout: 20_000 });
    await page.getByRole("button", { name: "Run node" }).click();
    await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
    await page.locator("aside.inspector").getByRole("tab", { name: "Search", exact: true }).click();
    const angle = page.locator('input[data-region="turn"]');
    const typeAngle = async (text) => {
      await angle.click();
      await angle.press("Control+a");
      await page.keyboard.type(text);
      await angle.press("Enter");
    };
    await typeAngle("30");
    await comesTo(() => draftRegion(at.turned, "blobs"), (r) => r?.angle === 30, "the typed angle");
    // The grips are drawn again for the turned region once the node is read back: on a loaded
    // machine well after the file is written, and a press where the grip was before misses it.
    await page.waitForFunction(() => /angle = 30(\.0+)?[ ,}]/.test(document.querySelector(".region-handles .region")?.dataset.region ?? ""), null, {
      timeout: 60_000,
    });
    // Turned on the picture to another angle...
    const turn = page.locator('.region-handles [data-grip="turn"]');
    const from = await centre(turn);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + 25, { steps: 12 });
    await page.mouse.up();
    const dragged = await comesTo(() => draftRegion(at.turned, "blobs"), (r) => r && r.angle !== 30, "the dragged angle");
    await page.waitForFunction((want) => document.querySelector('input[data-region="turn"]')?.value !== "30", dragged.angle, { timeout: 20_000 });
    // ...and the same 30 typed again is written, so the field and the file say the same.
    await typeAngle("30");
    await comesTo(() => draftRegion(at.turned, "blobs"), (r) => r?.angle === 30, "the angle typed again");
    assert.equal(await angle.inputValue(), "30");
  });

  test("the notes on the picture move to another corner and fold, and stay so after a reload", async () => {
    const showNotes = async () => {
      await open("noted");
      await page.locator('.react-flow__node[data-id="ann"]').click();
      await page.waitForSelector('aside.inspector[data-node="ann"]', { timeout: 20_000 });
      await page.getByRole("button", { name: "Run inspection" }).click();
      await page.locator(".picture-notes-box").waitFor({ timeout: 60_000 });
    };
    await showNotes();
    const notes = page.locator(".picture-notes-box");
    assert.equal(await notes.getAttribute("data-corner"), "top-left");
    assert.match(await page.locator(".picture-notes").innerText(), /cam\.picture: board\.png/);
    const stack = await page.locator(".picture-stack").boundingBox();
    await page.getByRole("button", { name: "Move the notes to the top right corner" }).click();
    await page.getByRole("button", { name: "Move the notes to the bottom right corner" }).click();
    await waitUntil(async () => {
      const moved = await notes.boundingBox();
      return moved.x + moved.width > stack.x + stack.width - 10 && moved.y + moved.height > stack.y + stack.height - 10;
    }, async () => `the notes in the bottom right corner of ${JSON.stringify(stack)}: ${JSON.stringify(await notes.boundingBox())}`);
    await page.getByRole("button", { name: "▾ Notes" }).click();
    await countComesTo(page.locator(".picture-notes"), 0, "the notes folded away");
    const kept = await page.evaluate(() => JSON.parse(localStorage.getItem("velmor-notes")));
    assert.equal(kept.corner, "bottom-right");
    assert.equal(kept.folded, true);

    await showNotes();
    assert.equal(await notes.getAttribute("data-corner"), "bottom-right");
    assert.equal(await notes.getAttribute("data-folded"), "yes");
    await page.getByRole("button", { name: /^▸ Notes/ }).click();
    await page.locator(".picture-notes").waitFor();
  });

  // The point of the wide picture (2400 × 1200) under a point of the screen, in its pixels.
  const pictureAt = (point) =>
    page.evaluate(({ x, y }) => {
      const stack = document.querySelector(".picture-stack");
      const area = stack.getBoundingClientRect();
      return { x: ((x - area.left) / area.width) * 2400, y: ((y - area.top) / area.height) * 1200, zoom: Number(stack.dataset.zoom) };
    }, point);

  // The zoom the picture shows, once it has come to `near` it.
  const zoomComesTo = (near) =>
    page.waitForFunction((want) => Math.abs(Number(document.querySelector(".picture-stack")?.dataset.zoom) - want) < 0.01, near, { timeout: 20_000 });

  test("zoomed in, every corner of the picture is reached; the wheel zooms about the pointer and pans sideways", async () => {
    await open("wide");
    await page.locator('.react-flow__node[data-id="cam"]').click();
    await page.waitForSelector('aside.inspector[data-node="cam"]', { timeout: 20_000 });
    await page.getByRole("button", { name: "Run node" }).click();
    await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
    await page.waitForFunction(() => document.querySelector(".picture-frame")?.complete, null, { timeout: 20_000 });
    // A point off the middle, so that a zoom about the middle or a corner would move it. The
    // picture is wider than tall and starts shorter than the view, which cannot scroll until it
    // is taller: near its top, the point can stay where it is from the first notch.
    const shown = await page.locator(".picture-stack").boundingBox();
    const pointer = { x: shown.x + shown.width * 0.3, y: shown.y + shown.height * 0.1 };
    await page.mouse.move(pointer.x, pointer.y);
    let zoom = 1;
    for (const want of [2, 4, 8]) {
      const under = await pictureAt(pointer);
      while (zoom < want) {
        await page.mouse.wheel(0, -100);
        zoom *= 2 ** (1 / 3);
      }
      await zoomComesTo(want);
      const after = await pictureAt(pointer);
      assert.ok(Math.abs(after.x - under.x) < 3 && Math.abs(after.y - under.y) < 3, `at ${want}×, the point under the pointer moved from ${JSON.stringify(under)} to ${JSON.stringify(after)}`);
      // The part of the picture shown when the view is scrolled to each of its corners.
      for (const [across, down] of [[0, 0], [1, 0], [0, 1], [1, 1]]) {
        const shown = await page.evaluate(
          ({ across, down }) => {
            const scroller = document.querySelector(".picture-view");
            scroller.scrollTo(across * scroller.scrollWidth, down * scroller.scrollHeight);
            const box = scroller.getBoundingClientRect();
            const inside = { left: box.left + scroller.clientLeft, top: box.top + scroller.clientTop };
            const area = document.querySelector(".picture-stack").getBoundingClientRect();
            const at = (x, y) => ({ x: ((x - area.left) / area.width) * 2400, y: ((y - area.top) / area.height) * 1200 });
            // The corner of the view, where the picture covers it; else the picture's own.
            const left = Math.max(inside.left, area.left);
            const top = Math.max(inside.top, area.top);
            const right = Math.min(inside.left + scroller.clientWidth, area.right);
            const bottom = Math.min(inside.top + scroller.clientHeight, area.bottom);
            return across === 0 ? (down === 0 ? at(left, top) : at(left, bottom)) : down === 0 ? at(right, top) : at(right, bottom);
          },
          { across, down },
        );
        const corner = { x: across * 2400, y: down * 1200 };
        assert.ok(
          Math.abs(shown.x - corner.x) < 2 && Math.abs(shown.y - corner.y) < 2,
          `at ${want}×, the view's corner scrolled to (${across}, ${down}) shows ${JSON.stringify(shown)}, not the picture's corner ${JSON.stringify(corner)}`,
        );
      }
      await page.evaluate(() => document.querySelector(".picture-view").scrollTo(0, 0));
    }
    // A sideways wheel pans, at the same zoom.
    await page.mouse.wheel(300, 0);
    await page.waitForFunction(() => document.querySelector(".picture-view").scrollLeft > 0, null, { timeout: 20_000 });
    assert.equal((await pictureAt(pointer)).zoom, 8, "a sideways wheel leaves the zoom");
    // Back as it was, for the test after.
    for (let turn = 0; turn < 9; ++turn) await page.mouse.wheel(0, 100);
    await zoomComesTo(1);
  });

  for (const button of ["Run node", "Run inspection"]) {
    test(`zooming into the picture of ${button} asks for the kept picture's part and shows its own pixels`, async () => {
      await open("wide");
      await page.locator('.react-flow__node[data-id="cam"]').click();
      await page.waitForSelector('aside.inspector[data-node="cam"]', { timeout: 20_000 });
      const verb = button === "Run node" ? "preview" : "run";
      const answered = page.waitForResponse((response) => response.url().endsWith("/api/verb") && (response.request().postData() ?? "").includes(`"argv":["${verb}"`), {
        timeout: 60_000,
      });
      await page.getByRole("button", { name: button }).click();
      const answer = JSON.parse((await (await answered).json()).stdout);
      const kept = answer.frames?.["cam.image"]?.kept;
      assert.equal(typeof kept, "string", `${button}'s answer names the kept full picture: ${JSON.stringify(answer.frames?.["cam.image"]?.scale)}`);
      await page.locator(".picture-frame").waitFor({ timeout: 60_000 });
      const asked = page.waitForRequest((request) => request.url().endsWith("/api/verb") && (request.postData() ?? "").includes(`"--kept","${kept}","--crop"`), {
        timeout: 30_000,
      });
      const view = await centre(page.locator(".picture-view"));
      await page.mouse.move(view.x, view.y);
      for (let turn = 0; turn < 9; ++turn) await page.mouse.wheel(0, -100);
      const argv = JSON.parse((await asked).postData()).argv;
      const sharp = page.locator(`img.picture-sharp[data-kept="${kept}"]`);
      await sharp.waitFor({ timeout: 30_000 });
      await page.waitForFunction((name) => document.querySelector(`img.picture-sharp[data-kept="${name}"]`)?.complete, kept, { timeout: 20_000 });
      const [x, y, width, height] = (await sharp.getAttribute("data-crop")).split(",").map(Number);
      assert.ok(width > 0 && width < 2400 && height > 0, `the crop ${x},${y},${width},${height}`);
      assert.deepEqual(argv.slice(0, 3), ["preview", "--kept", kept], `${button}: ${argv.join(" ")}`);
      // Each of its pixels is the full picture's pixel at the same place.
      const pixels = await sharp.evaluate((image) => {
        const canvas = document.createElement("canvas");
        canvas.width = image.naturalWidth;
        canvas.height = image.naturalHeight;
        const drawing = canvas.getContext("2d");
        drawing.drawImage(image, 0, 0);
        const data = drawing.getImageData(0, 0, canvas.width, canvas.height).data;
        return { width: canvas.width, height: canvas.height, grey: [...data].filter((_, at) => at % 4 === 0) };
      });
      assert.deepEqual([pixels.width, pixels.height], [width, height], `${button}: one screen pixel or more for each of the picture's`);
      const wrong = pixels.grey.findIndex((grey, at) => grey !== level(x + (at % width), y + Math.floor(at / width)));
      assert.equal(wrong, -1, `${button}: the pixel at ${wrong % width}, ${Math.floor(wrong / width)} of the crop`);
      for (let turn = 0; turn < 9; ++turn) await page.mouse.wheel(0, 100);
      await zoomComesTo(1);
    });
  }
});
