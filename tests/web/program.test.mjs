// The program as built with its web client: the asset table serves the three pages and the
// hashed modules they load (the documentation viewer's page carries its own), and
// `velmor licenses` names the npm packages the client carries.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

describe("the program with its web client", () => {
  let folder;
  let server;

  before(async () => {
    folder = temporaryFolder();
    server = await startServer(folder.path);
  });
  after(async () => {
    await server?.stop();
    folder?.remove();
  });

  const get = (path, headers = { Authorization: `Bearer ${server.token}` }) =>
    fetch(new URL(path, server.origin), { headers });

  test("the pages and their hashed modules and styles, with their types and caching", async () => {
    const pages = [
      ["/", "Velmor editor"],
      ["/hmi.html", "Velmor HMI"],
    ];
    for (const [path, title] of pages) {
      const page = await get(path);
      assert.equal(page.status, 200, path);
      assert.equal(page.headers.get("content-type"), "text/html; charset=utf-8");
      assert.equal(page.headers.get("cache-control"), "private, no-cache");
      const html = await page.text();
      assert.ok(html.includes(`<title>${title}</title>`), path);
      const loaded = [...html.matchAll(/(?:src|href)="(?:\.\.\/|\.\/)?(assets\/[^"]+)"/g)].map((m) => m[1]);
      assert.ok(loaded.some((name) => name.endsWith(".js")), `${path} loads a module`);
      for (const name of loaded) {
        assert.match(name, /^assets\/[a-z]+-[A-Za-z0-9_-]{8}\.(js|css)$/);
        const asset = await get(`/${name}`);
        assert.equal(asset.status, 200, name);
        assert.equal(
          asset.headers.get("content-type"),
          name.endsWith(".js") ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8",
        );
        assert.equal(asset.headers.get("cache-control"), "private, max-age=31536000, immutable");
      }
    }
    // The documentation viewer carries its code and its styles in its page, and loads nothing else.
    const docs = await get("/docs/");
    assert.equal(docs.status, 200);
    assert.equal(docs.headers.get("cache-control"), "private, no-cache");
    const viewer = await docs.text();
    assert.ok(viewer.includes("<title>Velmor documentation</title>"));
    // Its code is the last thing in its body, a plain script the browser runs once it has read it.
    assert.match(viewer, /<script>[^]*"docs-page"[^]*<\/script>\s*<\/body>/);
    assert.match(viewer, /<style>[^<]*\.docs-page/);
    assert.doesNotMatch(viewer, /(?:src|href)="[^"]*assets\//);
    const icon = await get("/favicon.svg");
    assert.equal(icon.headers.get("content-type"), "image/svg+xml");
    // The older icon format, for browsers that ask for it: an ICO file (reserved 0, type 1).
    const ico = await get("/favicon.ico");
    assert.equal(ico.status, 200);
    assert.equal(ico.headers.get("content-type"), "application/octet-stream");
    const head = new Uint8Array(await ico.arrayBuffer()).slice(0, 4);
    assert.deepEqual([...head], [0, 0, 1, 0]);
  });

  test("the editor page needs the token", async () => {
    assert.equal((await get("/", {})).status, 401);
  });

  test("licenses names the npm packages the client carries, and no build tool", () => {
    const text = execFileSync(velmorProgram, ["licenses"], { encoding: "utf8" });
    assert.ok(text.includes("## The editor's web client"));
    assert.match(text, /^- react \d+\.\d+\.\d+: MIT$/m);
    assert.match(text, /^- elkjs \d+\.\d+\.\d+: EPL-2\.0 OR GPL-3\.0-or-later$/m);
    assert.match(text, /^- @xyflow\/react \d+\.\d+\.\d+: MIT$/m);
    for (const tool of ["vite", "typescript", "@types/react", "playwright-core"]) {
      assert.doesNotMatch(text, new RegExp(`^- ${tool.replace("/", "\\/")} `, "m"), tool);
    }
  });
});
