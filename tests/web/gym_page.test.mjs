// The Gym page in Debian's Chromium against the real `velmor serve`: a project made by the test
// on a temporary inspection is listed, choosing it shows its health and its captures, a
// capture labelled on the page is labelled in the project, the line's kept pictures are counted
// against the project's, a cnn node says where its model came from, a region is set, and the
// project is renamed and removed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, root, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

describe("the Gym page in a browser", () => {
  let folder;
  let server;
  let browser;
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
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "line"));
    await page.goto(address.href);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("lists the project and shows its health and captures", async () => {
    await page.getByRole("button", { name: "Gym", exact: true }).click();
    const row = page.locator("section.gym-projects tbody tr", { hasText: "parts" });
    await row.waitFor({ timeout: 20_000 });
    assert.match(await row.innerText(), /parts\s+classify\s+1\s+0/);
    await row.click();
    const health = page.getByLabel("Health");
    await health.waitFor({ timeout: 20_000 });
    const text = await health.innerText();
    assert.match(text, /classify: 1 captures, 0 labelled, 1 unanswered/);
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
    assert.match(await page.getByRole("button", { name: /000001/ }).innerText(), /good/);
    const shown = execFileSync(velmorProgram, ["gym", "show", join(folder.path, "line", "gym", "parts"), "000001", "--json"], {
      encoding: "utf8",
    });
    assert.deepEqual(JSON.parse(shown).answer, ["good"]);
  });

  test("a region typed on the page goes to the project's draft; a bad number never runs", async () => {
    const region = page.getByRole("form", { name: "Region" });
    for (const [label, value] of [["x", "8"], ["y", "8"], ["Width", "32"], ["Height", "0"], ["Shrink", "2"]]) {
      await region.getByLabel(label, { exact: true }).fill(value);
    }
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/height must be at least 1/).waitFor({ timeout: 20_000 });
    await region.getByLabel("Height", { exact: true }).fill("32");
    await region.getByRole("button", { name: "Set region" }).click();
    await region.getByText(/the network now sees 16x16/).waitFor({ timeout: 20_000 });
  });

  test("a project renamed stays chosen under its new name, and a removed one leaves the list", async () => {
    page.once("dialog", (dialog) => void dialog.accept("widgets"));
    await page.getByRole("button", { name: "Rename…" }).click();
    await page.getByRole("heading", { name: /^widgets/ }).waitFor({ timeout: 20_000 });
    assert.ok(existsSync(join(folder.path, "line", "gym", "widgets")));
    await page.getByRole("button", { name: "Remove…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remove", exact: true }).click();
    await page.getByText("This inspection has no Gym project yet.").waitFor({ timeout: 20_000 });
    assert.equal(existsSync(join(folder.path, "line", "gym", "widgets")), false);
  });
});
