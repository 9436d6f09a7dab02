// The node panel in Debian's Chromium against the real `velmor serve`, on a temporary copy of an
// example inspection: rename, a number set back to its default (unset), and a refused expression
// that stays in the editor with "Expression invalid".
import assert from "node:assert/strict";
import { cpSync, readFileSync } from "node:fs";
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

  // The draft working copy the edits go to, as `draft` names it.
  async function draftText() {
    const answer = await page.evaluate((p) => window.velmorServer.runVerb(["source", p]), join(folder.path, "hello"));
    return answer.stdout;
  }

  async function select(id) {
    await page.getByText(id, { exact: true }).first().click();
    return page.waitForSelector(`aside.inspector[data-node="${id}"]`, { timeout: 20_000 });
  }

  test("renaming the node renames it in the file and selects it", async () => {
    await select("found");
    const name = page.locator("input.inspector-name");
    await name.fill("picture_found");
    await name.press("Enter");
    await page.waitForSelector('aside.inspector[data-node="picture_found"]', { timeout: 20_000 });
    assert.match(await draftText(), /id = "picture_found"/);
    assert.doesNotMatch(readFileSync(pipeline, "utf8"), /picture_found/, "edits go to the draft, not the file");
  });

  test("a number typed as its default is unset", async () => {
    await select("cam");
    await page.getByRole("button", { name: "Transport" }).click();
    const field = page.locator('[data-row="timeout_ms"] input');
    // The row is unavailable while the source is a file: switch it to the camera first.
    await page.evaluate((p) => window.velmorServer.runVerb(["set", p, "cam", "timeout_ms", "500"]), join(folder.path, "hello"));
    await page.evaluate((p) => window.velmorServer.runVerb(["set", p, "cam", "source", "camera"]), join(folder.path, "hello"));
    await page.reload();
    await select("cam");
    await page.getByRole("button", { name: "Transport" }).click();
    await field.fill("2000");
    await field.press("Enter");
    await page.waitForFunction(() => !document.querySelector('[data-row="timeout_ms"] input')?.disabled);
    assert.doesNotMatch(await draftText(), /timeout_ms/);
  });

  test("a refused expression stays in the editor with Expression invalid", async () => {
    await select("result");
    const area = page.locator('[data-row="expression"] textarea');
    await area.fill("cam.picture ==");
    await page.locator("input.inspector-name").click();
    await page.getByText(/^Expression invalid/).waitFor({ timeout: 20_000 });
    assert.equal(await area.inputValue(), "cam.picture ==");
    assert.match(await draftText(), /expression = "cam\.picture == 'part\.png'"/);
  });
});
