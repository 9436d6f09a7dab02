// The editor opened over a line's network (100 Mbit/s, 20 ms round trips) in Chromium: its
// modules come compressed and over a few kept connections, an inspection whose boxes all have
// places opens without the layout engine or the other pages' modules, one without places is laid
// out by the engine in its worker (and placed the same without it when opened again), the
// JavaScript of either load stays within 700 KiB, and a second load takes its modules from the
// browser's cache. (How fast each load is, bench/web/load-speed.mjs measures.)
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { exampleFolders } from "./fast_load_folders.mjs";
import { launchBrowser, startServer, temporaryFolder } from "./harness.mjs";
import { load, throttledPage } from "./throttled_load.mjs";

const SCRIPT_LIMIT = 700 * 1024;

describe("the editor over a line's network", () => {
  let folder;
  let server;
  let browser;

  before(async () => {
    folder = temporaryFolder();
    exampleFolders(folder.path);
    server = await startServer(folder.path);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  const address = (pipeline) => {
    const url = new URL(server.url);
    url.searchParams.set("pipeline", pipeline);
    return url.href;
  };

  test("an arranged inspection opens compressed, on kept connections, without the layout engine or another page's module", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await throttledPage(context);
    const cold = await load(page, address("arranged"));
    const scripts = cold.requests.filter((r) => r.path.endsWith(".js"));
    assert.ok(scripts.length >= 3, `only ${scripts.map((r) => r.path)} loaded`);
    for (const script of scripts) assert.ok(["br", "gzip"].includes(script.encoding), `${script.path}: ${script.encoding}`);
    assert.ok(!cold.requests.some((r) => r.path.includes("layout_worker")), "the layout engine was fetched");
    // The other pages' modules come when their page is first shown.
    const otherPages = /\/assets\/(Camera|Target|Comms|NodeBuilder|HmiDesign|Gym)Page-/;
    assert.deepEqual(scripts.filter((r) => otherPages.test(r.path)).map((r) => r.path), []);
    const targetModule = page.page.waitForResponse((answer) => /\/assets\/TargetPage-/.test(new URL(answer.url()).pathname));
    await page.page.getByRole("button", { name: "Target", exact: true }).click();
    await targetModule;
    await page.page.locator("li.target-row").first().waitFor();
    assert.ok(cold.scriptBytes <= SCRIPT_LIMIT, `${cold.scriptBytes} bytes of JavaScript`);
    const fetched = cold.requests.filter((r) => !r.fromCache).length;
    assert.ok(cold.connections < fetched / 2, `${fetched} requests on ${cold.connections} connections`);

    // Again in the same browser: the modules come from its cache, the page is asked for again.
    const warm = await load(page, address("arranged"));
    const again = warm.requests.filter((r) => r.path.endsWith(".js"));
    assert.ok(again.length > 0 && again.every((r) => r.fromCache), JSON.stringify(again));
    assert.ok(warm.requests.some((r) => r.path === "/" && !r.fromCache), "the page was not asked for again");
    await context.close();
  });

  test("an inspection without places is laid out by the engine in its worker", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await throttledPage(context);
    const cold = await load(page, address("hello"));
    const engine = cold.requests.filter((r) => r.path.includes("layout_worker"));
    assert.equal(engine.length, 1, JSON.stringify(cold.requests.map((r) => r.path)));
    assert.ok(cold.scriptBytes <= SCRIPT_LIMIT, `${cold.scriptBytes} bytes of JavaScript`);
    // Every box laid out: none left on top of another.
    await page.page.waitForFunction(() => performance.getEntriesByName("velmor-chart-drawn").length > 0);
    const tops = await page.page.$$eval(".react-flow__node", (boxes) => boxes.map((box) => box.getBoundingClientRect().top));
    assert.equal(tops.length, 4);
    assert.equal(new Set(tops.map(Math.round)).size, 4, `boxes at ${tops}`);

    // Opened again, the same chart is placed as before without the engine.
    const warm = await load(page, address("hello"));
    assert.ok(!warm.requests.some((r) => r.path.includes("layout_worker")), "the layout engine was fetched again");
    await page.page.waitForFunction(() => performance.getEntriesByName("velmor-chart-drawn").length > 0);
    const again = await page.page.$$eval(".react-flow__node", (boxes) => boxes.map((box) => box.getBoundingClientRect().top));
    assert.deepEqual(again, tops);
    await context.close();
  });
});
