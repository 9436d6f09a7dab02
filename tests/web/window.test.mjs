// The web client as the desktop window's page, in Debian's Chromium against the real
// `velmor serve`: with a stand-in for the window's host object it shows its own window buttons,
// sends its top bar's colour on start and on a theme change, follows the window's maximised state
// and answers the close protocol; in a plain browser it shows and sends none of it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { countComesTo, launchBrowser, startServer, temporaryFolder, waitUntil } from "./harness.mjs";

// The host object the desktop window puts in the page: it records what the page posts, and
// `hostSays` plays the window posting to the page.
function standInHost() {
  const listeners = [];
  window.posted = [];
  window.chrome = window.chrome ?? {};
  window.chrome.webview = {
    postMessage: (message) => window.posted.push(message),
    addEventListener: (_type, listener) => listeners.push(listener),
    removeEventListener: (_type, listener) => listeners.splice(listeners.indexOf(listener) >>> 0, 1),
  };
  window.hostSays = (data) => [...listeners].forEach((listener) => listener({ data }));
}

const posted = (page) => page.evaluate(() => window.posted);
const colours = async (page) => (await posted(page)).filter((message) => message.window === "colour");

async function barColour(page) {
  return page.evaluate(() => {
    const [r, g, b] = getComputedStyle(document.querySelector(".shell-bar")).backgroundColor.match(/\d+/g).map(Number);
    return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
  });
}

describe("the web client in the desktop window", () => {
  let folder;
  let server;
  let browser;

  before(async () => {
    folder = temporaryFolder("velmor-window-");
    server = await startServer(folder.path);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("with the host it has window buttons, sends its colour, is dragged by its bar and answers the close protocol", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(standInHost);
    const page = await context.newPage();
    await page.goto(server.url);
    const bar = page.locator(".shell-bar");
    await bar.waitFor();

    // The colour of the bar goes to the host when the page starts, and again on a theme change.
    await waitUntil(async () => (await colours(page)).length === 1, "the colour is sent on start");
    assert.deepEqual((await colours(page))[0], { window: "colour", value: await barColour(page) });
    const themeSwitch = bar.getByRole("button", { name: /^(Dark|Light)$/ });
    for (let change = 1; change <= 2; change += 1) {
      await themeSwitch.click();
      await waitUntil(async () => (await colours(page)).length === change + 1, `the colour is sent after change ${change}`);
      const sent = (await colours(page)).at(-1);
      assert.deepEqual(sent, { window: "colour", value: await barColour(page) });
      assert.notEqual(sent.value, (await colours(page)).at(-2).value, "each theme has its own bar colour");
    }

    // Its own buttons, each posting its window message; maximise follows the window's state.
    for (const [name, window] of [
      ["Minimize", "minimize"],
      ["Maximize", "maximize"],
      ["Close", "close"],
    ]) {
      await bar.getByRole("button", { name, exact: true }).click();
      assert.deepEqual((await posted(page)).at(-1), { window });
    }
    // The bar moves the window when dragged, except over its buttons and fields.
    const region = (selector) =>
      page.evaluate((chosen) => getComputedStyle(document.querySelector(chosen)).getPropertyValue("app-region"), selector);
    assert.equal(await region(".shell-bar"), "drag");
    assert.equal(await region('.shell-bar button[aria-label="Close"], .shell-bar .window-buttons button'), "no-drag");
    assert.equal(await region(".shell-bar input"), "no-drag");
    await page.evaluate(() => window.hostSays({ window: "state", maximized: true }));
    await bar.getByRole("button", { name: "Restore", exact: true }).waitFor();
    await page.evaluate(() => window.hostSays({ window: "state", maximized: false }));
    await bar.getByRole("button", { name: "Maximize", exact: true }).waitFor();

    // Closing with nothing unsaved: "asking" at once, then the question; Cancel quits nothing,
    // a second close asks again, and the confirmation quits.
    await page.evaluate(() => window.hostSays({ window: "closing" }));
    await page.getByText("Close Velmor?").waitFor();
    assert.deepEqual((await posted(page)).at(-1), { window: "asking" });
    await page.getByText("Anything running here stops too.").waitFor();
    await page.getByRole("button", { name: "Cancel" }).click();
    await countComesTo(page.getByText("Close Velmor?"), 0, "the question gone once cancelled");
    assert.ok(!(await posted(page)).some((message) => message.window === "quit"));
    await page.evaluate(() => window.hostSays({ window: "closing" }));
    await page.getByRole("button", { name: "Close Velmor", exact: true }).click();
    const sent = await posted(page);
    assert.deepEqual(sent.slice(-2), [{ window: "asking" }, { window: "quit" }]);
    await context.close();
  });

  test("in a browser there are no window buttons", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(server.url);
    const bar = page.locator(".shell-bar");
    await bar.waitFor();
    await bar.getByRole("button", { name: /^(Dark|Light)$/ }).click();
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.querySelector(".shell-bar")).getPropertyValue("app-region")), "drag");
    for (const name of ["Minimize", "Maximize", "Restore", "Close"]) {
      assert.equal(await bar.getByRole("button", { name, exact: true }).count(), 0, name);
    }
    assert.equal(await page.evaluate(() => window.chrome?.webview), undefined);
    await context.close();
  });
});
