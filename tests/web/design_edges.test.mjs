// The Design page where a line engineer meets its edges, in Debian's Chromium at 1280×720 against
// the real `velmor serve`: the wheel zooming about the pointer on a wide and on a tall picture, an
// expression left with Tab written, a small region's grips leaving its inside and what the node
// found there in view, and the refusal beside Save showing the path as the program wrote it and put
// away with Escape or its close button.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { decodePng, greyPng, hexColour, launchBrowser, near, pixelAt, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

const CAMERA = (frame, next) =>
  `[[node]]\nid = "cam"\ntype = "camera_source"\n${next ? `next = "${next}"\n` : ""}params = { source = "file", directory = ".", frame = "${frame}" }\n`;

// A camera frame of the line, 1000 × 600: dark on the left, bright from x = 500 on. The edge
// node's box is 30 × 20 pixels across that edge; a verdict follows it.
const LINE =
  'format_version = 2\n\n[flow]\nstart = "cam"\n\n' +
  CAMERA("line.png", "edge") +
  '\n[[node]]\nid = "edge"\ntype = "edge_finder"\nnext = "result"\n' +
  'params = { image = "cam.image", edge = { min_contrast = 40.0 }, region = { kind = "rect", mode = "center_size_angle", center = { x = 500.0, y = 300.0 }, size = { width = 30.0, height = 20.0 }, angle = 0.0 } }\n' +
  '\n[[node]]\nid = "result"\ntype = "verdict"\nparams = { mode = "expression", expression = "edge.found" }\n';

const INSPECTIONS = {
  wide: { text: 'format_version = 2\n\n[flow]\nstart = "cam"\n\n' + CAMERA("wide.png"), picture: ["wide.png", 1000, 600] },
  tall: { text: 'format_version = 2\n\n[flow]\nstart = "cam"\n\n' + CAMERA("tall.png"), picture: ["tall.png", 600, 1000] },
  line: { text: LINE, picture: ["line.png", 1000, 600] },
  r207: { text: LINE, picture: ["line.png", 1000, 600] },
};

// The grey level of the zoom's pictures at (x, y): no two neighbours alike.
const level = (x, y) => (x * 3 + y * 5) % 251;

function program(args) {
  const run = spawnSync(velmorProgram, args, { encoding: "utf8" });
  return { exit: run.status, stdout: run.stdout, stderr: run.stderr };
}

