// The editor's shell as a line engineer meets it, in Debian's Chromium against the real
// `velmor serve`, driven by the mouse and the keyboard: the File menu drawn over the page and
// closed by Escape or a click outside, the first screen with no inspection, the project browser
// (folders, inspections, packages, New folder) behind Open project, New inspection and Save as,
// Save lit by an edit on another page, the documentation layer, and tabs opened without the token.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, clickAt, comesTo, launchBrowser, localPath, programUnderWine, root, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

// What the page draws at the middle of `locator`: the text of the topmost element there.
async function drawnAt(page, locator) {
  const area = await locator.boundingBox();
  return page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.textContent ?? "", [
    area.x + area.width / 2,
    area.y + area.height / 2,
  ]);
}

const fileMenu = (page) => page.getByRole("menu", { name: "File" });
const menuItem = (page, name) => fileMenu(page).getByRole("menuitem", { name, exact: true });
const saveButton = (page) => page.getByRole("button", { name: "Save", exact: true });
// The Inspection field holds a path as its system writes it, which the user can type back: on
// Windows a drive and backslashes only, whatever separators the answer that opened it used.
async function assertFieldInSystemForm(page, ending) {
  const field = await page.getByRole("textbox", { name: "Inspection", exact: true }).inputValue();
  if (programUnderWine) {
    assert.match(field, /^[A-Za-z]:\\[^/]*$/, field);
    assert.ok(field.endsWith(ending.replaceAll("/", "\\")), field);
  } else {
    assert.ok(field.startsWith("/") && field.endsWith(ending), field);
  }
}
const pipelineOf = (page) => {
  const shown = new URL(page.url()).searchParams.get("pipeline");
  return shown === null ? shown : localPath(shown);
};
// The folder a dialog's Folder field shows, as this machine opens it.
const folderIn = async (dialog) => localPath(await dialog.getByLabel("Folder", { exact: true }).inputValue());

async function chooseFromFileMenu(page, name) {
  await clickAt(page, page.getByRole("button", { name: "File", exact: true }));
  await clickAt(page, menuItem(page, name));
}

