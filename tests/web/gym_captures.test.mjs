// The Gym page's captures of nodes' pictures in Debian's Chromium against the real `velmor serve`,
// at 1280×720 in both themes: two nodes handed one camera picture and cutting it with regions of
// two sizes each give a capture, named after the node and its run; the sentence saying why the
// smaller one is left out wraps inside the window; the counts say "1 capture"; and while the
// region's change is a draft, the health says it counts the saved project.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { clickAt, greyPng, launchBrowser, startServer, steadyShot, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

// The commands the test runs itself keep their per-user files in a folder of the test's own.
const home = temporaryFolder("velmor-gym-captures-home-");
process.env.VELMOR_HOME = home.path;
after(() => home.remove());

// A node of the line that cuts `side` × `side` pixels at the picture's top left corner.
const cutting = (id, side, next) =>
  `\n[[node]]\nid = "${id}"\ntype = "blob_analysis"\n${next ? `next = "${next}"\n` : ""}` +
  `params = { image = "cam.image", region = { kind = "rect", mode = "top_left_size", top_left = { x = 0.0, y = 0.0 }, size = { width = ${side}.0, height = ${side}.0 } } }\n`;

for (const theme of ["light", "dark"]) {
  describe(`a node's pictures on the Gym page, in the ${theme} theme`, () => {
    let folder;
    let server;
    let browser;
    let page;
    let shots;

    before(async () => {
      folder = temporaryFolder("velmor-gym-captures-");
      shots = join(folder.path, "shots");
      mkdirSync(shots);
      const velmor = (...argv) => execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8" });
      velmor("new", "line", "--at", folder.path);
      // The camera's picture, and after it `fit`, which cuts less than the project's region, and
      // `pattern`, which cuts exactly the project's region.
      writeFileSync(join(folder.path, "line", "frame.png"), greyPng(400, 320, (x, y) => (x * 3 + y * 7) % 256));
      const pipeline = join(folder.path, "line", "pipeline.toml");
      writeFileSync(
        pipeline,
        readFileSync(pipeline, "utf8").replace('type = "camera_source"\n', 'type = "camera_source"\nnext = "fit"\n') +
          cutting("fit", 220, "pattern") +
          cutting("pattern", 300),
      );
      velmor("gym", "new", pipeline, "parts", "--task", "classify", "--class", "good", "--class", "bad", "--region", "0,0,300,300");
      server = await startServer(folder.path);
      browser = await launchBrowser();
      page = await (await browser.newContext({ viewport: { width: 1280, height: 720 }, colorScheme: theme })).newPage();
      const address = new URL(server.url);
      address.searchParams.set("pipeline", join(folder.path, "line"));
      await page.goto(address.href);
      await clickAt(page, page.getByRole("button", { name: "Gym", exact: true }));
      await clickAt(page, page.locator("section.gym-projects tbody tr", { hasText: "parts" }));
    });

    after(async () => {
      await browser?.close();
      await server?.stop();
      folder?.remove();
    });

    // A real click on what the locator finds, brought into the window first as a person scrolls to it.
    async function press(locator) {
      await locator.first().scrollIntoViewIfNeeded({ timeout: 20_000 });
      await clickAt(page, locator);
    }
    const health = () => page.getByLabel("Health");
    const said = () => page.getByLabel("Add pictures").locator(".gym-add-said");

    // Adds the picture the node is handed, labelled good, and gives what the page said once it
    // begins with `first` (which is never what the add before it said).
    async function addFrom(node, first) {
      const adding = page.getByLabel("Add pictures");
      const chooser = adding.getByLabel("A node's picture, on a run of the inspection");
      await chooser.locator(`option[value="${node}"]`).waitFor({ state: "attached", timeout: 20_000 });
      await chooser.selectOption(node);
      await adding.getByLabel("Class of the added pictures").selectOption("good");
      await press(adding.getByRole("button", { name: "Add this node's picture" }));
      await said().getByText(first).waitFor({ timeout: 60_000 });
      return said().innerText();
    }

    test("the smaller node's capture is counted as one capture, and left out", async () => {
      const text = await addFrom("fit", /^Added 1 picture: 000001/);
      assert.match(text, /^Added 1 picture: 000001 \(fit-\d{8}-\d{6}\.png\)\.$/);
      await health().getByText("classify: 1 capture, 0 labelled, 0 unanswered, 1 left out", { exact: true }).waitFor({ timeout: 20_000 });
    });

    test("the node cutting the project's region gives the second capture of the same picture", async () => {
      const text = await addFrom("pattern", /^Added 1 picture: 000002/);
      assert.match(text, /^Added 1 picture: 000002 \(pattern-\d{8}-\d{6}\.png\)\.$/);
      await health().getByText("classify: 2 captures, 1 labelled, 0 unanswered, 1 left out", { exact: true }).waitFor({ timeout: 20_000 });
      const captures = join(folder.path, "line", "gym", "parts", "captures");
      assert.ok(readFileSync(join(captures, "000001.png")).equals(readFileSync(join(captures, "000002.png"))), "one camera picture");
      // The same node's picture again hands the network nothing new.
      const again = await addFrom("pattern", "Nothing new was added.");
      assert.match(again, /^Nothing new was added\.\n+Skipped pattern-\d{8}-\d{6}\.png: it is already capture 000002\.$/);
    });

    test("the sentence saying why a capture is left out wraps inside the window", async () => {
      const list = page.getByRole("list", { name: "Captures" });
      const item = list.getByRole("button", { name: /^000001 left out: its region is 220x220 and the project's is 300x300/ });
      await item.waitFor({ timeout: 20_000 });
      await press(item);
      const shown = page.locator(".gym-capture > p").first();
      await shown.getByText(/^000001: left out: its region is 220x220/).waitFor({ timeout: 20_000 });
      const window = page.viewportSize();
      for (const [what, box] of [
        ["the list's line", item],
        ["the shown capture's line", shown],
      ]) {
        await box.scrollIntoViewIfNeeded();
        const area = await box.boundingBox();
        assert.ok(area.x >= 0 && area.x + area.width <= window.width, `${what} lies from ${area.x} to ${area.x + area.width} px`);
        // All of the sentence is shown: nothing of it runs on past its own box.
        const { scroll, client } = await box.evaluate((element) => ({ scroll: element.scrollWidth, client: element.clientWidth }));
        assert.ok(scroll <= client + 1, `${what} is ${scroll} px wide in a box of ${client} px`);
        assert.ok(area.height > 30, `${what} wraps onto more than one line (${area.height} px high)`);
      }
      const frame = await page.getByRole("list", { name: "Captures" }).evaluate((element) => ({ scroll: element.scrollWidth, client: element.clientWidth }));
      assert.ok(frame.scroll <= frame.client + 1, `the list scrolls sideways: ${frame.scroll} px in ${frame.client} px`);
      writeFileSync(join(shots, `gym-captures-${theme}.png`), await steadyShot(page));
    });

    test("while the region's change is a draft, the health says it is the saved project's", async () => {
      const region = page.getByRole("form", { name: "Region" });
      for (const [label, value] of [["x", "0"], ["y", "0"], ["Width", "220"], ["Height", "220"]]) await region.getByLabel(label, { exact: true }).fill(value);
      await press(region.getByRole("button", { name: "Set region" }));
      await region.getByText(/the network now sees 220x220/).waitFor({ timeout: 20_000 });
      const note = health().getByRole("note");
      await note.getByText("These counts and states are the saved project's: the change to its region counts once it is saved.").waitFor({ timeout: 20_000 });
      assert.match(await health().innerText(), /classify: 2 captures, 1 labelled, 0 unanswered, 1 left out/);
      writeFileSync(join(shots, `gym-captures-draft-${theme}.png`), await steadyShot(page));
      // Saved, the health counts the new region, and says nothing more.
      await press(page.locator('button:text-is("Save"):not([disabled])'));
      await health().getByText("classify: 2 captures, 1 labelled, 0 unanswered, 1 left out", { exact: true }).waitFor({ timeout: 20_000 });
      await waitUntil(async () => (await note.count()) === 0, "the note on the saved project gone after Save");
      await page.getByRole("list", { name: "Captures" }).getByRole("button", { name: /^000002 left out: its region is 300x300 and the project's is 220x220/ }).waitFor({ timeout: 20_000 });
    });
  });
}
