// The editor's shell and Design page in Debian's Chromium against the real `velmor serve`: the
// chart of an example, a dragged box written to layout.toml, an edit reloading the chart, and the
// closing dialog through a stand-in host object.
import assert from "node:assert/strict";
import { cpSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, root, startServer, temporaryFolder } from "./harness.mjs";

describe("the Design page in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let pipeline;

  before(async () => {
    folder = temporaryFolder();
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    pipeline = join(folder.path, "hello");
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
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("the example is laid out with nothing written, and a drag writes layout.toml", async () => {
    assert.throws(() => readFileSync(join(pipeline, "layout.toml")));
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
    assert.equal(await page.getByText("Save changes before closing?").count(), 0);
    assert.equal(await page.locator(".shell-dirty").count(), 1);
    assert.ok(!(await page.evaluate(() => window.posted.some((m) => m.window === "quit"))));
  });

  test("Save writes the draft and greys the button", async () => {
    await page.keyboard.press("Control+s");
    await page.waitForFunction(() => document.querySelector(".shell-dirty") === null, null, { timeout: 20_000 });
    assert.match(readFileSync(join(pipeline, "layout.toml"), "utf8"), /^\[position\]$/m);
    assert.equal(await page.getByRole("button", { name: "Save" }).isDisabled(), true);
  });

  test("a run tints the boxes that ran and shows the verdict", async () => {
    await page.getByRole("button", { name: "Run inspection" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".box-ok").length === 3, null, { timeout: 60_000 });
    assert.equal(await page.locator(".verdict-pass").count(), 1);
    assert.match(await page.locator(".box-ok .chart-mark").first().getAttribute("title"), /^Ran, and its answer can be believed$/);
  });
});