describe("the Design page at its edges", () => {
  let folder;
  let server;
  let browser;
  let page;
  const at = {};

  before(async () => {
    folder = temporaryFolder("velmor-design-edges-");
    for (const [name, { text, picture }] of Object.entries(INSPECTIONS)) {
      at[name] = join(folder.path, name);
      mkdirSync(at[name]);
      writeFileSync(join(at[name], "pipeline.toml"), text);
      const [file, width, height] = picture;
      writeFileSync(join(at[name], file), greyPng(width, height, file === "line.png" ? (x) => (x < 500 ? 40 : 200) : level));
    }
    server = await startServer(folder.path);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, colorScheme: "light" });
    page = await context.newPage();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  // Opens the inspection at `pipeline` (a path, or one relative to the server's folder).
  async function open(pipeline) {
    const address = new URL(server.url);
    address.searchParams.set("pipeline", pipeline);
    await page.goto(address.href);
    await page.waitForSelector(".chart-box", { timeout: 60_000 });
  }

  async function select(id) {
    await page.locator(`.react-flow__node[data-id="${id}"]`).click();
    await page.waitForSelector(`aside.inspector[data-node="${id}"]`, { timeout: 20_000 });
  }

  async function runNode(id) {
    await select(id);
    await page.getByRole("button", { name: "Run node" }).click();
    await page.waitForFunction(() => document.querySelector(".picture-frame")?.complete, null, { timeout: 60_000 });
  }

  // The draft's text, once it passes `wanted`.
  async function draftBecomes(inspection, wanted, what) {
    const draft = join(inspection, ".pipeline.draft.toml");
    let text = "";
    await waitUntil(() => {
      text = existsSync(draft) ? readFileSync(draft, "utf8") : "";
      return wanted(text);
    }, `${what}; the draft holds:\n${text}`);
    return text;
  }

  const saveButton = () => page.getByRole("button", { name: "Save", exact: true });

  test("the wheel keeps the point under the pointer at 2×, 4× and 8× on a wide and on a tall picture", async () => {
    for (const name of ["wide", "tall"]) {
      const [, width, height] = INSPECTIONS[name].picture;
      // Where the pointer goes, as shares of the part of the picture the view shows at first:
      // off the middle, and near the bottom, where a picture kept at the view's top moves away.
      for (const spot of [
        { x: 0.3, y: 0.7 },
        { x: 0.6, y: 0.95 },
      ]) {
        await open(at[name]);
        await runNode("cam");
        const shown = await page.evaluate(() => {
          const view = document.querySelector(".picture-view").getBoundingClientRect();
          const area = document.querySelector(".picture-stack").getBoundingClientRect();
          const top = Math.max(view.top, area.top);
          const bottom = Math.min(view.bottom, area.bottom);
          return { x: area.left, y: top, width: area.width, height: bottom - top };
        });
        // On a whole pixel, as a mouse's pointer is: the wheel's event gives its place in whole pixels.
        const pointer = { x: Math.round(shown.x + shown.width * spot.x), y: Math.round(shown.y + shown.height * spot.y) };
        // The point of the picture under the pointer, in its pixels, and one of its pixels on the
        // screen.
        const under = () =>
          page.evaluate(
            ({ x, y, width, height }) => {
              const stack = document.querySelector(".picture-stack");
              const area = stack.getBoundingClientRect();
              return {
                x: ((x - area.left) / area.width) * width,
                y: ((y - area.top) / area.height) * height,
                pixel: area.width / width,
                zoom: Number(stack.dataset.zoom),
              };
            },
            { ...pointer, width, height },
          );
        await page.mouse.move(pointer.x, pointer.y);
        const first = await under();
        for (const want of [2, 4, 8]) {
          for (let notch = 0; notch < 3; ++notch) await page.mouse.wheel(0, -100);
          await page.waitForFunction((zoom) => Number(document.querySelector(".picture-stack")?.dataset.zoom) === zoom, want, { timeout: 20_000 });
          const now = await under();
          const moved = Math.hypot(now.x - first.x, now.y - first.y) * now.pixel;
          assert.ok(
            moved <= 2,
            `${name} picture, pointer at ${JSON.stringify(spot)}: at ${want}× the point under the pointer moved ${moved.toFixed(1)} screen pixels, from (${first.x.toFixed(1)}, ${first.y.toFixed(1)}) to (${now.x.toFixed(1)}, ${now.y.toFixed(1)})`,
          );
        }
      }
    }
  });

  test("an expression typed and left with Tab is written, and Save lights up", async () => {
    await open(at.line);
    await select("result");
    const area = page.locator('[data-row="expression"] textarea');
    await area.click();
    await area.press("Control+a");
    await page.keyboard.type("edge.found and edge.count == 1");
    await page.keyboard.press("Tab");
    // Tab goes to the Check button beside the text, inside the same box.
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Check");
    await draftBecomes(at.line, (text) => text.includes('expression = "edge.found and edge.count == 1"'), "the expression left with Tab is written");
    await waitUntil(async () => !(await saveButton().isDisabled()), "Save lights up after the expression is written");
    // A click on Check answers for the text as it stands and writes nothing.
    await area.click();
    await area.press("Control+a");
    await page.keyboard.type("edge.count == 1");
    await page.getByRole("button", { name: "Check" }).click();
    await page.getByText(/^Expression valid/).waitFor({ timeout: 20_000 });
    assert.ok(readFileSync(join(at.line, ".pipeline.draft.toml"), "utf8").includes('expression = "edge.found and edge.count == 1"'));
    // Left with a click elsewhere, it is written too.
    await page.locator("aside.inspector").getByRole("textbox", { name: "This node's name", exact: true }).click();
    await draftBecomes(at.line, (text) => text.includes('expression = "edge.count == 1"'), "the expression left with a click is written");
  });

  test("a small region's grips leave its inside in view, and the edge found there is drawn over them", async () => {
    await open(at.line);
    await runNode("edge");
    await page.waitForFunction(() => document.querySelectorAll(".region-handles .region-grip").length > 0, null, { timeout: 20_000 });
    await page.waitForFunction(() => Number(document.querySelector(".picture-overlay")?.dataset.drawings) > 0, null, { timeout: 20_000 });
    // The region on the screen: the box of the picture's pixels 485 to 515 across, 290 to 310 down.
    const region = await page.evaluate(() => {
      const area = document.querySelector(".picture-stack").getBoundingClientRect();
      const scale = area.width / 1000;
      return { x: area.left + 485 * scale, y: area.top + 290 * scale, width: 30 * scale, height: 20 * scale };
    });
    assert.ok(region.width < 48 && region.height < 48, `the region is small on the screen: ${JSON.stringify(region)}`);
    // Over the whole inside of the region, a press takes the region, never a grip.
    const taken = await page.evaluate((box) => {
      const found = [];
      for (let i = 1; i < 8; ++i) {
        for (let j = 1; j < 8; ++j) {
          const x = box.x + (box.width * i) / 8;
          const y = box.y + (box.height * j) / 8;
          const element = document.elementFromPoint(x, y);
          if (!element?.classList.contains("region-shape")) found.push(`${element?.getAttribute("class")} at ${x.toFixed(0)}, ${y.toFixed(0)}`);
        }
      }
      return found;
    }, region);
    assert.deepEqual(taken, [], "what lies over the region's inside");
    // Every grip is still there to take, round the region's edge.
    assert.equal(await page.locator(".region-handles .region-grip").count(), 9);
    // The screenshot of the region's inside shows the found edge's green line down its middle, and
    // nothing of a grip's white.
    const shot = decodePng(await page.screenshot({ clip: { x: region.x + 1, y: region.y + 1, width: region.width - 2, height: region.height - 2 } }));
    let green = 0;
    let white = 0;
    for (let y = 0; y < shot.height; ++y) {
      for (let x = 0; x < shot.width; ++x) {
        const colour = pixelAt(shot, x, y);
        if (near(colour, hexColour("#2ee66b"), 40)) green += 1;
        if (near(colour, [255, 255, 255], 12)) white += 1;
      }
    }
    assert.ok(green >= shot.height, `the found edge shows inside the region: ${green} green pixels in ${shot.width}×${shot.height}`);
    assert.equal(white, 0, "no grip covers the region's inside");
    // A grip drawn outside the region still moves its own edge: the right one, dragged right.
    const grip = await page.locator('.region-handles [data-grip="size:1:0"]').boundingBox();
    const from = { x: grip.x + grip.width / 2, y: grip.y + grip.height / 2 };
    assert.ok(from.x > region.x + region.width, "the right edge's grip is drawn right of the region");
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y, { steps: 8 });
    await page.mouse.up();
    const text = await draftBecomes(at.line, (text) => /size = \{ width = (?!30\.0)/.test(text), "the dragged edge is written");
    const widened = Number(/size = \{ width = ([0-9.]+)/.exec(text)[1]);
    const scale = 1000 / (await page.locator(".picture-stack").boundingBox()).width;
    assert.ok(Math.abs(widened - (30 + 20 * scale)) <= 2 * scale + 1, `the region widened by the drag: ${widened}`);
  });

  test("the refusal beside Save shows the path as the program wrote it, and is put away and comes back", async () => {
    // Opened by its path under the server's folder, as the program names the file it refuses.
    await open("r207");
    await select("result");
    const area = page.locator('[data-row="expression"] textarea');
    await area.click();
    await area.press("Control+a");
    await page.keyboard.type("edge.found or edge.count > 0");
    await page.locator("aside.inspector").getByRole("textbox", { name: "This node's name", exact: true }).click();
    await waitUntil(async () => !(await saveButton().isDisabled()), "Save lights up");
    const saved = readFileSync(join(at.r207, "pipeline.toml"), "utf8") + "# another program's change\n";
    writeFileSync(join(at.r207, "pipeline.toml"), saved);
    const refusal = page.locator(".shell-save").getByRole("alert");
    const refusedSave = async () => {
      await saveButton().click();
      await refusal.waitFor({ timeout: 20_000 });
      return refusal.locator(".shell-save-refusal-text").innerText();
    };
    const said = await refusedSave();
    assert.match(said, /^r207[\\/]pipeline\.toml was changed by another program after its draft was made/);
    await page.keyboard.press("Escape");
    await refusal.waitFor({ state: "detached", timeout: 20_000 });
    assert.equal(await refusedSave(), said, "the next refused Save says it again");
    await refusal.getByRole("button", { name: "Put this away" }).click();
    await refusal.waitFor({ state: "detached", timeout: 20_000 });
    // Neither saved nor discarded: the file is the other program's, the draft still the page's.
    assert.equal(readFileSync(join(at.r207, "pipeline.toml"), "utf8"), saved);
    assert.ok(readFileSync(join(at.r207, ".pipeline.draft.toml"), "utf8").includes("edge.found or edge.count > 0"));
    assert.equal(await saveButton().isDisabled(), false, "the changes are still there to save");
    assert.equal(JSON.parse(program(["draft", at.r207, "--json"]).stdout).changed, true, "the draft still holds its change");
  });
});
