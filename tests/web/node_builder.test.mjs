// The Node Builder page in Debian's Chromium against the real `velmor serve`, building with
// Debian's rustc and its wasm32 target (never a user's toolchain): a badly named node is refused,
// the starter node is made, opened in Define and built; typing in src/lib.rs writes the node's
// draft, Revert puts the saved text back; a build with two errors marks both lines and its panel
// looks as it should.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, launchBrowser, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

const BUILD_MS = 180_000;

describe("the Node Builder page in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let node;
  const saved = () => readFileSync(join(node, "src", "lib.rs"), "utf8");
  const draft = join("src", ".lib.draft.rs");

  before(async () => {
    folder = temporaryFolder("velmor-node-builder-");
    // Debian's cargo and rustc alone, with a cargo home and home of the test's own.
    process.env.PATH = "/usr/bin:/bin";
    process.env.CARGO_HOME = join(folder.path, "cargo-home");
    process.env.HOME = join(folder.path, "home");
    mkdirSync(process.env.CARGO_HOME);
    mkdirSync(process.env.HOME);
    execFileSync(velmorProgram, ["new", "line", "--at", folder.path], { cwd: folder.path });
    node = join(folder.path, "line", "nodes", "hole_gauge");
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "line"));
    await page.goto(address.href);
    await page.getByRole("button", { name: "Node Builder", exact: true }).click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("an inspection without nodes says so, and a badly named node is refused before it is sent", async () => {
    await page.getByText("No node of your own yet").waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole("button", { name: /^Code/ }).isDisabled(), true);
    await page.getByRole("button", { name: /^New node/ }).click();
    await page.getByPlaceholder("publisher/name").fill("acme/Hole");
    await page.getByRole("button", { name: "Make" }).click();
    await page.getByText("publisher/name, in lower case with underscores, like acme/hole_gauge.").waitFor({ timeout: 5_000 });
    assert.equal(existsSync(join(folder.path, "line", "nodes")), false);
  });

  test("acme/hole_gauge is made and opened in Define, its declarations shown", async () => {
    await page.getByPlaceholder("publisher/name").fill("acme/hole_gauge");
    await page.getByRole("button", { name: "Make" }).click();
    const manifest = page.getByLabel("node.toml");
    await manifest.waitFor({ timeout: 20_000 });
    assert.match(await manifest.inputValue(), /\[\[port\]\]/);
    await page.getByRole("heading", { name: "What it answers" }).waitFor({ timeout: 20_000 });
    assert.match(await page.locator(".manifest-declarations").innerText(), /dark_fraction/);
    assert.equal(await page.getByRole("button", { name: /^Code/ }).isDisabled(), false);
  });

  test("typing in src/lib.rs writes the node's draft; Revert puts the saved text back", async () => {
    await page.getByRole("button", { name: /^Code/ }).click();
    const code = page.getByLabel("src/lib.rs");
    await code.waitFor({ timeout: 20_000 });
    const before = saved();
    assert.equal(await code.inputValue(), before);
    await code.press("Control+End");
    await code.pressSequentially("// a note of mine\n");
    await page.waitForTimeout(600);
    await waitUntil(() => existsSync(join(node, draft)), "the draft is written");
    assert.equal(readFileSync(join(node, draft), "utf8"), `${before}// a note of mine\n`);
    assert.equal(saved(), before);
    // The shell knows the inspection has a change now.
    await page.getByText("Unsaved changes").first().waitFor({ timeout: 10_000 });

    // A reload shows the draft, in the node and place chosen before.
    await page.reload();
    await page.getByRole("button", { name: "Node Builder", exact: true }).click();
    await page.getByLabel("src/lib.rs").waitFor({ timeout: 20_000 });
    assert.match(await page.getByLabel("src/lib.rs").inputValue(), /a note of mine/);

    await page.getByRole("button", { name: "Revert" }).click();
    await waitUntil(async () => (await page.getByLabel("src/lib.rs").inputValue()) === before, "Revert shows the saved text");
    await waitUntil(() => !existsSync(join(node, draft)), "Revert takes the draft away");
    assert.equal(saved(), before);
  });

  let starter;
  test("the starter node builds", async () => {
    starter = saved();
    await page.getByRole("button", { name: "Save and build" }).click();
    await page.locator(".build-panel .build-line").filter({ hasText: /^Built, \d+ KB\.$/ }).waitFor({ timeout: BUILD_MS });
    assert.ok(existsSync(join(node, "node.wasm")));
    assert.match(await page.locator(".rail-build").innerText(), /^Built, \d+ KB\.$/);
  });

  test("a build with two errors marks both lines and lists them, errors first", async () => {
    const code = page.getByLabel("src/lib.rs");
    const broken = saved()
      .replace("let window = p.region.read(&p.image)?;", 'let window = p.region.read(&p.image)?; let q: u32 = "x";')
      .replace("region: Some(p.region.drawn()),", "region: Some(p.region.drawn()), zzz: 1,");
    const lineOf = (needle) => broken.split("\n").findIndex((line) => line.includes(needle)) + 1;
    await code.fill(broken);
    // Ctrl+S saves from the editor, the draft written first.
    await code.press("Control+s");
    await waitUntil(() => saved() === broken, "Ctrl+S saves the typed text");
    await code.press("Control+b");
    const panel = page.locator(".build-panel");
    await panel.getByText("Not built: 2 errors.").waitFor({ timeout: BUILD_MS });
    const marked = await page.locator(".code-gutter .code-error").allInnerTexts();
    assert.deepEqual(marked.map(Number), [lineOf('let q: u32 = "x"'), lineOf("zzz: 1")]);
    const listed = await panel.locator(".diagnostic-error pre").allInnerTexts();
    assert.match(listed[0], /mismatched types/);
    assert.match(listed[1], /has no field named `zzz`/);

    // A diagnostic's button selects its line in the editor.
    await panel.getByRole("button", { name: `src/lib.rs:${lineOf("zzz: 1")}` }).click();
    const selected = await code.evaluate((area) => area.value.slice(area.selectionStart, area.selectionEnd));
    assert.match(selected, /zzz: 1/);

    await panel.evaluate((element) => element.scrollIntoView());
    await checkedShot(panel, folder.path, "node-builder-two-errors", { reference: true });

    // Put right again for what follows.
    await code.fill(starter);
    await page.getByRole("button", { name: "Save and build" }).click();
    await panel.locator(".build-line").filter({ hasText: /^Built, \d+ KB\.$/ }).waitFor({ timeout: BUILD_MS });
  });

  test("Try runs a test's picture and keeps the answer as a new test", async () => {
    await page.getByRole("button", { name: /^Try/ }).click();
    await page.getByLabel("Test").selectOption("clean");
    const answer = page.locator(".try-answer");
    await answer.getByText("dark_fraction").waitFor({ timeout: 30_000 });
    assert.match(await answer.innerText(), /dark_fraction\s+0\.000/);
    assert.deepEqual(
      await page.getByLabel("Test").locator("option").allInnerTexts(),
      ["Start from a test…", "clean", "off_the_picture (finds nothing)", "spot"],
    );
    await page.getByRole("button", { name: "Save as a test" }).click();
    await page.getByText("Saved the test clean_2. Check holds the node to it from now on.").waitFor({ timeout: 20_000 });
    assert.ok(existsSync(join(node, "truth", "clean_2.toml")));
  });

  test("Check passes the built node, which is added to the chart after its camera, then refused deletion", async () => {
    await page.getByRole("button", { name: /^Check/ }).click();
    await page.getByText("Ready to deploy.").waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Add to the chart" }).click();
    const chart = () =>
      JSON.parse(
        execFileSync(velmorProgram, ["graph", join(folder.path, "line", ".pipeline.draft.toml"), "--json"], {
          cwd: folder.path,
          encoding: "utf8",
        }),
      );
    // The node is added, then joined after the camera: two commands, so wait for both.
    await waitUntil(
      () => chart().node.find((entry) => entry.id === "cam")?.next === "hole_gauge",
      "the node is on the chart after the camera",
      30_000,
    );
    const graph = chart();
    const added = graph.node.find((entry) => entry.id === "hole_gauge");
    assert.equal(added.type, "acme/hole_gauge");
    assert.equal(added.params.image, "cam.image");
    assert.equal(graph.node.find((entry) => entry.id === "cam").next, "hole_gauge");
    // The top bar knows the chart's draft changed: Save is lit.
    await waitUntil(
      async () => !(await page.getByRole("button", { name: "Save", exact: true }).isDisabled()),
      "Save is lit after the node was added",
    );

    await page.getByRole("button", { name: "Node Builder", exact: true }).click();
    await page.getByRole("button", { name: /^Projects/ }).click();
    await page.getByRole("row", { name: /acme\/hole_gauge/ }).getByRole("button", { name: "Delete" }).click();
    await page
      .getByText("Used on the chart by the node hole_gauge. Remove it on Design first, then delete.")
      .waitFor({ timeout: 20_000 });
    assert.ok(existsSync(node));
  });

  test("Export offers the node's source as one file", async () => {
    const row = page.getByRole("row", { name: /acme\/hole_gauge/ });
    const offered = page.waitForEvent("download", { timeout: 60_000 });
    await row.getByRole("button", { name: "Export" }).click();
    const download = await offered;
    assert.match(download.suggestedFilename(), /\.node\.velmor$/);
    const file = join(folder.path, "exported.node.velmor");
    await download.saveAs(file);
    // Another inspection takes it in.
    execFileSync(velmorProgram, ["new", "other", "--at", folder.path], { cwd: folder.path });
    const imported = execFileSync(
      velmorProgram,
      ["node", "import", join(folder.path, "other", "pipeline.toml"), file, "--json"],
      { cwd: folder.path, encoding: "utf8" },
    );
    assert.equal(JSON.parse(imported).id, "acme/hole_gauge");
  });
});

async function waitUntil(condition, what, timeout = 10_000) {
  const end = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`timed out waiting until ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