describe("the editor's shell in a browser", () => {
  let folder;
  let projects;
  let projectsBefore;
  let server;
  let browser;
  let context;
  let page;
  let shots;
  const velmor = (...argv) =>
    execFileSync(velmorProgram, argv, {
      cwd: folder.path,
      encoding: "utf8",
      env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") },
    });

  before(async () => {
    folder = temporaryFolder("velmor-shell-");
    shots = temporaryFolder("velmor-shell-shots-");
    cpSync(join(root, "examples", "hello"), join(folder.path, "hello"), { recursive: true });
    mkdirSync(join(folder.path, "examples"));
    cpSync(join(root, "examples", "hello"), join(folder.path, "examples", "hello"), { recursive: true });
    writeFileSync(join(folder.path, "examples", "shipped.toml"), 'examples = ["hello"]\n');
    velmor("pack", join(folder.path, "hello"), "-o", join(folder.path, "hello.velmor"));
    // An inspection with a Gym project, for an edit made on the Gym page.
    velmor("new", "line", "--at", folder.path);
    velmor("gym", "new", join(folder.path, "line", "pipeline.toml"), "parts", "--task", "classify", "--class", "good", "--region", "8,8,48,48");
    // New inspections go in a folder of the test's own, named for this desk only and put back
    // afterwards: a later desk of this file would otherwise make it again once it is removed.
    projects = join(folder.path, "projects");
    mkdirSync(projects);
    projectsBefore = process.env.VELMOR_PROJECTS;
    process.env.VELMOR_PROJECTS = projects;
    server = await startServer(folder.path);
    browser = await launchBrowser();
    context = await browser.newContext({ viewport: { width: 1440, height: 900 }, colorScheme: "dark" });
    page = await context.newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", "hello");
    await page.goto(address.href);
    await page.locator(".chart-box").first().waitFor({ timeout: 30_000 });
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    if (projectsBefore === undefined) delete process.env.VELMOR_PROJECTS;
    else process.env.VELMOR_PROJECTS = projectsBefore;
    folder?.remove();
    shots?.remove();
  });

  test("the File menu is drawn over the page in both themes, and Escape or a click outside closes it", async () => {
    const file = page.getByRole("button", { name: "File", exact: true });
    for (const theme of ["dark", "light"]) {
      await page.evaluate((t) => localStorage.setItem("velmor-theme", t), theme);
      await page.reload();
      await page.locator(".chart-box").first().waitFor({ timeout: 30_000 });
      await clickAt(page, file);
      await fileMenu(page).waitFor();
      // Every item is what the page draws at its place: nothing of the page below shows through.
      for (const name of ["New inspection…", "Open example…", "Discard changes…", "Export pipeline.toml…"]) {
        assert.equal(await drawnAt(page, menuItem(page, name)), name);
      }
      await checkedShot(page, shots.path, `shell-file-menu-${theme}`, { reference: true });
      await page.keyboard.press("Escape");
      await fileMenu(page).waitFor({ state: "detached" });
    }
    await page.evaluate(() => localStorage.removeItem("velmor-theme"));

    // A click outside closes it without acting on what it lands on beyond that.
    await clickAt(page, file);
    await fileMenu(page).waitFor();
    const status = await page.locator(".shell-status").boundingBox();
    await page.mouse.click(status.x + status.width - 40, status.y + status.height / 2);
    await fileMenu(page).waitFor({ state: "detached" });
    // The keys walk the items; Enter chooses one.
    await file.focus();
    await page.keyboard.press("ArrowDown");
    await fileMenu(page).waitFor();
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Open example…");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Open example" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Open example" }).waitFor({ state: "detached" });
  });

  test("Open project browses folders, makes a new one, and opens an inspection or a package", async () => {
    await page.locator(".chart-box").first().click();
    await page.keyboard.press("Control+o");
    const browserDialog = page.getByRole("dialog", { name: "Open project" });
    await browserDialog.waitFor();
    // It starts beside the open inspection, and lists what lies there.
    const inspections = browserDialog.getByRole("region", { name: "Inspections" });
    await inspections.getByRole("button", { name: /^hello\s*3 nodes$/ }).waitFor({ timeout: 20_000 });
    await inspections.getByRole("button", { name: /^line/ }).waitFor();
    await inspections.getByRole("button", { name: /^hello\.velmor/ }).waitFor();
    assert.match(await folderIn(browserDialog), /velmor-shell-[^/]+$/);

    await clickAt(page, browserDialog.getByRole("button", { name: "New folder" }));
    await page.keyboard.type("fresh");
    await page.keyboard.press("Enter");
    await waitUntil(async () => (await folderIn(browserDialog)).endsWith("/fresh"), "the new folder is shown");
    assert.ok(existsSync(join(folder.path, "fresh")));
    await browserDialog.getByText("No inspection in this folder or below it.").waitFor({ timeout: 20_000 });
    // A name the browse command refuses is said in the dialog.
    await clickAt(page, browserDialog.getByRole("button", { name: "New folder" }));
    await page.keyboard.type("a/b");
    await page.keyboard.press("Enter");
    await browserDialog.getByRole("alert").getByText(/is not a folder name/).waitFor({ timeout: 20_000 });
    await page.keyboard.press("Escape");

    await clickAt(page, browserDialog.getByRole("button", { name: "↑ Up" }));
    // The packages are listed at once and the inspections above them once they are read (then
    // checked): the package's row moves down when they come, so it is clicked after that.
    await inspections.getByRole("button", { name: /^hello\s*3 nodes$/ }).waitFor({ timeout: 20_000 });
    await inspections.getByRole("button", { name: /^line/ }).waitFor();
    await clickAt(page, inspections.getByRole("button", { name: /^hello\.velmor/ }));
    // Unpacked beside the open inspection, under the next free name; a dialog that stays says why
    // in its refusal, which is then the failure's message.
    await browserDialog.waitFor({ state: "detached", timeout: 30_000 }).catch(async (error) => {
      const refusal = await browserDialog.getByRole("alert").textContent({ timeout: 1_000 }).catch(() => null);
      throw refusal ? new Error(`the package was not opened: ${refusal}`) : error;
    });
    // Beside the open `hello`, in the same relative form, without a `./` step.
    await comesTo(() => pipelineOf(page), (shown) => shown === "hello-2", "the unpacked package's address");
    assert.ok(existsSync(join(folder.path, "hello-2", "pipeline.toml")));

    await page.keyboard.press("Control+o");
    await clickAt(page, inspections.getByRole("button", { name: /^hello\s*3 nodes$/ }));
    await waitUntil(() => pipelineOf(page) === join(folder.path, "hello"), "the chosen inspection is open");
    await assertFieldInSystemForm(page, "/hello");
    await page.locator(".chart-box").first().waitFor({ timeout: 20_000 });
  });

  test("New inspection and Save as choose their folder in the same browser", async () => {
    await chooseFromFileMenu(page, "New inspection…");
    const making = page.getByRole("dialog", { name: "New inspection" });
    await making.waitFor();
    // It starts in the folder new inspections go in.
    await waitUntil(async () => (await folderIn(making)).endsWith("/projects"), "the projects folder is shown");
    await clickAt(page, making.getByLabel("Name", { exact: true }));
    await page.keyboard.type("seat-check");
    await clickAt(page, making.getByRole("button", { name: "Make the inspection" }));
    await making.waitFor({ state: "detached", timeout: 20_000 });
    assert.ok(existsSync(join(projects, "seat-check", "pipeline.toml")));
    await waitUntil(() => pipelineOf(page)?.endsWith("/projects/seat-check/pipeline.toml"), "the new inspection is open");
    await assertFieldInSystemForm(page, "/projects/seat-check/pipeline.toml");

    // The same name again is refused in the dialog's own words, and nothing is opened.
    await chooseFromFileMenu(page, "New inspection…");
    await making.getByRole("button", { name: "seat-check" }).waitFor({ timeout: 20_000 });
    await clickAt(page, making.getByLabel("Name", { exact: true }));
    await page.keyboard.type("seat-check");
    await page.keyboard.press("Enter");
    await making.getByRole("alert").getByText(/already exists/).waitFor({ timeout: 20_000 });
    await clickAt(page, making.getByRole("button", { name: "Cancel" }));

    // Save as the example into a folder made on the way.
    await page.getByRole("textbox", { name: "Inspection", exact: true }).fill(join(folder.path, "hello"));
    await page.getByRole("textbox", { name: "Inspection", exact: true }).press("Enter");
    await page.locator(".chart-box").first().waitFor({ timeout: 20_000 });
    await chooseFromFileMenu(page, "Save as…");
    const saving = page.getByRole("dialog", { name: "Save as" });
    await saving.getByRole("button", { name: "fresh" }).waitFor({ timeout: 20_000 });
    await clickAt(page, saving.getByRole("button", { name: "fresh" }));
    await waitUntil(async () => (await folderIn(saving)).endsWith("/fresh"), "the folder is shown");
    assert.equal(await saving.getByLabel("Name", { exact: true }).inputValue(), "hello-copy");
    await clickAt(page, saving.getByRole("button", { name: "Save the copy" }));
    await saving.waitFor({ state: "detached", timeout: 30_000 });
    assert.equal(
      readFileSync(join(folder.path, "fresh", "hello-copy", "pipeline.toml"), "utf8"),
      readFileSync(join(folder.path, "hello", "pipeline.toml"), "utf8"),
    );
    await waitUntil(() => pipelineOf(page)?.endsWith("/fresh/hello-copy/pipeline.toml"), "the copy is open");
    await assertFieldInSystemForm(page, "/fresh/hello-copy/pipeline.toml");
  });

  test("a region set on the Gym page goes to the working copy and lights Save, which writes it to the project", async () => {
    const gymFile = join(folder.path, "line", "gym", "parts", "gym.toml");
    const before = readFileSync(gymFile, "utf8");
    await page.getByRole("textbox", { name: "Inspection", exact: true }).fill("line");
    await page.getByRole("textbox", { name: "Inspection", exact: true }).press("Enter");
    await clickAt(page, page.getByRole("button", { name: "Gym", exact: true }));
    await clickAt(page, page.locator("section.gym-projects tbody tr", { hasText: "parts" }));
    // Typed once the project has loaded, so no redraw takes the digits away.
    await page.getByLabel("Health").waitFor({ timeout: 20_000 });
    const region = page.getByRole("form", { name: "Region" });
    for (const [label, value] of [["x", "4"], ["y", "4"], ["Width", "32"], ["Height", "32"]]) {
      // The project's pictures, still arriving, move the form down: the browser's own click waits
      // until the field stands still and is the one under the pointer, so the digits go into it.
      const field = region.getByLabel(label, { exact: true });
      await field.click();
      await field.press("Control+a");
      await page.keyboard.type(value);
      assert.equal(await field.inputValue(), value);
    }
    await clickAt(page, region.getByRole("button", { name: "Set region" }));
    await region.getByText(/the network now sees 32x32/).waitFor({ timeout: 20_000 });
    assert.equal(readFileSync(gymFile, "utf8"), before);
    assert.equal(JSON.parse(velmor("draft", join(folder.path, "line", "pipeline.toml"), "--json")).changed, true);
    await waitUntil(async () => !(await saveButton(page).isDisabled()), "Save lights up");
    await clickAt(page, saveButton(page));
    await waitUntil(async () => await saveButton(page).isDisabled(), "Save is done");
    assert.match(readFileSync(gymFile, "utf8"), /size = \{ width = 32\.0, height = 32\.0 \}/);
    assert.equal(JSON.parse(velmor("draft", join(folder.path, "line", "pipeline.toml"), "--json")).changed, false);

    // Save, once lit again, writes nothing and says why beside the button, in words matching `said`.
    const saveIsRefused = async (said) => {
      await waitUntil(async () => !(await saveButton(page).isDisabled()), "Save lights up again");
      await clickAt(page, saveButton(page));
      const refusal = page.locator(".shell-save").getByRole("alert");
      await refusal.getByText(said).waitFor({ timeout: 20_000 });
      // It stands over the page where it is drawn: the top bar around the button clips nothing of it.
      const box = await refusal.boundingBox();
      const shown = await page.evaluate(
        ([x, y]) => document.elementFromPoint(x, y)?.closest(".shell-save-refusal") != null,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      assert.ok(shown, "the refusal beside Save is covered where it is drawn");
    };

    // Another program changes the saved pipeline while the draft holds a change of its own: Save
    // writes nothing and says why beside the button.
    const pipelineFile = join(folder.path, "line", "pipeline.toml");
    const saved = readFileSync(pipelineFile, "utf8");
    writeFileSync(join(folder.path, "line", ".pipeline.draft.toml"), saved + "# the tab's change\n");
    writeFileSync(pipelineFile, saved + "# another program's change\n");
    await clickAt(page, page.getByRole("button", { name: "Design", exact: true }));
    await saveIsRefused(/was changed by another program after its draft was made.*Discard the draft/);
    assert.equal(readFileSync(pipelineFile, "utf8"), saved + "# another program's change\n");
    velmor("draft", pipelineFile, "--discard");

    // The same for a file of the working copy: the layout, moved in the draft by a verb, then
    // changed in its saved file by another program. The refusal beside Save names that file.
    const layoutFile = join(folder.path, "line", "layout.toml");
    velmor("layout", pipelineFile, "--set", "cam=1,1");
    velmor("layout", join(folder.path, "line", ".pipeline.draft.toml"), "--set", "cam=2,2");
    const theirs = readFileSync(layoutFile, "utf8") + "# another program's change\n";
    writeFileSync(layoutFile, theirs);
    await clickAt(page, page.getByRole("button", { name: "Gym", exact: true }));
    await clickAt(page, page.getByRole("button", { name: "Design", exact: true }));
    await saveIsRefused(/layout\.toml was changed by another program after its draft was made/);
    assert.equal(readFileSync(layoutFile, "utf8"), theirs);
    velmor("draft", pipelineFile, "--discard");
  });

  test("the documentation opens over the editor from the top bar and from a node's link, and Escape closes it", async () => {
    await page.getByRole("textbox", { name: "Inspection", exact: true }).fill("hello");
    await page.getByRole("textbox", { name: "Inspection", exact: true }).press("Enter");
    await clickAt(page, page.getByRole("button", { name: "Design", exact: true }));
    await clickAt(page, page.getByRole("button", { name: "Help", exact: true }));
    const layer = page.getByRole("dialog", { name: "Documentation" });
    await layer.waitFor();
    await page.frameLocator(".docs-layer iframe").locator(".docs h1").waitFor({ timeout: 20_000 });
    await page.keyboard.press("Escape");
    await layer.waitFor({ state: "detached" });

    await clickAt(page, page.locator('.react-flow__node[data-id="found"] .chart-box'));
    const more = page.getByRole("link", { name: "More about it" });
    await more.waitFor({ timeout: 20_000 });
    const tabs = context.pages().length;
    // A real click on the link's first line: it wraps, so its middle may lie between its lines.
    await more.click();
    await layer.waitFor();
    assert.match(await page.locator(".docs-layer iframe").getAttribute("src"), /#nodes\/condition$/);
    assert.equal(context.pages().length, tabs);
    await page.frameLocator(".docs-layer iframe").locator(".docs h1").waitFor({ timeout: 20_000 });
    await page.keyboard.press("Escape");
    await layer.waitFor({ state: "detached" });
  });

  test("a tab opened without the token is served by the cookie, and the line screen opens from the menu", async () => {
    const bare = await context.newPage();
    await bare.goto(new URL("?pipeline=hello", server.origin).href);
    await bare.locator(".chart-box").first().waitFor({ timeout: 30_000 });
    assert.equal(await bare.evaluate(() => sessionStorage.getItem("velmor-token")), null);
    // It edits like the first tab: the chart answers a verb sent with the cookie alone.
    await clickAt(bare, bare.locator('.react-flow__node[data-id="found"] .chart-box'));
    await bare.getByRole("link", { name: "More about it" }).waitFor({ timeout: 20_000 });
    // It is the editor now: the older tab gives way.
    await page.locator("#velmor-other-tab").waitFor({ timeout: 10_000 });

    const opening = context.waitForEvent("page");
    await chooseFromFileMenu(bare, "Open the line screen");
    const line = await opening;
    await line.waitForLoadState();
    assert.equal(new URL(line.url()).pathname, "/hmi.html");
    assert.equal(new URL(line.url()).searchParams.get("pipeline"), "hello");
    await line.getByText("hello has no screen for the line yet.").waitFor({ timeout: 20_000 });
    await line.close();
    await bare.close();
    await page.reload();
    await page.locator(".chart-box").first().waitFor({ timeout: 30_000 });
  });
});

describe("a desk with no inspection open", () => {
  let folder;
  let server;
  let browser;
  let page;

  before(async () => {
    folder = temporaryFolder("velmor-shell-first-");
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 720 } })).newPage();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    folder?.remove();
  });

  test("the first screen offers Open and New, and says the library has no examples", async () => {
    await page.goto(server.url);
    await page.getByRole("heading", { name: "No inspection open" }).waitFor({ timeout: 30_000 });
    await page.getByText("The example library has no examples.").waitFor({ timeout: 20_000 });
    await clickAt(page, page.locator(".first-screen").getByRole("button", { name: "Open project…" }));
    await page.getByRole("dialog", { name: "Open project" }).waitFor();
    await page.keyboard.press("Escape");
    await clickAt(page, page.locator(".first-screen").getByRole("button", { name: "New inspection…" }));
    await page.getByRole("dialog", { name: "New inspection" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "New inspection" }).waitFor({ state: "detached" });
  });

  test("with examples in the library, one is opened with a click", async () => {
    mkdirSync(join(folder.path, "examples"));
    cpSync(join(root, "examples", "hello"), join(folder.path, "examples", "hello"), { recursive: true });
    writeFileSync(join(folder.path, "examples", "shipped.toml"), 'examples = ["hello"]\n');
    await page.reload();
    const example = page.locator(".first-screen .examples button").first();
    await example.waitFor({ timeout: 20_000 });
    await clickAt(page, example);
    await waitUntil(() => pipelineOf(page) === "examples/hello", "the example is open");
    await page.locator(".chart-box").first().waitFor({ timeout: 20_000 });
  });

  test("a tab the server cannot let in says how to open the editor, and leaves the working tab alone", async () => {
    // The editor's page as the browser keeps it, shown after the server was started again with
    // another token: the page's own files come from the browser's copy, every request to api/
    // goes to the server, which takes neither a token nor a cookie from before.
    const context = page.context();
    const stale = await context.newPage();
    await stale.route(`${server.origin}/**`, async (route) => {
      const address = new URL(route.request().url());
      if (address.pathname.startsWith("/api/")) return route.continue();
      const kept = await fetch(address, { headers: { Authorization: `Bearer ${server.token}` } });
      await route.fulfill({ status: kept.status, headers: { "content-type": kept.headers.get("content-type") }, body: Buffer.from(await kept.arrayBuffer()) });
    });
    await context.clearCookies();
    await stale.goto(new URL("/?pipeline=hello", server.origin).href);
    await stale.getByRole("heading", { name: "This tab cannot open the editor" }).waitFor({ timeout: 20_000 });
    assert.match(await stale.locator(".no-access").innerText(), /velmor serve/);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await page.locator("#velmor-other-tab").count(), 0);
    await stale.close();
  });
});
