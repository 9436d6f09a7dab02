// The Target page in Debian's Chromium against the real `velmor serve`, with a real `velmor agent`
// on loopback paired by the code it printed: the machines listed with what they run, this
// computer's folder made on first showing, a deploy to this computer watched step by step, a
// switch-over refused by a line that trusts another desk, a deploy to the agent, and the console.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, launchBrowser, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

// Starts `velmor agent` with a home of its own; its "host:port" and certificate from its banner.
async function startAgent(home, line) {
  const child = spawn(velmorProgram, ["agent", "--home", home, "--port", "0", "--bind", "127.0.0.1", "--line", line], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, VELMOR_HOME: home },
  });
  let printed = "";
  const banner = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`velmor agent printed no address: ${printed}`)), 20_000);
    child.stdout.on("data", (bytes) => {
      printed += bytes;
      const match = /velmor agent \S+ on (\S+), as[^]*\ncertificate (sha256:[0-9a-f]{64})\n/.exec(printed);
      if (match) {
        clearTimeout(timer);
        resolve({ address: match[1], fingerprint: match[2] });
      }
    });
    child.on("exit", (code) => reject(new Error(`velmor agent ended (${code}): ${printed}`)));
  });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return {
    ...banner,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await ended;
    },
  };
}

describe("the Target page in a browser", () => {
  let folder;
  let server;
  let agent;
  let stranger;
  let browser;
  let page;
  let velmor;
  let shots;

  before(async () => {
    folder = temporaryFolder("velmor-target-page-");
    shots = temporaryFolder("velmor-target-shots-");
    const desk = join(folder.path, ".velmor-home");
    velmor = (argv, input) =>
      execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8", input, env: { ...process.env, VELMOR_HOME: desk } });
    velmor(["new", "insp", "--at", folder.path]);

    const agentHome = join(folder.path, "line-pc");
    const line = join(folder.path, "line");
    mkdirSync(agentHome);
    mkdirSync(line);
    agent = await startAgent(agentHome, line);
    const code = execFileSync(velmorProgram, ["agent", "--home", agentHome, "code"], {
      encoding: "utf8",
      env: { ...process.env, VELMOR_HOME: agentHome },
    });
    velmor(["target", "pair", "line7", agent.address, "--code-stdin"], code);
    // A second agent, not paired with this desk.
    mkdirSync(join(folder.path, "other-pc"));
    mkdirSync(join(folder.path, "other-line"));
    stranger = await startAgent(join(folder.path, "other-pc"), join(folder.path, "other-line"));

    // A deploy folder whose line trusts only another desk: it takes a slot but refuses to switch.
    const strict = join(folder.path, "strict");
    mkdirSync(strict);
    velmor(["target", "add", "strict", strict]);
    writeFileSync(join(strict, "trusted-desks.toml"), `[[desk]]\nname = "elsewhere"\nkey = "${"c".repeat(64)}"\nadded = "2026-01-01"\n`);

    server = await startServer(folder.path);
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "insp"));
    await page.goto(address.href);
    await page.getByRole("button", { name: "Target", exact: true }).click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await agent?.stop();
    await stranger?.stop();
    folder?.remove();
    shots?.remove();
  });

  const row = (name) => page.locator(`li.target-row[data-machine="${name}"]`);
  const place = (label) => page.locator(".rail-places button", { hasText: label }).click();

  test("lists the machines with what they run, and makes this computer's folder", async () => {
    await row("this_machine").getByText("Nothing deployed").waitFor({ timeout: 20_000 });
    const here = await row("this_machine").innerText();
    assert.match(here, /This computer\s+a folder, made for you/);
    assert.match(here, /nothing sent yet/);
    const listed = JSON.parse(velmor(["target", "ls", "--json"]));
    assert.ok(listed.some((entry) => entry.name === "this_machine"));

    const line7 = row("line7");
    await line7.getByText("Same as this computer").waitFor({ timeout: 20_000 });
    await line7.getByText(/Not inspecting|Running|Stopped/).waitFor({ timeout: 20_000 });
    const text = await line7.innerText();
    assert.ok(text.includes(agent.address), text);
    assert.match(text, /Velmor \S+ · \S+/);
    assert.match(await line7.getByRole("button", { name: "Open in editor" }).getAttribute("title"), /Nothing is live/);

    assert.match(await row("strict").innerText(), /strict\s+\S*strict\s+Folder/);
    // Connected computers come first, then this computer, then the other folders.
    assert.deepEqual(await page.locator("li.target-row").evaluateAll((rows) => rows.map((r) => r.dataset.machine)), [
      "line7",
      "this_machine",
      "strict",
    ]);
    await checkedShot(row("this_machine"), shots.path, "target-machine-row", { reference: true });
  });

  test("checking an address lists its agent; connecting one that answers no SSH fails at signing in", async () => {
    const address = page.getByPlaceholder("address, e.g. 192.168.0.11");
    const rows = page.locator(".target-scan-row");
    await address.fill(agent.address);
    await address.press("Enter");
    await rows.filter({ hasText: "Connected" }).waitFor({ timeout: 20_000 });
    assert.match(await rows.first().innerText(), /^line7\s+Connected/);

    await address.fill(stranger.address);
    await page.getByRole("button", { name: "Check", exact: true }).click();
    const found = rows.filter({ hasText: "Velmor running" });
    await found.waitFor({ timeout: 20_000 });
    const digits = stranger.fingerprint.slice("sha256:".length);
    assert.match(await found.innerText(), new RegExp(`·\\s*${digits.slice(0, 4)} ${digits.slice(4, 8)}\\n`));
    assert.match(await found.innerText(), /Velmor \S+ · \S+ \(same\)/);
    await found.getByRole("button", { name: "Connect" }).click();

    const dialog = page.getByRole("dialog");
    await dialog.getByLabel("User on that computer").fill("admin");
    const password = dialog.getByLabel("Password");
    await password.fill("not-kept-anywhere");
    await dialog.getByRole("button", { name: "Connect", exact: true }).click();
    await dialog.getByRole("button", { name: "Try again" }).waitFor({ timeout: 30_000 });
    const text = await dialog.innerText();
    assert.match(text, /over SSH: Connection refused/);
    assert.match(text, /It did not get past signing in\. Is OpenSSH Server running there, and the user and password right\?/);
    assert.deepEqual(await dialog.locator(".target-stages li").evaluateAll((stages) => stages.map((s) => s.className)), [
      "stage-failed",
      "stage-todo",
      "stage-todo",
    ]);
    assert.equal(await password.inputValue(), "");
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assert.ok(!stored.includes("not-kept-anywhere"));
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    // Nothing was paired, and the checks went to the console's log.
    assert.ok(!JSON.parse(velmor(["target", "ls", "--json"])).some((entry) => entry.agent === stranger.address));
  });

  test("deploys to this computer one step after another", async () => {
    await page.getByLabel("Machine").selectOption("this_machine");
    await place("Deploy");
    await page.getByText("Nothing deployed").waitFor({ timeout: 20_000 });
    // Each step is seen active in turn: each lasts at least 300 ms.
    const seen = page.evaluate(
      () =>
        new Promise((resolve) => {
          const order = [];
          const look = () => {
            const active = document.querySelector(".target-steps li.step-active");
            const step = active?.getAttribute("data-step");
            if (step && order[order.length - 1] !== step) order.push(step);
            if (document.querySelector(".target-done") || document.querySelector(".target-deploy-failure")) resolve(order);
            else requestAnimationFrame(look);
          };
          look();
        }),
    );
    await page.getByRole("button", { name: "Deploy", exact: true }).click();
    assert.deepEqual(await seen, ["resolve", "lock", "sign", "push", "activate"]);
    const done = page.locator(".target-done");
    await done.waitFor({ timeout: 20_000 });
    assert.match(await done.innerText(), /Inspection ‘insp’ is live on This computer\n+Nothing runs it yet\. Press Start on its row under Machines/);
    await countComesTo(page.locator(".target-steps li.step-done"), 5, "every step of the deploy done");
    const status = JSON.parse(velmor(["status", "this_machine", "--json"]));
    assert.equal(status.live, "a");
    assert.equal(status.slots.a.name, "insp");
  });

  test("a line that trusts another desk refuses the switch-over", async () => {
    await page.getByLabel("Machine").selectOption("strict");
    await page.getByRole("button", { name: "Deploy", exact: true }).click();
    const failure = page.locator(".target-deploy-failure");
    await failure.waitFor({ timeout: 30_000 });
    const text = await failure.innerText();
    assert.match(text, /^Switch over failed: slot a was not switched to: this slot is signed by the desk/);
    assert.match(
      text,
      /strict only accepts inspections signed by a desk it trusts, and still runs what it ran before\. Have it trust this desk, then try again\./,
    );
    assert.equal(await page.locator('.target-steps li[data-step="push"]').getAttribute("class"), "step-done");
    assert.equal(await page.locator('.target-steps li[data-step="activate"]').getAttribute("class"), "step-failed");
    // The card's sentence is the one message: the command's raw error line is not shown above it.
    await countComesTo(page.locator(".target-page-failure"), 0, "no raw error line above the card");
    await failure.getByRole("button", { name: "Show details" }).click();
    assert.match(await failure.locator("pre").innerText(), /trusts elsewhere/);
    assert.ok(existsSync(join(folder.path, "strict", "slots", "a")));
  });

  test("deploys to the paired agent", async () => {
    await page.getByLabel("Machine").selectOption("line7");
    await page.getByRole("button", { name: "Deploy", exact: true }).click();
    const done = page.locator(".target-done");
    await done.waitFor({ timeout: 60_000 });
    assert.match(await done.innerText(), /Inspection ‘insp’ (running|is live) on line7/);
    const status = JSON.parse(velmor(["status", "line7", "--json"]));
    assert.equal(status.slots[status.live].name, "insp");
    // The address the agent gives for its screen is what a new window opens.
    await page.evaluate(() => {
      window.open = (address) => void (window.velmorOpened = address);
    });
    await done.getByRole("button", { name: "Open the line's screen" }).click();
    await page.waitForFunction(() => window.velmorOpened !== undefined, null, { timeout: 20_000 });
    const opened = await page.evaluate(() => window.velmorOpened);
    assert.ok(opened.startsWith(`https://${agent.address}/hmi.html?`), opened);

    await place("Machines");
    const line7 = row("line7");
    await line7.locator(".target-details b", { hasText: "insp" }).waitFor({ timeout: 20_000 });
    assert.match(await line7.innerText(), /signed by \S+/);
    assert.equal(await line7.getByRole("button", { name: "Open in editor" }).isEnabled(), true);
    await place("Deploy");
  });

  test("writes the inspection to one file, and opens a file given", async () => {
    await place("Carry a file");
    await page.getByPlaceholder("name for the file").fill("carried.velmor");
    await page.getByRole("button", { name: "Write a file" }).click();
    const outcomes = page.locator(".target-file-outcome");
    await outcomes.first().getByText("done").waitFor({ timeout: 30_000 });
    assert.ok(existsSync(join(folder.path, "carried.velmor")));

    const chooser = page.waitForEvent("filechooser");
    await page.getByRole("button", { name: "Choose a file…" }).click();
    await (await chooser).setFiles(join(folder.path, "carried.velmor"));
    await page.getByText("carried.velmor", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Open a file" }).click();
    await outcomes.nth(1).locator("p").filter({ hasText: /^(done|refused — exit \d+|could not run)$/ }).waitFor({ timeout: 30_000 });
    assert.equal(await outcomes.nth(1).locator("p").innerText(), "done", await outcomes.nth(1).innerText());
    assert.ok(existsSync(join(folder.path, "carried", "pipeline.toml")));
  });

  test("the console puts the chosen machine in, keeps its history and log for the session", async () => {
    await place("Console");
    const field = page.getByRole("textbox", { name: "Command" });
    assert.equal(await field.getAttribute("placeholder"), "status   (about line7 when no machine is typed)");
    await field.fill("velmor status");
    await field.press("Enter");
    const top = page.locator(".target-log li").first();
    await top.getByText("velmor status line7").waitFor({ timeout: 20_000 });
    assert.match(await top.innerText(), /exit 0/);
    await field.fill("status this_machine --json");
    await field.press("Enter");
    await page.locator(".target-log li").first().getByText("velmor status this_machine --json").waitFor({ timeout: 20_000 });
    await field.press("ArrowUp");
    assert.equal(await field.inputValue(), "status this_machine --json");
    await field.press("ArrowUp");
    assert.equal(await field.inputValue(), "velmor status");
    await field.press("ArrowDown");
    await field.press("ArrowDown");
    assert.equal(await field.inputValue(), "");
    // The deploys' steps were logged too, and the log outlives a reload.
    await page.reload();
    await page.getByRole("button", { name: "Target", exact: true }).click();
    const log = page.locator(".target-log");
    await log.getByText("velmor status line7").waitFor({ timeout: 20_000 });
    const entries = await log.locator(".log-command").allInnerTexts();
    assert.ok(entries.includes("velmor target here this_machine"), entries.join("\n"));
    assert.ok(entries.some((entry) => entry.startsWith("velmor activate strict")), entries.join("\n"));
    await countComesTo(log.locator("li.log-failed"), (count) => count >= 1, "the failed command marked in the log");
  });
});
