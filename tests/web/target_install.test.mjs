// The Target page's install and connect dialogs in Debian's Chromium against the real
// `velmor serve`, signing in to a real OpenSSH server on 127.0.0.1:22 (a namespace of its own,
// see ssh_rig.mjs) with an account and its password: a checked address with no Velmor yet is
// installed and paired, then forgotten and connected again.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { countComesTo, launchBrowser, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";
import { LINE_PASSWORD, LINE_USER, rigSkipReason, startSshRig } from "./ssh_rig.mjs";

// The page offers SSH at its usual port, and the installed agent takes its usual one.
const SSH_PORT = 22;
const AGENT_PORT = 7374;
const skip = (await rigSkipReason(SSH_PORT)) || (await rigSkipReason(AGENT_PORT));

describe("installing and connecting from the Target page", { skip: skip || false }, () => {
  let rig;
  let folder;
  let server;
  let browser;
  let page;
  let velmor;

  before(async () => {
    rig = await startSshRig(SSH_PORT);
    folder = temporaryFolder("velmor-target-install-");
    velmor = (...argv) =>
      execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8", env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") } });
    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    await page.goto(server.url);
    await page.getByRole("button", { name: "Target", exact: true }).click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await rig?.stop();
    folder?.remove();
  });

  const rows = () => page.locator(".target-scan-row");
  const check = async (address) => {
    await page.getByPlaceholder("address, e.g. 192.168.0.11").fill(address);
    await page.getByRole("button", { name: "Check", exact: true }).click();
  };
  const account = async (dialog) => {
    await dialog.getByLabel("User on that computer").fill(LINE_USER);
    await dialog.getByLabel("Password").fill(LINE_PASSWORD);
  };

  test("installs Velmor on a computer that answers SSH, and pairs with it", async () => {
    await check("127.0.0.1");
    const found = rows().filter({ hasText: "No Velmor yet" });
    await found.waitFor({ timeout: 20_000 });
    assert.match(await found.innerText(), /^Linux computer/);
    await found.getByRole("button", { name: "Install Velmor" }).click();

    const dialog = page.getByRole("dialog");
    assert.equal(await dialog.locator("h2").innerText(), "Install Velmor on 127.0.0.1 · Linux");
    await account(dialog);
    await dialog.getByRole("button", { name: "Install", exact: true }).click();
    await dialog.getByText("Installed and connected as pc_1.").waitFor({ timeout: 120_000 });
    assert.deepEqual(await dialog.locator(".target-stages li").evaluateAll((stages) => stages.map((s) => s.className)), [
      "stage-done",
      "stage-done",
      "stage-done",
      "stage-done",
    ]);
    assert.equal(await dialog.getByLabel("Password").inputValue(), "");
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });

    // The computer is listed and is the one whose cameras the editor uses; its row went from the scan.
    await countComesTo(found, 0, "the installed computer's row gone from the scan");
    assert.equal(await page.evaluate(() => localStorage.getItem("velmor-camera-on")), "pc_1");
    const listed = JSON.parse(velmor("target", "ls", "--json"));
    assert.deepEqual(listed.find((entry) => entry.name === "pc_1")?.agent, `127.0.0.1:${AGENT_PORT}`);
    const row = page.locator('li.target-row[data-machine="pc_1"]');
    await row.getByText("Same as this computer").waitFor({ timeout: 30_000 });
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    const log = JSON.parse(await page.evaluate(() => sessionStorage.getItem("velmor-console-log")));
    assert.deepEqual(log[0], { command: "velmor target install pc_1 …", exit: 0, output: "installed and paired" });
    assert.ok(!stored.includes(LINE_PASSWORD));
  });

  test("forgets it, then connects to its agent again with the account", async () => {
    const row = page.locator('li.target-row[data-machine="pc_1"]');
    await row.getByRole("button", { name: "Forget" }).click();
    await row.waitFor({ state: "detached", timeout: 20_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem("velmor-camera-on")), null);

    await check(`127.0.0.1:${AGENT_PORT}`);
    const found = rows().filter({ hasText: "Velmor running" });
    await found.waitFor({ timeout: 20_000 });
    await found.getByRole("button", { name: "Connect" }).click();
    const dialog = page.getByRole("dialog");
    const name = dialog.getByLabel("Name for it here");
    assert.match(await name.inputValue(), /^[a-z_][a-z0-9_]*$/);
    await name.fill("line_pc");
    await account(dialog);
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await dialog.getByText("Connected as line_pc. Its cameras are on the Camera page.").waitFor({ timeout: 60_000 });
    await dialog.getByRole("button", { name: "Done" }).click();
    await rows().filter({ hasText: "Connected" }).filter({ hasText: "line_pc" }).waitFor({ timeout: 20_000 });
    await page.locator('li.target-row[data-machine="line_pc"]').getByText("Same as this computer").waitFor({ timeout: 30_000 });
    assert.equal(await page.evaluate(() => localStorage.getItem("velmor-camera-on")), "line_pc");
  });
});
