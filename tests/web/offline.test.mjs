// Server and browser inside a network namespace with loopback alone (CTest starts this file under
// `unshare -rn`): the editor page loads whole, every request staying on the machine. The server
// listens on every address there, so it counts as reachable from the network and refuses a verb
// that reaches other machines: over the WebSocket the refusal reads as status 403.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { checkedShot, launchBrowser, startServer, temporaryFolder } from "./harness.mjs";

describe("the web client with loopback alone", () => {
  let folder;
  let server;
  let browser;
  let page;
  const requests = [];
  const failed = [];

  before(async () => {
    execFileSync("ip", ["link", "set", "lo", "up"]);
    folder = temporaryFolder();
    server = await startServer(folder.path, ["--bind", "0.0.0.0", "--allow-remote"]);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 480, height: 270 }, colorScheme: "dark" });
    page = await context.newPage();
    page.on("request", (request) => requests.push(request.url()));
    page.on("requestfailed", (request) => failed.push(request.url()));
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("the editor page loads whole", async () => {
    const answer = await page.goto(server.url, { waitUntil: "networkidle" });
    assert.equal(answer.status(), 200);
    await page.waitForSelector('[data-ready="yes"]', { timeout: 20_000 });
    assert.deepEqual(failed, []);
    const origin = new URL(server.url).origin;
    assert.deepEqual(requests.filter((url) => !url.startsWith(origin)), []);
    assert.ok(requests.some((url) => /\/assets\/editor-[^/]+\.js$/.test(url)));
    await checkedShot(page, folder.path, "offline-editor");
  });

  test("a refusal over the WebSocket reads as status 403", async () => {
    const sockets = [];
    page.on("websocket", (socket) => sockets.push(socket.url()));
    const outcome = await page.evaluate(async () => {
      try {
        await window.velmorServer.streamBody({ argv: ["target", "install", "line1"] }, "`velmor target install line1`", () => {}, true);
        return { message: "streamed" };
      } catch (error) {
        return { message: error.message, status: error.status };
      }
    });
    assert.equal(sockets.length, 1);
    assert.equal(outcome.status, 403);
    assert.equal(
      outcome.message,
      "installing the agent on another computer is not available on a server reachable from the network " +
        "It signs in to that computer with a password typed here. Open the editor on the machine itself, or run " +
        "`velmor target install` in a terminal there.",
    );
  });
});
