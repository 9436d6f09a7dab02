// How the editor server lets people in and keeps going: a browser without the token is told how
// to open the editor, two editors on one computer keep a cookie each, a folder that does not exist
// is refused, and a server whose program file was replaced on disk still runs its commands.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { copyFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { launchBrowser, programUnderWine, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

describe("the editor server's door", () => {
  let folder;
  let browser;
  before(async () => {
    folder = temporaryFolder();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    folder?.remove();
  });

  test("a browser without the token gets a page saying how to open the editor; other clients get JSON", async () => {
    const server = await startServer(folder.path);
    try {
      const context = await browser.newContext();
      const page = await context.newPage();
      for (const path of ["/", "/hmi.html"]) {
        const answer = await page.goto(new URL(path, server.origin).href);
        assert.equal(answer.status(), 401, path);
        assert.match(answer.headers()["content-type"], /^text\/html/);
        assert.match(await page.locator("body").innerText(), /open the\s+address velmor serve printed, with its token/);
      }
      await context.close();
      const plain = await fetch(new URL("/", server.origin));
      assert.equal(plain.status, 401);
      assert.equal((await plain.json()).error, "no token");
    } finally {
      await server.stop();
    }
  });

  test("two editors on one computer keep a cookie each: reloading the first still opens it", async () => {
    const first = await startServer(folder.path);
    const second = await startServer(folder.path);
    try {
      const context = await browser.newContext();
      const one = await context.newPage();
      await one.goto(first.url);
      await one.waitForSelector(".shell-status");
      const two = await context.newPage();
      await two.goto(second.url);
      await two.waitForSelector(".shell-status");
      const names = (await context.cookies()).map((cookie) => cookie.name).sort();
      assert.deepEqual(names, [`velmor_token_${new URL(first.origin).port}`, `velmor_token_${new URL(second.origin).port}`].sort());
      // The first page's address no longer carries the token: the reload rides on its cookie.
      await one.goto(first.origin + "/");
      assert.equal(await one.title(), "Velmor editor");
      await one.waitForSelector(".shell-status");
      await context.close();
    } finally {
      await first.stop();
      await second.stop();
    }
  });

  test("a folder that does not exist is refused", () => {
    const run = spawnSync(velmorProgram, ["serve", "--port", "0", "--dir", join(folder.path, "not-here")], { encoding: "utf8", timeout: 20_000 });
    assert.notEqual(run.status, 0);
    assert.match(run.stderr, /not-here is not a folder that exists/);
  });

  test("a server whose program file was replaced keeps running its commands", { skip: programUnderWine && "Windows keeps a running program's file" }, async () => {
    const place = temporaryFolder("velmor-program-");
    const copy = join(place.path, "velmor");
    copyFileSync(velmorProgram, copy);
    execFileSync("chmod", ["+x", copy]);
    const server = await startServer(folder.path, [], { program: copy });
    try {
      // Rebuilt in place: the old file goes and another one takes its name.
      rmSync(copy);
      writeFileSync(copy, "#!/bin/sh\nexit 3\n", { mode: 0o755 });
      const answer = await fetch(new URL("/api/verb", server.origin), {
        method: "POST",
        headers: { Authorization: `Bearer ${server.token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ argv: ["version"], budget_ms: 20_000 }),
      });
      assert.equal(answer.status, 200);
      const verb = await answer.json();
      assert.equal(verb.exit, 0, verb.stderr);
      assert.match(verb.stdout, /\d+\.\d+/);
    } finally {
      await server.stop();
      place.remove();
    }
  });
});
