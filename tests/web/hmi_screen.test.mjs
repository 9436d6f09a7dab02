// The operator screen in Debian's Chromium against the real `velmor serve`: a screen fed by a
// real `velmor run --follow --publish`, the logo as an image source only, a refused change shown
// under its element, a step sent from "+", the line page of an inspection without a screen, the
// HMI page's editing of a screen, and the line's page served by a real agent on loopback.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, greyPng, launchBrowser, localPath, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";
import { writeHmiInspection } from "./hmi_fixture.mjs";

const SVG_LOGO =
  '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40" viewBox="0 0 120 40">' +
  '<rect width="120" height="40" fill="#3060c0"/><script>window.logoRan = true</script></svg>\n';

describe("the operator screen in a browser", () => {
  let folder;
  let server;
  let browser;
  let context;
  let line;
  let state;
  const velmor = (...argv) => execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8" });

  before(async () => {
    folder = temporaryFolder("velmor-hmi-screen-");
    line = writeHmiInspection(join(folder.path, "line"));
    velmor("hmi", "new", line, "main", "--title", "Line 3");
    velmor("hmi", "add", line, "main", "light", "verdict_light", "--bind", "result.verdict", "--at", "0,0,8,5");
    velmor("hmi", "add", line, "main", "avg", "value", "--bind", "meas.average", "--at", "8,0,8,2");
    velmor("hmi", "add", line, "main", "low", "number", "--bind", "meas.select.low", "--at", "8,2,8,3");
    velmor("hmi", "add", line, "main", "gone", "value", "--bind", "nowhere.value", "--at", "16,0,8,2");
    velmor("hmi", "add", line, "main", "pic", "image", "--bind", "cam.image", "--at", "0,5,8,7");
    velmor("hmi", "add", line, "main", "mark", "logo", "--at", "16,2,8,3");
    state = localPath(velmor("hmi", "state", line).trim());
    writeHmiInspection(join(folder.path, "bare"));
    server = await startServer(folder.path);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1024, height: 600 } });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  const linePage = async (query) => {
    const page = await context.newPage();
    const address = new URL("hmi.html", server.origin);
    for (const [key, value] of Object.entries({ ...query, token: server.token })) address.searchParams.set(key, value);
    await page.goto(address.href);
    return page;
  };

  const element = (page, id) => page.locator(`[data-element="${id}"]`);

  test("a screen fed by a running inspection draws each part", async () => {
    const run = spawn(velmorProgram, ["run", line, "--follow", "--publish", "--state", state], {
      cwd: folder.path,
      stdio: "ignore",
    });
    const ended = new Promise((resolve) => run.on("exit", resolve));
    try {
      const page = await linePage({ pipeline: line, view: "main" });
      const screen = page.locator("section.hmi-screen");
      await page.waitForFunction(() => Number(document.querySelector(".hmi-screen")?.dataset.seq) > 1, null, {
        timeout: 30_000,
      });
      assert.equal(await screen.getAttribute("data-look"), "live");
      assert.match(await page.locator(".hmi-badge").innerText(), /^LIVE · part \d+$/);
      assert.equal(await page.locator("h2").innerText(), "Line 3");
      assert.equal(await element(page, "light").locator(".hmi-light-word").innerText(), "PASS");
      assert.equal(await element(page, "avg").locator(".hmi-reading").innerText(), "80.00 gl");
      assert.match(await element(page, "gone").innerText(), /—\s+the inspection did not reach nowhere on this part/);
      const picture = element(page, "pic").locator("img");
      await page.waitForFunction((img) => img.naturalWidth > 0, await picture.elementHandle());
      assert.deepEqual(await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [64, 64]);
      // The region the intensity check measured is drawn over the picture.
      await countComesTo(element(page, "pic").locator("polygon"), 1, "the measured region drawn over the picture");
      await page.close();
    } finally {
      run.kill("SIGTERM");
      await ended;
    }
  });

  test("a live screen looks as it should", async () => {
    velmor("run", line, "--json", "--publish", "--state", state);
    const page = await linePage({ pipeline: line, view: "main" });
    await page.locator('.hmi-screen[data-look="live"]').waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => [...document.querySelectorAll(".hmi-picture img")].every((img) => img.complete));
    await checkedShot(page, folder.path, "hmi-live-screen", { reference: true });
    await page.close();
  });

  test("a refused change shows what the command said and keeps the value; + steps by a hundredth of the grant", async () => {
    velmor("run", line, "--json", "--publish", "--state", state);
    const page = await linePage({ pipeline: line, view: "main" });
    await page.locator('.hmi-screen[data-look="live"]').waitFor({ timeout: 20_000 });
    const number = element(page, "low");
    const field = number.getByRole("textbox");
    assert.equal(await field.inputValue(), "4");
    await field.fill("50");
    await field.press("Enter");
    const refusal = number.locator(".hmi-refusal");
    await refusal.waitFor({ timeout: 20_000 });
    assert.match(await refusal.innerText(), /50 is above the 10 this pipeline granted/);
    assert.equal(await field.inputValue(), "4");
    await number.getByRole("button", { name: "+" }).click();
    await page.waitForFunction(() => document.querySelector('[data-element="low"] input')?.value === "4.1", null, {
      timeout: 20_000,
    });
    await countComesTo(number.locator(".hmi-refusal"), 0, "the refusal gone once a change is taken");
    assert.match(readFileSync(state, "utf8"), /4\.1/);
    await page.close();
  });

  test("the logo is only an image source, from `hmi logo` and from `hmi show`, PNG and SVG alike", async () => {
    const editor = await context.newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", line);
    const logos = [
      ["logo.png", greyPng(37, 23, 200), [37, 23], "data:image/png;base64,"],
      ["logo.svg", Buffer.from(SVG_LOGO), [120, 40], "data:image/svg+xml;base64,"],
    ];
    for (const [name, bytes, size, start] of logos) {
      writeFileSync(join(folder.path, name), bytes);
      velmor("hmi", "logo", "set", join(folder.path, name), line);
      await editor.goto(address.href);
      await editor.getByRole("button", { name: "HMI", exact: true }).click();
      const shown = [editor.getByLabel("Logo").locator("img"), editor.locator('[data-element="mark"] img')];
      for (const img of shown) {
        await img.waitFor({ timeout: 20_000 });
        await editor.waitForFunction((image) => image.complete && image.naturalWidth > 0, await img.elementHandle());
        assert.deepEqual(await img.evaluate((image) => [image.naturalWidth, image.naturalHeight]), size, name);
        assert.ok((await img.getAttribute("src")).startsWith(start), name);
      }
    }
    assert.equal(await editor.evaluate(() => window.logoRan), undefined);
    assert.equal(await editor.locator(".hmi-screen svg rect").count(), 0);
    await editor.close();
  });

  test("the line page of an inspection without a screen says so and nothing else", async () => {
    const page = await linePage({ pipeline: join(folder.path, "bare") });
    await page.locator('[data-ready="yes"]').waitFor({ timeout: 20_000 });
    assert.equal(await page.locator("body").innerText(), `${join(folder.path, "bare")} has no screen for the line yet.`);
    await page.close();
  });

  test("the line page refuses a screen name that is a path, before asking", async () => {
    const page = await linePage({ pipeline: line, view: "../main" });
    const asked = [];
    page.on("request", (request) => asked.push(request.url()));
    await page.locator('[data-ready="yes"]').waitFor({ timeout: 20_000 });
    assert.match(await page.locator("body").innerText(), /cannot name a screen/);
    assert.equal(asked.filter((url) => url.includes("/api/")).length, 0);
    await page.close();
  });

  test("the HMI page makes a screen, adds, changes and removes an element, and runs the inspection once", async () => {
    const editor = await context.newPage();
    await editor.setViewportSize({ width: 1600, height: 1000 });
    const address = new URL(server.url);
    address.searchParams.set("pipeline", line);
    await editor.goto(address.href);
    await editor.getByRole("button", { name: "HMI", exact: true }).click();
    await editor.getByRole("button", { name: /Line 3/ }).waitFor({ timeout: 20_000 });
    const made = editor.getByRole("form", { name: "New screen" });
    await made.getByLabel("Name").fill("second");
    await made.getByLabel("Title").fill("Second screen");
    await made.getByRole("button", { name: "New screen" }).click();
    const preview = editor.locator(".hmi-editor-preview");
    await preview.getByRole("heading", { name: "Second screen" }).waitFor({ timeout: 20_000 });

    const adding = editor.getByRole("form", { name: "Add an element" });
    await adding.getByLabel("Kind").selectOption("value");
    await adding.getByLabel("Shows").locator('option[value="meas.average"]').waitFor({ state: "attached", timeout: 20_000 });
    await adding.getByLabel("Shows").selectOption("meas.average");
    await adding.getByRole("button", { name: "Add" }).click();
    const chosen = editor.getByLabel("Element value");
    await chosen.waitFor({ timeout: 20_000 });
    const label = chosen.getByLabel("label", { exact: true });
    await label.fill("Average");
    await label.press("Enter");
    await preview.locator('[data-element="value"] .hmi-label', { hasText: "Average" }).waitFor({ timeout: 20_000 });
    const place = chosen.getByLabel("Place (col,row,w,h)");
    await place.fill("30,0,6,2");
    await place.press("Enter");
    // A place off the grid is refused, in the command's words, and the element stays where it was.
    const refusal = editor.locator(".hmi-editor-message");
    await refusal.waitFor({ timeout: 20_000 });
    assert.equal(await refusal.innerText(), "Col 30, row 0, 6 x 2 is off the 24 x 12 grid. A place is whole cells, at least 1 x 1, inside the screen");

    await preview.getByRole("button", { name: "Run once" }).click();
    await preview.locator('.hmi-screen[data-look="live"]').waitFor({ timeout: 30_000 });
    assert.equal(await preview.locator('[data-element="value"] .hmi-reading').innerText(), "80.00 gl");

    await chosen.getByRole("button", { name: "Remove value" }).click();
    await preview.locator('[data-element="value"]').waitFor({ state: "detached", timeout: 20_000 });
    await editor.close();
  });
});

