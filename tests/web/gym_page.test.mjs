// The Gym page in Debian's Chromium against the real `velmor serve`: a project made by the test
// on a temporary inspection is listed, choosing it shows its health and its captures, a
// capture labelled on the page is labelled in the project, the line's kept pictures are counted
// against the project's, a cnn node says where its model came from, a region is set, and the
// project is renamed and removed; pictures from this computer and the line's kept ones are
// added, a region and a detect project's box are dragged on the picture, a packed project is
// unpacked and a pattern model is cut; a node's picture is added from a chooser that offers only
// the nodes handed one, with a word for a size that would be left out, and the health follows a
// region set and saved.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { countComesTo, launchBrowser, root, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

// The commands the test runs itself keep their per-user files in a folder of the test's own.
const home = temporaryFolder("velmor-gym-home-");
process.env.VELMOR_HOME = home.path;
after(() => home.remove());

// The editor served from `folder` with its inspection `line` open, in a fresh browser. The
// server keeps what the page uploads in a temporary folder it never removes: the test's own.
async function openEditor(folder) {
  const temporary = join(folder.path, "tmp");
  mkdirSync(temporary);
  const outside = process.env.TMPDIR;
  process.env.TMPDIR = temporary;
  const starting = startServer(folder.path);
  if (outside === undefined) delete process.env.TMPDIR;
  else process.env.TMPDIR = outside;
  const server = await starting;
  const browser = await launchBrowser();
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  const address = new URL(server.url);
  address.searchParams.set("pipeline", join(folder.path, "line"));
  await page.goto(address.href);
  return { server, browser, page };
}

async function closeEditor(opened, folder) {
  await opened?.browser.close();
  await opened?.server.stop();
  folder?.remove();
}

