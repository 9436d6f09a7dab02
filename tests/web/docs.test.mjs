// The documentation the program carries: the build's checks over what it built, the pages served
// like every other asset, and the viewer in Debian's Chromium.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkDocs, DOCS_SIZE_LIMIT, docsShare, llmsText } from "../../docs/tools/docs-lib.mjs";
import {
  checkedShot,
  countComesTo,
  hexColour,
  launchBrowser,
  near,
  pixelAt,
  startServer,
  temporaryFolder,
  velmorProgram,
} from "./harness.mjs";

const dist = process.env.VELMOR_WEB_DIST;

describe("the documentation inside the program", () => {
  let folder;
  let server;
  let browser;

  before(async () => {
    folder = temporaryFolder();
    server = await startServer(folder.path);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  const get = (path, headers) => fetch(new URL(path, server.origin), { headers });

  test("every page, link and node type of this build", { skip: !dist }, () => {
    const types = execFileSync(velmorProgram, ["types"], { encoding: "utf8" })
      .split("\n")
      .filter((line) => line !== "")
      .map((line) => line.split("\t")[0]);
    assert.ok(types.length > 40);
    assert.deepEqual(checkDocs(join(dist, "docs"), types), []);
    const share = docsShare(dist);
    assert.ok(share > 0 && share <= DOCS_SIZE_LIMIT, `the documentation takes ${share} bytes`);
  });

  test("served with the token or the cookie alone, never cached unchecked", async () => {
    // The server on a port other than the default names its cookie by its port.
    const cookie = { Cookie: `velmor_token_${new URL(server.origin).port}=${server.token}` };
    const wanted = [
      ["/docs", "text/html; charset=utf-8"],
      ["/docs/", "text/html; charset=utf-8"],
      ["/docs/pages.json", "application/json"],
      ["/docs/md/nodes/tolerance.md", "text/markdown; charset=utf-8"],
      ["/docs/md/llms.txt", "text/plain; charset=utf-8"],
    ];
    for (const [path, type] of wanted) {
      assert.equal((await get(path, {})).status, 401, path);
      const answer = await get(path, cookie);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.headers.get("content-type"), type, path);
      assert.equal(answer.headers.get("cache-control"), "private, no-cache", path);
    }
    const index = await (await get("/docs/pages.json", cookie)).json();
    assert.equal(await (await get("/docs/md/llms.txt", cookie)).text(), llmsText(index));
    const page = await (await get("/docs/md/nodes/tolerance.md", cookie)).text();
    assert.ok(page.startsWith("# Tolerance (`tolerance`)\n"));
  });

  test("the viewer: search, open a result, follow a link, switch the theme", async () => {
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 900, height: 600 }, colorScheme: "dark" });
    const page = await context.newPage();
    await page.goto(new URL(`/docs/?token=${server.token}`, server.origin).href);
    await page.waitForSelector(".docs-page h1");
    assert.equal(await page.textContent(".docs-page h1"), "What Velmor is");

    await page.fill(".docs-search", "dmc");
    const first = page.locator(".docs-hits li a").first();
    await first.waitFor();
    const titles = await page.locator(".docs-hits li a").allTextContents();
    assert.ok(titles.includes("Code reader"), titles.join(", "));
    await page.locator(".docs-hits li a", { hasText: "Code reader" }).click();
    await page.waitForFunction(() => document.querySelector(".docs-page h1")?.textContent === "Code reader (code_reader)");
    assert.equal(new URL(page.url()).hash, "#nodes/code_reader");
    await countComesTo(page.locator(".docs-page table"), (count) => count >= 2, "the node page's tables");

    await page.locator(".docs-page a", { hasText: "Units" }).first().click();
    await page.waitForFunction(() => document.querySelector(".docs-page h1")?.textContent === "Units");

    const dark = await checkedShot(page, folder.path, "docs-dark");
    await page.click(".docs-theme");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    assert.equal(await page.evaluate(() => localStorage.getItem("velmor-theme")), "light");
    const light = await checkedShot(page, folder.path, "docs-light");
    // The page's surface follows the theme, in the viewer's corner that holds no text.
    assert.ok(near(pixelAt(dark, 895, 595), hexColour("#16191f")), "dark surface");
    assert.ok(near(pixelAt(light, 895, 595), hexColour("#f4f6f9")), "light surface");
    await context.close();
  });

  test("the first page is drawn from its first whole lines, and whole once the rest has come", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    // The page's text comes in two pieces, the first ending inside the "## Settings" line; the
    // second is held until the test sends it.
    await context.addInitScript(() => {
      const fetchNow = window.fetch.bind(window);
      window.fetch = async (input, init) => {
        const answer = await fetchNow(input, init);
        if (!String(input).endsWith("/md/nodes/tolerance.md")) return answer;
        const text = await answer.text();
        const cut = text.indexOf("## Settings") + 5;
        const bytes = (part) => new TextEncoder().encode(part);
        const body = new ReadableStream({
          start(controller) {
            controller.enqueue(bytes(text.slice(0, cut)));
            window.velmorSendRest = () => {
              controller.enqueue(bytes(text.slice(cut)));
              controller.close();
            };
          },
        });
        return new Response(body, { status: answer.status, headers: answer.headers });
      };
    });
    const page = await context.newPage();
    await page.goto(new URL(`/docs/?token=${server.token}#nodes/tolerance`, server.origin).href);
    await page.waitForSelector(".docs-page h1");
    const headings = () => page.locator(".docs-page h2").allTextContents();
    assert.deepEqual(await headings(), ["Inputs"]);
    // The index waits for the whole page.
    assert.equal(await page.locator(".docs-listing a").count(), 0);
    await page.evaluate(() => window.velmorSendRest());
    await page.waitForFunction(() => [...document.querySelectorAll(".docs-page h2")].some((h) => h.textContent === "Outputs"));
    assert.deepEqual((await headings()).slice(0, 3), ["Inputs", "Settings", "Outputs"]);
    await page.locator(".docs-listing a", { hasText: "Tolerance" }).waitFor();
    await context.close();
  });

  test("a first page that is not there is said so, and the index still comes", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(new URL(`/docs/?token=${server.token}#nodes/no_such_node`, server.origin).href);
    await page.locator(".docs-page .docs-failure", { hasText: "There is no page nodes/no_such_node." }).waitFor();
    await page.locator(".docs-listing a", { hasText: "Tolerance" }).click();
    await page.waitForFunction(() => document.querySelector(".docs-page h1")?.textContent === "Tolerance (tolerance)");
    await context.close();
  });

  test("a wrapped line that begins with a number stays in its sentence", async () => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    const page = await context.newPage();
    await page.goto(new URL(`/docs/?token=${server.token}#editor/overview`, server.origin).href);
    await page.waitForFunction(() => document.querySelector(".docs-page h1") && document.querySelector(".docs-page p"));
    const said = await page.locator(".docs-page p", { hasText: "Without the token" }).innerText();
    assert.match(said, /the server answers 401\. --port, --bind and --dir choose/);
    const items = await page.locator(".docs-page li").allInnerTexts();
    assert.ok(!items.some((item) => item.startsWith("--port")), items.join(" | "));
    await context.close();
  });
});