describe("the line's screen served by the agent", () => {
  let folder;
  let agent;
  let browser;
  let target;
  let address;

  before(async () => {
    folder = temporaryFolder("velmor-hmi-agent-");
    const env = { ...process.env, VELMOR_HOME: join(folder.path, "home") };
    const velmor = (...argv) => execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8", env });
    const line = writeHmiInspection(join(folder.path, "line"));
    velmor("hmi", "new", line, "main", "--title", "On the line");
    velmor("hmi", "add", line, "main", "light", "verdict_light", "--bind", "result.verdict");
    velmor("hmi", "add", line, "main", "low", "number", "--bind", "meas.select.low");
    target = join(folder.path, "target");
    velmor("push", line, target);
    velmor("activate", target);
    // The line folder is named relative to where the agent starts: its screen verbs still find it.
    agent = spawn(velmorProgram, ["agent", "--bind", "127.0.0.1", "--port", "0", "--line", "target"], {
      cwd: folder.path,
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const port = await new Promise((resolve, reject) => {
      let printed = "";
      const timer = setTimeout(() => reject(new Error(`the agent printed no address: ${printed}`)), 20_000);
      agent.stdout.on("data", (bytes) => {
        printed += bytes;
        const match = /on 127\.0\.0\.1:(\d+)/.exec(printed);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      agent.on("exit", (code) => reject(new Error(`the agent ended (${code})`)));
    });
    // The address as `agent hmi-url` prints it, with this machine put in.
    address = velmor("agent", "hmi-url").trim().replace("<this machine>:7374", `127.0.0.1:${port}`);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    if (agent && agent.exitCode === null && agent.signalCode === null) {
      const ended = new Promise((resolve) => agent.on("exit", resolve));
      agent.kill("SIGTERM");
      await ended;
    }
    folder?.remove();
  });

  test("shows the live inspection's first screen with the token of its address, and changes go to the line's state", async () => {
    const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1024, height: 600 } });
    const page = await context.newPage();
    await page.goto(address);
    await page.locator('.hmi-screen[data-look="live"]').waitFor({ timeout: 30_000 });
    assert.equal(await page.locator("h2").innerText(), "On the line");
    assert.equal(await page.locator('[data-element="light"] .hmi-light-word').innerText(), "PASS");
    await page.locator('[data-element="low"]').getByRole("button", { name: "+" }).click();
    await page.waitForFunction(() => document.querySelector('[data-element="low"] input')?.value === "4.1", null, {
      timeout: 20_000,
    });
    await countComesTo(page.locator(".hmi-refusal"), 0, "no refusal of the change");
    assert.match(readFileSync(join(target, "state.toml"), "utf8"), /4\.1/);
    await context.close();
  });
});