describe("the Gym page in a browser", () => {
  let folder;
  let opened;
  let page;

  before(async () => {
    folder = temporaryFolder("velmor-gym-page-");
    const velmor = (...argv) => execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8" });
    velmor("new", "line", "--at", folder.path);
    const pipeline = join(folder.path, "line", "pipeline.toml");
    velmor("gym", "new", pipeline, "parts", "--task", "classify", "--class", "good", "--class", "bad", "--region", "8,8,48,48");
    velmor("gym", "add", join(folder.path, "line", "gym", "parts"), join(root, "examples", "hello", "part.png"));
    // A cnn node whose model was not made here.
    appendFileSync(pipeline, '\n[[node]]\nid = "judge"\ntype = "cnn"\nparams = { model = { file = "m.onnx" } }\n');
    // The line keeps pictures in kept/: the project's own picture under another name, and one it
    // has not taken in.
    appendFileSync(pipeline, '\n[[node]]\nid = "keep"\ntype = "dataset_writer"\nparams = { dataset = "kept" }\n');
    const kept = join(folder.path, "line", "kept");
    mkdirSync(kept);
    copyFileSync(join(root, "examples", "hello", "part.png"), join(kept, "a.png"));
    copyFileSync(join(root, "examples", "hello", "part.png"), join(kept, "b.png"));
    appendFileSync(join(kept, "b.png"), Buffer.from([0]));
    writeFileSync(join(kept, "a.toml"), "");
    // A detect project, and a packed copy of a project to unpack from this computer.
    velmor("gym", "new", pipeline, "bolts", "--task", "detect", "--class", "bolt", "--class", "nut", "--region", "0,0,64,64");
    velmor("gym", "add", join(folder.path, "line", "gym", "bolts"), join(root, "examples", "hello", "part.png"));
    velmor("gym", "pack", join(folder.path, "line", "gym", "bolts"), "-o", join(folder.path, "bolts.gym.velmor"));
    velmor("gym", "new", pipeline, "marks", "--task", "segment", "--class", "scratch", "--region", "0,0,64,64");
    velmor("gym", "add", join(folder.path, "line", "gym", "marks"), join(root, "examples", "hello", "part.png"));
    opened = await openEditor(folder);
    page = opened.page;
  });

  after(() => closeEditor(opened, folder));

  test("lists the project and shows its health and captures", async () => {
    await page.getByRole("button", { name: "Gym", exact: true }).click();
    const row = page.locator("section.gym-projects tbody tr", { hasText: "parts" });
    await row.waitFor({ timeout: 20_000 });
    await waitUntil(async () => /parts\s+classify\s+1\s+0/.test(await row.innerText()), async () => `the project's row counted: ${await row.innerText()}`);
    await row.click();
    const health = page.getByLabel("Health");
    await health.getByText(/classify: 1 capture,/).waitFor({ timeout: 20_000 });
    const text = await health.innerText();
    assert.match(text, /classify: 1 capture, 0 labelled, 1 unanswered/);
    assert.match(text, /good: 0/);
    await page.getByRole("button", { name: /000001/ }).click();
    await page.getByAltText("Capture 000001").waitFor({ timeout: 20_000 });
    await page.getByAltText("What the network sees").waitFor({ timeout: 20_000 });
    assert.match(await page.locator("figcaption").innerText(), /48×48/);
  });

  test("each cnn node says where its model came from", async () => {
    const models = page.getByLabel("Models in use");
    await models.getByText(/judge:/).waitFor({ timeout: 20_000 });
    assert.match(await models.innerText(), /judge: m\.onnx was not made by a Gym project of this inspection/);
  });

  test("the line's kept pictures are listed with those the project has not taken in", async () => {
    const sources = page.getByLabel("Sources");
    await sources.getByText(/keep \(kept\)/).waitFor({ timeout: 20_000 });
    assert.match(await sources.innerText(), /keep \(kept\): 2 pictures, 1 new/);
  });

  test("a capture labelled on the page is labelled in the project", async () => {
    await page.getByLabel("Label").getByRole("button", { name: "good" }).click();
    await page.getByLabel("Health").getByText(/1 labelled/).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: /000001.*good/ }).waitFor({ timeout: 20_000 });
    const shown = execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "parts"), "000001", "--json"], {
      encoding: "utf8",
    });
    assert.deepEqual(JSON.parse(shown).answer, ["good"]);
  });

  test("a region typed on the page goes to the project's working copy; a bad number never runs", async () => {
    const region = page.getByRole("form", { name: "Region" });
    // The fields start from the region gym.toml holds.
    await page.waitForFunction(() => document.querySelector('form[aria-label="Region"] input')?.value === "8", null, { timeout: 20_000 });
    for (const [label, value] of [["x", "8"], ["y", "8"], ["Width", "32"], ["Height", "0"], ["Shrink", "2"]]) {
      await region.getByLabel(label, { exact: true }).fill(value);
    }
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/height must be at least 1/).waitFor({ timeout: 20_000 });
    await region.getByLabel("Height", { exact: true }).fill("32");
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/the network now sees 16x16/).waitFor({ timeout: 20_000 });
  });

  // Where a pixel of the shown capture lies on the page, through the window of the picture the
  // view shows.
  async function pagePointOf(alt) {
    const surface = page.getByRole("img", { name: `Drawing on ${alt}` });
    await surface.scrollIntoViewIfNeeded();
    const [vx, vy, vw, vh] = (await surface.getAttribute("viewBox")).split(" ").map(Number);
    const box = await surface.boundingBox();
    return (x, y) => [box.x + ((x - vx) / vw) * box.width, box.y + ((y - vy) / vh) * box.height];
  }

  async function clickOnPicture(alt, [x, y]) {
    await page.mouse.click(...(await pagePointOf(alt))(x, y));
  }

  async function dragOnPicture(alt, [x0, y0], [x1, y1]) {
    const at = await pagePointOf(alt);
    await page.mouse.move(...at(x0, y0));
    await page.mouse.down();
    await page.mouse.move(...at((x0 + x1) / 2, (y0 + y1) / 2), { steps: 4 });
    await page.mouse.move(...at(x1, y1), { steps: 4 });
    await page.mouse.up();
  }

  test("pictures from this computer and the line's new kept ones are added, with what gym add said", async () => {
    const adding = page.getByLabel("Add pictures");
    const picture = join(folder.path, "mine.png");
    copyFileSync(join(root, "examples", "hello", "part.png"), picture);
    appendFileSync(picture, Buffer.from([0, 0]));
    await adding.getByLabel("Pictures from this computer").setInputFiles(picture);
    await adding.getByLabel("Class of the added pictures").selectOption("bad");
    await adding.getByRole("button", { name: "Add the picture" }).click();
    await adding.getByText("Added 1 picture: 000002 (mine.png).").waitFor({ timeout: 20_000 });
    // The page names the picture by its own name, and so does its capture: the server's
    // temporary copy is gone once it was added.
    assert.doesNotMatch(await adding.innerText(), /velmor-upload|\/tmp\//);
    const sidecar = readFileSync(join(folder.path, "line", "gym", "parts", "captures", "000002.toml"), "utf8");
    assert.match(sidecar, /^source = "mine\.png"$/m);
    assert.deepEqual(readdirSync(join(folder.path, "tmp")).filter((name) => name.startsWith("velmor-upload-")), []);
    await adding.getByLabel("Class of the added pictures").selectOption("");
    await adding.getByRole("button", { name: "Add the new ones" }).click();
    await adding.getByText("Skipped a.png: it is already capture 000001.").waitFor({ timeout: 20_000 });
    assert.match(await adding.locator(".gym-add-said").innerText(), /^Added 1 picture: 000003 \(b\.png\)\.\n+Skipped a\.png/);
    await page.getByLabel("Health").getByText(/3 captures/).waitFor({ timeout: 20_000 });
    // The kept pictures are counted again after the add, apart from the health: wait for the count.
    const sources = page.getByLabel("Sources");
    await waitUntil(async () => /keep \(kept\): 2 pictures, 0 new/.test(await sources.innerText()), "the kept pictures counted again");
    const shown = (capture) =>
      JSON.parse(execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "parts"), capture, "--json"], { encoding: "utf8" }));
    assert.deepEqual(shown("000002").answer, ["bad"]);
    assert.equal(shown("000003").state, "unanswered");
  });

  test("a box dragged on the picture fills in the region, which the page reads again at once", async () => {
    await page.getByRole("button", { name: /000001/ }).click();
    await dragOnPicture("Capture 000001", [4.5, 4.5], [43.5, 43.5]);
    // The numbers are filled in once the page has drawn the dragged box.
    const region = page.getByRole("form", { name: "Region" });
    const width = await region.getByLabel("Width", { exact: true }).elementHandle();
    await page.waitForFunction((field) => field.value !== "32", width, { timeout: 20_000 });
    const values = [];
    for (const label of ["x", "y", "Width", "Height"]) values.push(await region.getByLabel(label, { exact: true }).inputValue());
    assert.deepEqual(values, ["4", "4", "40", "40"]);
    const project = join(folder.path, "line", "gym", "parts");
    const saved = readFileSync(join(project, "gym.toml"), "utf8");
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/the network now sees 20x20/).waitFor({ timeout: 20_000 });
    // The region goes to the working copy: Save lights up, and the saved file is as it was.
    assert.match(readFileSync(join(project, ".gym.draft.toml"), "utf8"), /size = \{ width = 40\.0, height = 40\.0 \}/);
    assert.equal(readFileSync(join(project, "gym.toml"), "utf8"), saved);
    await page.waitForSelector('button:text-is("Save"):not([disabled])', { timeout: 20_000 });
    // Training waits for the change to be saved or discarded.
    const train = (() => {
      try {
        execFileSync(velmorProgram, ["gym", "train", project], { encoding: "utf8", stdio: "pipe" });
        return "";
      } catch (failure) {
        return String(failure.stderr);
      }
    })();
    assert.match(train, /unsaved|save|discard/i);
    // Discard takes it back, and the fields show the saved region again (the one the project
    // was made with: the region typed above went to the working copy too).
    await page.getByRole("button", { name: "File", exact: true }).click();
    await page.getByRole("menu", { name: "File" }).getByRole("menuitem", { name: "Discard changes…", exact: true }).click();
    await page.getByRole("dialog", { name: "Discard changes?" }).getByRole("button", { name: "Discard changes" }).click();
    await page.waitForFunction((field) => field.value === "48", width, { timeout: 20_000 });
    assert.equal(existsSync(join(project, ".gym.draft.toml")), false);
    assert.equal(readFileSync(join(project, "gym.toml"), "utf8"), saved);
    await page.waitForSelector('button:text-is("Save")[disabled]', { timeout: 20_000 });
  });

  test("a detect project's box drawn on the picture is its label", async () => {
    await page.locator("section.gym-projects tbody tr", { hasText: "bolts" }).click();
    await page.getByRole("button", { name: /000001/ }).click();
    await page.getByRole("img", { name: "Drawing on Capture 000001" }).waitFor({ timeout: 20_000 });
    const label = page.getByLabel("Label");
    await label.getByLabel("Class to draw").selectOption("nut");
    await dragOnPicture("Capture 000001", [10.5, 20.5], [19.5, 27.5]);
    assert.match(await label.getByLabel("Drawn").innerText(), /nut \(rect\)/);
    await label.getByRole("button", { name: "Save the label" }).click();
    await page.getByRole("button", { name: /000001 nut/ }).waitFor({ timeout: 20_000 });
    const shown = JSON.parse(
      execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "bolts"), "000001", "--json"], { encoding: "utf8" }),
    );
    assert.deepEqual(shown.label, { done: true, object: [{ center: { x: 15, y: 24 }, class: "nut", kind: "rect", size: { height: 8, width: 10 } }] });
  });

  test("a segment project's shape is painted corner by corner (a drag paints nothing), or brushed", async () => {
    await page.locator("section.gym-projects tbody tr", { hasText: "marks" }).click();
    await page.getByRole("button", { name: /000001/ }).click();
    await page.getByRole("img", { name: "Drawing on Capture 000001" }).waitFor({ timeout: 20_000 });
    const label = page.getByLabel("Label");
    await dragOnPicture("Capture 000001", [2, 2], [30, 30]);
    for (const corner of [[10.5, 10.5], [30.5, 10.5], [20.5, 30.5]]) await clickOnPicture("Capture 000001", corner);
    await label.getByRole("button", { name: "Close the shape" }).click();
    assert.match(await label.getByLabel("Drawn").innerText(), /^scratch \(polygon\)/);
    await label.getByLabel("Finished").uncheck();
    await label.getByRole("button", { name: "Save the label" }).click();
    await page.getByRole("button", { name: /000001 started, not done/ }).waitFor({ timeout: 20_000 });
    const shown = JSON.parse(
      execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "marks"), "000001", "--json"], { encoding: "utf8" }),
    );
    assert.equal(shown.label.done, false);
    assert.equal(shown.label.paint.length, 1);
    const points = shown.label.paint[0].points;
    assert.equal(points.length, 3);
    for (const [at, [x, y]] of [[10.5, 10.5], [30.5, 10.5], [20.5, 30.5]].entries()) {
      assert.ok(Math.abs(points[at][0] - x) <= 0.2 && Math.abs(points[at][1] - y) <= 0.2, JSON.stringify(points));
    }

    await page.getByLabel("brushes").check();
    await page.getByLabel("Brush width").fill("4");
    await dragOnPicture("Capture 000001", [40, 40], [52, 40]);
    assert.match(await label.getByLabel("Drawn").innerText(), /scratch \(brushed\)/);
    await label.getByLabel("Finished").check();
    await label.getByRole("button", { name: "Save the label" }).click();
    await page.getByRole("button", { name: /000001 scratch/ }).waitFor({ timeout: 20_000 });
    const brushed = JSON.parse(
      execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "marks"), "000001", "--json"], { encoding: "utf8" }),
    ).label.paint[1].shape;
    assert.ok(brushed.length >= 12, JSON.stringify(brushed));
    for (const dab of brushed) {
      assert.equal(dab.kind, "ring_sector");
      assert.deepEqual(dab.size, [4, 4]);
      assert.ok(dab.center[0] >= 39.8 && dab.center[0] <= 52.2 && Math.abs(dab.center[1] - 40) <= 0.2, JSON.stringify(dab));
    }
  });

  test("a project made on the page with its region counts labelled pictures at once, with no save", async () => {
    const form = page.locator("form.gym-new");
    await form.getByLabel("New project's name").fill("seats");
    await form.getByLabel("Classes").fill("good, bad");
    await form.getByLabel("New project's region").fill("8,8,0,48");
    await form.getByRole("button", { name: "New project" }).click();
    await form.getByText(/width must be at least 1/).waitFor({ timeout: 20_000 });
    await form.getByLabel("New project's region").fill("8,8,48,48");
    await form.getByRole("button", { name: "New project" }).click();
    const row = page.locator("section.gym-projects tbody tr", { hasText: "seats" });
    await row.waitFor({ timeout: 20_000 });
    assert.match(readFileSync(join(folder.path, "line", "gym", "seats", "gym.toml"), "utf8"), /size = \{ width = 48\.0, height = 48\.0 \}/);
    await row.click();
    const adding = page.getByLabel("Add pictures");
    await adding.getByLabel("Pictures from this computer").setInputFiles([
      join(root, "examples", "hello", "part.png"),
      join(folder.path, "mine.png"),
    ]);
    await adding.getByLabel("Class of the added pictures").selectOption("good");
    await adding.getByRole("button", { name: "Add 2 pictures" }).click();
    await adding.getByText("Added 2 pictures: 000001 (part.png), 000002 (mine.png).").waitFor({ timeout: 20_000 });
    const health = page.getByLabel("Health");
    await health.getByText(/2 labelled/).waitFor({ timeout: 20_000 });
    const text = await health.innerText();
    assert.match(text, /good: 2/);
    assert.doesNotMatch(text, /no region/);
    assert.deepEqual(readdirSync(join(folder.path, "tmp")).filter((name) => name.startsWith("velmor-upload-")), []);
  });

  test("a packed project from this computer is unpacked under the name typed", async () => {
    const unpacking = page.getByRole("form", { name: "Unpack a project" });
    await unpacking.getByLabel("Packed project").setInputFiles(join(folder.path, "bolts.gym.velmor"));
    await unpacking.getByLabel("Unpack as").fill("bolts2");
    await unpacking.getByRole("button", { name: "Unpack" }).click();
    await unpacking.getByText("Unpacked gym/bolts2 (3 files).").waitFor({ timeout: 20_000 });
    await page.getByRole("heading", { name: /^bolts2/ }).waitFor({ timeout: 20_000 });
    assert.ok(existsSync(join(folder.path, "line", "gym", "bolts2", "gym.toml")));
  });

  test("a project renamed stays chosen under its new name, and a removed one leaves the list", async () => {
    page.once("dialog", (dialog) => void dialog.accept("widgets"));
    await page.getByRole("button", { name: "Rename…" }).click();
    await page.getByRole("heading", { name: /^widgets/ }).waitFor({ timeout: 20_000 });
    assert.ok(existsSync(join(folder.path, "line", "gym", "widgets")));
    await page.getByRole("button", { name: "Remove…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remove", exact: true }).click();
    await page.locator("section.gym-projects tbody tr", { hasText: "widgets" }).waitFor({ state: "detached", timeout: 20_000 });
    await countComesTo(page.getByRole("heading", { name: /^widgets/ }), 0, "the removed project's heading gone");
    assert.equal(existsSync(join(folder.path, "line", "gym", "widgets")), false);
  });

  test("the projects are reached with Tab and picked with Enter and the arrow keys", async () => {
    const rows = page.locator("section.gym-projects tbody tr");
    const names = (await rows.allInnerTexts()).map((text) => text.split(/\s/)[0]);
    assert.ok(names.length >= 2, `two projects listed: ${names}`);
    const pick = (at) => rows.nth(at).getByRole("button", { name: names[at], exact: true });
    // Tab from the button before the list lands on the first project's row.
    await page.getByRole("button", { name: "Gym", exact: true }).focus();
    for (let presses = 0; presses < 40; ++presses) {
      await page.keyboard.press("Tab");
      if (await pick(0).evaluate((button) => button === document.activeElement)) break;
    }
    assert.equal(await pick(0).evaluate((button) => button === document.activeElement), true);
    await page.keyboard.press("Enter");
    await page.getByRole("region", { name: `Project ${names[0]}` }).waitFor({ timeout: 20_000 });
    assert.equal(await pick(0).getAttribute("aria-pressed"), "true");
    await page.keyboard.press("ArrowDown");
    await page.getByRole("region", { name: `Project ${names[1]}` }).waitFor({ timeout: 20_000 });
    assert.equal(await pick(1).getAttribute("aria-pressed"), "true");
    assert.equal(await pick(0).getAttribute("aria-pressed"), "false");
    assert.equal(await pick(1).evaluate((button) => button === document.activeElement), true);
    await page.keyboard.press("ArrowUp");
    await page.getByRole("region", { name: `Project ${names[0]}` }).waitFor({ timeout: 20_000 });
  });
});

