// The web client in Debian's Chromium against the real `velmor serve` on loopback: the token,
// verbs, budgets, a WebSocket stream, the theme's colours and the one-tab rule.
import assert from "node:assert/strict";
import { cpSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, hexColour, launchBrowser, near, pixelAt, root, startServer, temporaryFolder } from "./harness.mjs";

const SURFACE = { dark: "#16191f", light: "#f4f6f9" };
const PANEL = { dark: "#20252d", light: "#ffffff" };
const ACCENT = { dark: "#2f6fd6", light: "#1a63cc" };
const viewport = { width: 480, height: 270 };

describe("the web client in a browser", () => {
  let folder;
  let server;
  let browser;
  let context;
  let page;

  before(async () => {
    folder = temporaryFolder();
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    server = await startServer(folder.path);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport, deviceScaleFactor: 1, colorScheme: "dark" });
    page = await context.newPage();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  const ready = (p = page) => p.waitForSelector('[data-ready="yes"]', { timeout: 20_000 });

  test("the token is kept, taken out of the address, and a reload is served by the cookie", async () => {
    await page.goto(server.url);
    await ready();
    assert.equal(await page.title(), "Velmor editor");
    assert.equal(new URL(page.url()).searchParams.has("token"), false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem("velmor-token")), server.token);
    const reloaded = await page.reload();
    assert.equal(reloaded.status(), 200);
    await ready();
    assert.match(await page.textContent('[data-ready="yes"]'), /^The engine 0\.1\.0-beta\.2 is answering\.$/);
  });

  test("the theme's colours where the page puts them, against the references", async () => {
    for (const theme of ["dark", "light"]) {
      await page.evaluate((t) => localStorage.setItem("velmor-theme", t), theme);
      await page.reload();
      await ready();
      const shot = await checkedShot(page, folder.path, `editor-${theme}`, { reference: true });
      assert.ok(near(pixelAt(shot, 450, 110), hexColour(SURFACE[theme])), `surface of ${theme}`);
      // Above the bar's buttons, where only the bar itself is drawn.
      assert.ok(near(pixelAt(shot, 400, 3), hexColour(PANEL[theme])), `bar of ${theme}`);
      assert.ok(near(pixelAt(shot, 240, 45), hexColour(ACCENT[theme])), `bar's edge of ${theme}`);
    }
    await page.evaluate(() => localStorage.removeItem("velmor-theme"));
  });

  test("a verb is answered", async () => {
    const answer = await page.evaluate(() => window.velmorServer.runVerb(["describe", "blob_analysis", "--json"]));
    assert.equal(answer.exit, 0);
    assert.ok(Array.isArray(JSON.parse(answer.stdout).check));
    const json = await page.evaluate(() => window.velmorServer.runVerbJson(["describe", "blob_analysis"]));
    assert.ok(Array.isArray(json.check));
  });

  test("a shortened budget aborts the verb with the exact message", async () => {
    const outcome = await page.evaluate(async () => {
      const heard = [];
      window.velmorServer.timedOut.add((message) => heard.push(message));
      const started = performance.now();
      try {
        await window.velmorServer.runVerb(["run", "hello", "--follow", "100000000"], { budgetMs: 1000 });
        return { message: "answered" };
      } catch (error) {
        return { message: error.message, heard, took: performance.now() - started };
      }
    });
    const message =
      "`velmor run hello --follow 100000000` did not answer in 1 s, so the editor stopped waiting and stopped it. Try again; " +
      "if it happens every time, whatever it talks to -- the camera, the machine, the PLC -- is not answering.";
    assert.equal(outcome.message, message);
    assert.deepEqual(outcome.heard, [message]);
    assert.ok(outcome.took >= 990 && outcome.took < 5000, `took ${outcome.took} ms`);
    assert.equal(await page.locator('[role="alert"] span').textContent(), message);
  });

  test("a published run streams over the WebSocket", async () => {
    const sockets = [];
    page.on("websocket", (socket) => sockets.push(socket.url()));
    const events = await page.evaluate(async () => {
      const seen = [];
      await window.velmorServer.streamVerb(["run", "hello", "--publish", "--follow", "2"], (event) => seen.push(event));
      return seen;
    });
    assert.equal(sockets.length, 1);
    assert.match(sockets[0], /^ws:\/\/127\.0\.0\.1:\d+\/api\/ws\?token=/);
    assert.deepEqual(events.filter((e) => "verdict" in e).map((e) => e.verdict), ["pass", "pass"]);
    assert.deepEqual(events.at(-1), { event: "done", ok: true });
  });

  test("the other pages load", async () => {
    const other = await context.newPage();
    await other.goto(new URL("hmi.html", server.origin).href);
    await ready(other);
    assert.equal(await other.title(), "Velmor HMI");
    const docs = await other.goto(new URL("docs/", server.origin).href);
    assert.equal(docs.status(), 200);
    await other.waitForSelector(".docs h1");
    await other.close();
  });

  test("a second editor tab covers the first", async () => {
    const second = await context.newPage();
    await second.goto(server.url);
    await ready(second);
    const cover = page.locator("#velmor-other-tab");
    await cover.waitFor({ timeout: 10_000 });
    assert.equal(
      await cover.locator("p").textContent(),
      "Velmor is open in another tab. Only one tab can edit at a time.",
    );
    await checkedShot(page, folder.path, "covered-tab", { reference: true });
    await cover.getByRole("button", { name: "Use here" }).click();
    await second.locator("#velmor-other-tab").waitFor({ timeout: 10_000 });
    await ready();
    await countComesTo(page.locator("#velmor-other-tab"), 0, "the cover gone from the tab that took over");
    await second.close();
  });
});
