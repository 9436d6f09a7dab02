// The Node Builder page in Debian's Chromium against the real `velmor serve`, building with
// Debian's rustc and its wasm32 target (never a user's toolchain): a badly named node is refused,
// the starter node is made, opened in Define and built; typing in src/lib.rs writes the node's
// draft, Revert puts the saved text back; a build with two errors marks both lines and its panel
// looks as it should; a library from a local source folder is added and taken out again; Try runs
// on a picture chosen from the inspection's; Check adds the node to the chart and says so; and a
// stand-in Rust without the wasm32 target is told as such, with the one step that fixes it.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, launchBrowser, root, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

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
    // Libraries come from a folder of sources of the test's own, never from the network.
    process.env.VELMOR_LIBRARY_SOURCE = join(folder.path, "library-source");
    libraryCrate(process.env.VELMOR_LIBRARY_SOURCE, "tinycalc", "1.0.0");
    execFileSync(velmorProgram, ["new", "line", "--at", folder.path], { cwd: folder.path });
    copyFileSync(join(root, "examples", "hello", "part.png"), join(folder.path, "line", "part.png"));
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
    delete process.env.VELMOR_LIBRARY_SOURCE;
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("an inspection without nodes says so, and a badly named node is refused before it is sent", async () => {
    await page.getByText("No node of your own yet").waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole("button", { name: /^Code/ }).isDisabled(), true);
    await page.getByRole("button", { name: /^New node/ }).click();
    await page.locator(".node-builder").getByRole("textbox", { name: "Name", exact: true }).fill("acme/Hole");
    await page.getByRole("button", { name: "Make" }).click();
    await page.getByText("publisher/name, in lower case with underscores, like acme/hole_gauge.").waitFor({ timeout: 5_000 });
    assert.equal(existsSync(join(folder.path, "line", "nodes")), false);
  });

  test("acme/hole_gauge is made and opened in Define, its declarations shown", async () => {
    await page.locator(".node-builder").getByRole("textbox", { name: "Name", exact: true }).fill("acme/hole_gauge");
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
    // The draft is written as the typing goes on: it is read until it holds the whole note.
    const typed = `${before}// a note of mine\n`;
    await waitUntil(
      () => existsSync(join(node, draft)) && readFileSync(join(node, draft), "utf8") === typed,
      () => `the draft holds the typed note: ${existsSync(join(node, draft)) ? JSON.stringify(readFileSync(join(node, draft), "utf8").slice(-40)) : "no draft"}`,
    );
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

  test("a library is added from its search hit and taken out again, as node lib ls has it", async () => {
    const libraries = page.getByLabel("Libraries");
    const listed = () =>
      JSON.parse(execFileSync(velmorProgram, ["node", "lib", "ls", node, "--json"], { cwd: folder.path, encoding: "utf8" }));
    await libraries.getByText("This node uses no libraries.").waitFor({ timeout: 20_000 });
    await libraries.getByLabel("Find a library").fill("tinycalc");
    await libraries.getByRole("button", { name: "Search" }).click();
    await libraries.getByRole("button", { name: "tinycalc 1.0.0" }).click();
    const about = libraries.getByLabel("About tinycalc");
    await about.getByText("MIT").waitFor({ timeout: 60_000 });
    await about.getByRole("button", { name: "Add to the node" }).click();
    await libraries.getByText("Added tinycalc 1.0.0.").waitFor({ timeout: BUILD_MS });
    assert.deepEqual(
      listed().libraries.map((library) => [library.name, library.version, library.direct]),
      [["tinycalc", "1.0.0", true]],
    );
    assert.match(await libraries.locator("table").innerText(), /tinycalc 1\.0\.0, MIT, named by the node/);
    await libraries.getByRole("row", { name: /tinycalc/ }).getByRole("button", { name: "Remove" }).click();
    await libraries.getByText("Took tinycalc out.").waitFor({ timeout: BUILD_MS });
    assert.deepEqual(listed().libraries, []);
    await libraries.getByText("This node uses no libraries.").waitFor({ timeout: 20_000 });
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

  test("Try runs on a picture chosen from the inspection's pictures", async () => {
    await page.getByRole("button", { name: "Choose a picture…" }).click();
    const pictures = page.getByRole("group", { name: "Pictures of the inspection" });
    await pictures.getByRole("button", { name: "part.png" }).click();
    await countComesTo(pictures, 0, "the list of pictures closed once one is chosen");
    assert.equal(await page.getByLabel("Picture", { exact: true }).inputValue(), join(folder.path, "line", "part.png"));
    const answer = page.locator(".try-answer");
    await answer.getByText("dark_fraction").waitFor({ timeout: 30_000 });
    assert.equal(await page.getByLabel("Test").inputValue(), "");
    await page.getByAltText("The picture it ran on").waitFor({ timeout: 30_000 });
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
    // The page stays on Check and says what it did.
    const version = /version\s*=\s*"([^"]+)"/.exec(readFileSync(join(node, "node.toml"), "utf8"))[1];
    await page
      .getByText(`Added hole_gauge, an acme/hole_gauge ${version}, after cam. It reads cam.image. pipeline.lock pins its build at the next lock.`)
      .waitFor({ timeout: 20_000 });
    await page.getByText("On the chart as hole_gauge.").waitFor({ timeout: 20_000 });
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

describe("the Node Builder page with a Rust that cannot build WebAssembly", () => {
  let folder;
  let server;
  let browser;
  const outside = { PATH: process.env.PATH, CARGO_HOME: process.env.CARGO_HOME, HOME: process.env.HOME };

  before(async () => {
    folder = temporaryFolder("velmor-node-toolchain-");
    // A stand-in cargo and rustup alone on the PATH: Rust answers, and its targets lack wasm32.
    const tools = join(folder.path, "rust", "bin");
    mkdirSync(tools, { recursive: true });
    writeFileSync(join(tools, "cargo"), '#!/bin/sh\necho "cargo 1.80.0 (stand-in)"\n');
    writeFileSync(
      join(tools, "rustup"),
      '#!/bin/sh\nif [ "$1 $2 $3" = "target list --installed" ]; then echo x86_64-unknown-linux-gnu; fi\n',
    );
    for (const tool of ["cargo", "rustup"]) chmodSync(join(tools, tool), 0o755);
    process.env.PATH = tools;
    process.env.CARGO_HOME = join(folder.path, "cargo-home");
    process.env.HOME = join(folder.path, "home");
    mkdirSync(process.env.CARGO_HOME);
    mkdirSync(process.env.HOME);
    execFileSync(velmorProgram, ["new", "line", "--at", folder.path], { cwd: folder.path });
    execFileSync(velmorProgram, ["node", "new", join(folder.path, "line", "pipeline.toml"), "acme/hole_gauge"], { cwd: folder.path });
    server = await startServer(folder.path);
    browser = await launchBrowser();
  });

  after(async () => {
    Object.assign(process.env, outside);
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("the build says what the toolchain check found, and the one step that fixes it", async () => {
    // Not ready: the report ends with a failure status, its JSON on standard output all the same.
    const report = spawnSync(velmorProgram, ["node", "toolchain", "--json"], { encoding: "utf8" });
    assert.notEqual(report.status, 0);
    const found = JSON.parse(report.stdout);
    assert.equal(found.ready, false);
    assert.equal(found.fix, "rustup target add wasm32-unknown-unknown");
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "line"));
    await page.goto(address.href);
    await page.getByRole("button", { name: "Node Builder", exact: true }).click();
    await page.getByRole("button", { name: "acme/hole_gauge" }).click();
    await page.getByRole("button", { name: /^Code/ }).click();
    await page.getByRole("button", { name: "Save and build" }).click();
    const panel = page.getByLabel("Toolchain");
    await panel.getByText(`Not built: ${found.problem}`).waitFor({ timeout: 60_000 });
    assert.doesNotMatch(await panel.innerText(), /Rust is not installed/);
    assert.match(await panel.innerText(), /One step fixes it: rustup target add wasm32-unknown-unknown/);
    await panel.getByRole("button", { name: "Add the wasm32 target…" }).click();
    assert.match(await panel.locator("pre").innerText(), /rustup target add wasm32-unknown-unknown$/);
    assert.match(await page.locator(".rail-build").innerText(), /cannot build WebAssembly yet/);
  });
});

// A library's source as `cargo vendor --versioned-dirs` lays it out: its folder, its manifest and
// code, and the checksums cargo holds a folder of sources to.
function libraryCrate(source, name, version) {
  const crate = join(source, `${name}-${version}`);
  mkdirSync(join(crate, "src"), { recursive: true });
  const files = {
    "Cargo.toml": `[package]\nname = "${name}"\nversion = "${version}"\nedition = "2021"\nlicense = "MIT"\n\n[dependencies]\n`,
    "src/lib.rs": "pub fn twice(x: u32) -> u32 {\n    x * 2\n}\n",
  };
  const sha = (text) => createHash("sha256").update(text).digest("hex");
  const sums = {};
  for (const [file, text] of Object.entries(files)) {
    writeFileSync(join(crate, file), text);
    sums[file] = sha(text);
  }
  writeFileSync(join(crate, ".cargo-checksum.json"), JSON.stringify({ files: sums, package: sha(`${name}-${version}`) }));
}