// A pattern model needs an inspection that loads, which the cnn node above (with no model) keeps
// from loading: this one has only its camera, reading a picture from its folder.
describe("a pattern model cut on the Gym page", () => {
  let folder;
  let opened;
  let page;

  before(async () => {
    folder = temporaryFolder("velmor-gym-cut-");
    execFileSync(velmorProgram, ["new", "line", "--at", folder.path], { cwd: folder.path });
    copyFileSync(join(root, "examples", "hello", "part.png"), join(folder.path, "line", "frame.png"));
    // A node after the camera, handed its picture: the one a Gym project takes in.
    const lineFile = join(folder.path, "line", "pipeline.toml");
    writeFileSync(
      lineFile,
      readFileSync(lineFile, "utf8").replace('type = "camera_source"\n', 'type = "camera_source"\nnext = "look"\n') +
        '\n[[node]]\nid = "look"\ntype = "blob_analysis"\nnext = "boxed"\nparams = { image = "cam.image" }\n' +
        // A node that cuts 30×30 pixels of the picture, a size its capture records.
        '\n[[node]]\nid = "boxed"\ntype = "blob_analysis"\nparams = { image = "cam.image", region = { kind = "rect", mode = "top_left_size", top_left = { x = 0.0, y = 0.0 }, size = { width = 30.0, height = 30.0 } } }\n',
    );
    execFileSync(velmorProgram, ["gym", "new", join(folder.path, "line", "pipeline.toml"), "shots", "--task", "classify", "--class", "good"], {
      cwd: folder.path,
    });
    const sized = ["gym", "new", join(folder.path, "line", "pipeline.toml"), "sized", "--task", "classify", "--class", "good", "--class", "bad"];
    execFileSync(velmorProgram, [...sized, "--region", "0,0,40,40"], { cwd: folder.path });
    opened = await openEditor(folder);
    page = opened.page;
  });

  after(() => closeEditor(opened, folder));

  test("a pattern model is cut out of a node's picture", async () => {
    await page.getByRole("button", { name: "Gym", exact: true }).click();
    const cutting = page.getByRole("form", { name: "Pattern model" });
    for (const [label, value] of [["From node.port", "cam.image"], ["Left", "15"], ["Top", "16"], ["Box width", "10"], ["Box height", "8"], ["Model file", "models/m.png"]]) {
      await cutting.getByLabel(label, { exact: true }).fill(value);
    }
    await cutting.getByRole("button", { name: "Cut the model" }).click();
    await cutting.getByText("Wrote models/m.png (10×8 px) from cam.image; the whole box is matched.").waitFor({ timeout: 30_000 });
    assert.ok(existsSync(join(folder.path, "line", "models", "m.png")));
    await cutting.getByLabel("Angle", { exact: true }).fill("20");
    await cutting.getByRole("button", { name: "Cut the model" }).click();
    await cutting.getByRole("alert").getByText(/needs a mask/).waitFor({ timeout: 30_000 });
    await cutting.getByLabel("Mask file (for a turned box)", { exact: true }).fill("models/m-mask.png");
    await cutting.getByRole("button", { name: "Cut the model" }).click();
    await cutting.getByText(/and its mask models\/m-mask\.png: \d+ of \d+ px matched\./).waitFor({ timeout: 30_000 });
  });

  test("a node's picture on a run of the inspection is added to the project", async () => {
    const row = page.locator("section.gym-projects tbody tr", { hasText: "shots" });
    await row.waitFor({ timeout: 20_000 });
    await row.click();
    const adding = page.getByLabel("Add pictures");
    const captures = join(folder.path, "line", "gym", "shots", "captures");
    const before = readdirSync(captures).filter((name) => name.endsWith(".toml")).length;
    await adding.getByLabel("A node's picture, on a run of the inspection").selectOption("look");
    await adding.getByRole("button", { name: "Add this node's picture" }).click();
    await adding.locator(".gym-add-said").waitFor({ timeout: 60_000 });
    const sidecars = readdirSync(captures).filter((name) => name.endsWith(".toml")).sort();
    assert.equal(sidecars.length, before + 1, await adding.innerText());
    assert.match(readFileSync(join(captures, sidecars.at(-1)), "utf8"), /^source = ".*\(look\)"$/m);
  });

  test("the node chooser offers the nodes handed a picture, warns of a size that is left out, and the health follows a region saved", async () => {
    const row = page.locator("section.gym-projects tbody tr", { hasText: "sized" });
    await row.click();
    const adding = page.getByLabel("Add pictures");
    const chooser = adding.getByLabel("A node's picture, on a run of the inspection");
    await chooser.locator('option[value="look"]').waitFor({ state: "attached", timeout: 20_000 });
    const offered = await chooser.locator("option").evaluateAll((options) => options.map((option) => option.value).filter(Boolean));
    assert.deepEqual(offered, ["look", "boxed"], "the nodes offered");
    const refused = adding.getByText("Not offered: `cam` is handed no picture on a run, so there is none to add.");
    await refused.waitFor({ timeout: 20_000 });
    // The node whose region is not the project's size: a word before anything is added.
    await chooser.selectOption("boxed");
    const warning = adding.getByRole("note");
    await warning.getByText(/`boxed` cuts 30×30 pixels of its picture and this project's region is 40×40: its capture would be left out/).waitFor({ timeout: 20_000 });
    // Each of them stands on a line of its own: nothing else of the form beside it.
    const beside = await adding.evaluate((form) => {
      const lines = [...form.querySelectorAll(".gym-add-refused, .gym-add-warning")];
      return lines.flatMap((line) => {
        const area = line.getBoundingClientRect();
        return [...form.children]
          .filter((other) => other !== line && !lines.includes(other))
          .filter((other) => {
            const next = other.getBoundingClientRect();
            return next.height > 0 && next.top < area.bottom - 1 && next.bottom > area.top + 1;
          })
          .map((other) => `${line.className} beside ${other.tagName}.${other.className}`);
      });
    });
    assert.deepEqual(beside, []);
    await adding.getByLabel("Class of the added pictures").selectOption("good");
    await adding.getByRole("button", { name: "Add this node's picture" }).click();
    await adding.locator(".gym-add-said").getByText(/^Added 1 picture/).waitFor({ timeout: 60_000 });
    const health = page.getByLabel("Health");
    await health.getByText("classify: 1 capture, 0 labelled, 0 unanswered").waitFor({ timeout: 20_000 });
    // The project's region made the node's size, in the working copy, then saved.
    const region = page.getByRole("form", { name: "Region" });
    for (const [label, value] of [["x", "0"], ["y", "0"], ["Width", "30"], ["Height", "30"]]) await region.getByLabel(label, { exact: true }).fill(value);
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/the network now sees 30x30/).waitFor({ timeout: 20_000 });
    await page.locator('button:text-is("Save"):not([disabled])').click();
    await page.waitForSelector('button:text-is("Save")[disabled]', { timeout: 20_000 });
    await health.getByText("classify: 1 capture, 1 labelled, 0 unanswered").waitFor({ timeout: 20_000 });
    await countComesTo(warning, 0, "the size warning gone: the node's size is the project's now");
  });
});
