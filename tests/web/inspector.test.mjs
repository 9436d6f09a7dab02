// The node panel in Debian's Chromium against the real `velmor serve`, on a temporary copy of an
// example inspection: rename, a number set back to its default (unset), and a refused expression
// that stays in the editor with "Expression invalid".
import assert from "node:assert/strict";
import { copyFileSync, cpSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, root, startServer, temporaryFolder } from "./harness.mjs";

describe("the node panel in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let pipeline;

  before(async () => {
    folder = temporaryFolder("velmor-inspector-");
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    pipeline = join(folder.path, "hello", "pipeline.toml");
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "hello"));
    await page.goto(address.href);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  // The draft working copy the edits go to, beside the saved file.
  function draftText() {
    return readFileSync(join(folder.path, "hello", ".pipeline.draft.toml"), "utf8");
  }

  // Selects a box by its click, wherever the chart has scrolled it.
  async function select(id) {
    await page.locator(`.react-flow__node[data-id="${id}"]`).dispatchEvent("click");
    return page.waitForSelector(`aside.inspector[data-node="${id}"]`, { timeout: 20_000 });
  }

  // Waits until the draft's text passes the test, or fails naming what it last held.
  async function draftBecomes(wanted, what) {
    const until = Date.now() + 20_000;
    for (;;) {
      let text = "";
      try {
        text = draftText();
      } catch {}
      if (wanted(text)) return text;
      if (Date.now() > until) assert.fail(`the draft never ${what}:\n${text}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  test("renaming the node renames it in the file and selects it", async () => {
    await select("found");
    const name = page.locator("aside.inspector").getByRole("textbox", { name: "This node's name", exact: true });
    await name.fill("picture_found");
    await name.press("Enter");
    await page.waitForSelector('aside.inspector[data-node="picture_found"]', { timeout: 20_000 });
    assert.match(draftText(), /id = "picture_found"/);
    assert.match(draftText(), /next = "picture_found"/, "the arrow into it follows the new name");
    assert.doesNotMatch(readFileSync(pipeline, "utf8"), /picture_found/, "edits go to the draft, not the file");
  });

  test("the Results tab shows what the last run recorded, and the workings of an expression", async () => {
    await page.getByRole("button", { name: "Run inspection" }).click();
    await select("result");
    await page.locator("aside.inspector").getByRole("tab", { name: /^Results/ }).click();
    const tab = page.locator(".inspector-results");
    await tab.getByText("Node has run").waitFor({ timeout: 30_000 });
    await tab.getByText("cam.picture(part.png) == 'part.png' = true").waitFor({ timeout: 20_000 });
    assert.match(await tab.innerText(), /verdict status: pass/);
    await select("cam");
    await tab.getByText(/image 64x64 Rgb8/).waitFor({ timeout: 20_000 });
    assert.match(await tab.innerText(), /picture string: part\.png/);
    await page.locator("aside.inspector").getByRole("tab", { name: "Settings" }).click();
  });

  test("a note kept on the Comments tab is written above the node, and shown back", async () => {
    await select("cam");
    const panel = page.locator("aside.inspector");
    await panel.getByRole("tab", { name: "Comments" }).click();
    await panel.getByText("There is no note on this node in the file.", { exact: false }).waitFor();
    await panel.getByRole("button", { name: "Add a note" }).click();
    await panel.locator(".inspector-comments textarea").fill("Takes the **only** picture.");
    await panel.locator(".inspector-comments textarea").press("Control+Enter");
    await draftBecomes((text) => /# Takes the \*\*only\*\* picture\.\n\[\[node\]\]\nid = "cam"/.test(text), "took the note above cam");
    await panel.locator(".inspector-comments strong", { hasText: "only" }).waitFor({ timeout: 20_000 });
    await panel.getByRole("tab", { name: "Settings" }).click();
  });

  test("Browse… walks the inspection's folders and writes the chosen one, relative to it", async () => {
    mkdirSync(join(folder.path, "hello", "rejects"));
    copyFileSync(join(folder.path, "hello", "part.png"), join(folder.path, "hello", "rejects", "bad.png"));
    await select("cam");
    const row = page.locator('[data-row="directory"]');
    await row.getByRole("button", { name: "Browse…" }).click();
    await row.getByRole("button", { name: "rejects/" }).click();
    await row.getByText("rejects", { exact: true }).waitFor();
    await row.getByRole("button", { name: "Use this folder" }).click();
    await draftBecomes((text) => /directory = "rejects"/.test(text), 'took directory = "rejects"');
    // The picture list follows the folder: its one picture, and stepping through them.
    await page.locator('[data-row="frame"]').getByText("bad.png").waitFor({ timeout: 20_000 });
  });

  test("a number typed as its default is unset", async () => {
    await select("cam");
    // The transport settings are unavailable while the pictures come from files.
    await page.locator('[data-row="source"] select').selectOption("camera");
    await draftBecomes((text) => /source = "camera"/.test(text), 'took source = "camera"');
    await page.getByRole("tab", { name: "Transport" }).click();
    const field = page.locator('[data-row="timeout_ms"] input');
    await page.waitForFunction(() => document.querySelector('[data-row="timeout_ms"] input')?.disabled === false);
    await field.fill("500");
    await field.press("Enter");
    await draftBecomes((text) => /timeout_ms = 500/.test(text), "took timeout_ms = 500");
    // The panel has the written value back once the row is no longer at its default.
    await page.waitForSelector('[data-row="timeout_ms"]:not(.inspector-row-default) input:not([disabled])');
    // Letters never reach a number field: the key alone, then leaving it empty, is refused.
    await field.fill("");
    await field.press("x");
    await field.press("Enter");
    await page.getByText("That is not a number, so timeout_ms stays 500. Type digits, like 8 or 0.5.").waitFor();
    assert.equal(await field.inputValue(), "500");
    assert.match(draftText(), /timeout_ms = 500/);
    await field.fill("2000");
    await field.press("Enter");
    await draftBecomes((text) => !/timeout_ms/.test(text), "lost timeout_ms");
  });

  // The engine writes an expression it cannot parse, and says the pipeline will not run.
  test("a refused expression stays in the editor with Expression invalid", async () => {
    await select("result");
    const area = page.locator('[data-row="expression"] textarea');
    await area.fill("cam.picture ==");
    await page.locator("aside.inspector").getByRole("textbox", { name: "This node's name", exact: true }).click();
    const invalid = page.getByText(/^Expression invalid/);
    await invalid.waitFor({ timeout: 20_000 });
    assert.match(await invalid.innerText(), /the expression ended where a value was expected/);
    assert.equal(await area.inputValue(), "cam.picture ==");
    await draftBecomes((text) => /expression = "cam\.picture =="/.test(text), "took the typed expression");
    // Check asks without writing, and answers for the text in the editor (the camera, switched
    // from files above, has no picture name to read).
    await area.fill("is_present(cam.image)");
    await page.getByRole("button", { name: "Check" }).click();
    await page.getByText(/^Expression valid/).waitFor({ timeout: 20_000 });
    assert.match(draftText(), /expression = "cam\.picture =="/);
  });
});
