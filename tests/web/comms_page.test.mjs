// The Communications page in Debian's Chromium against the real `velmor serve`: a Modbus link to a
// pymodbus server added through the link dialog and read four ways, a link to our fake ADS PLC
// checked from its row, one nobody answers kept anyway, a Send results field written from the
// Interface place, a value written and a trigger fired from the Test place, the stepper's look
// checked, the AMS Net IDs filled from an ADS address, and the PLC code downloaded.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { appendFileSync, readFileSync } from "node:fs";
import { createServer, connect } from "node:net";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, launchBrowser, root, startServer, temporaryFolder, velmorProgram } from "./harness.mjs";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function listening(port) {
  for (let i = 0; i < 200; ++i) {
    const ok = await new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1", () => {
        socket.destroy();
        resolve(true);
      });
      socket.once("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`nothing came to listen on ${port}`);
}

// A child the test started, ended when the test is done.
function child(program, argv, env) {
  const process_ = spawn(program, argv, { stdio: ["ignore", "pipe", "pipe"], env });
  let printed = "";
  process_.stdout.on("data", (bytes) => (printed += bytes));
  process_.stderr.on("data", (bytes) => (printed += bytes));
  const ended = new Promise((resolve) => process_.on("exit", resolve));
  return {
    printed: () => printed,
    async stop() {
      if (process_.exitCode === null && process_.signalCode === null) process_.kill("SIGTERM");
      await ended;
    },
  };
}

const interfaceNodes = (link) => `
[[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "${link}", root = "GVL.stReq", field = [{ name = "recipe", type = "int", design = 12 }] }

[[node]]
id = "tell"
type = "send_results"
params = { link = "${link}", root = "GVL.stRes", field = [{ name = "n", type = "int", value = "ask.request.recipe" }] }
`;

describe("the Communications page in a browser", () => {
  let folder;
  let server;
  let browser;
  let page;
  let modbus;
  let fake;
  let modbusPort;
  let inspection;
  const env = () => ({ ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") });

  before(async () => {
    folder = temporaryFolder("velmor-comms-page-");
    const velmor = (...argv) => execFileSync(velmorProgram, argv, { cwd: folder.path, encoding: "utf8", env: env() });
    velmor("new", "line", "--at", folder.path);
    inspection = join(folder.path, "line");
    const pipeline = join(inspection, "pipeline.toml");
    appendFileSync(pipeline, interfaceNodes("cell"));
    velmor("connect", pipeline, "cam", "ask");
    modbusPort = await freePort();
    modbus = child("/usr/bin/python3", [join(root, "tests", "comms", "modbus_peer.py"), "tcp-server", String(modbusPort)], env());
    await listening(modbusPort);
    // Our fake PLC for the inspection's link, pointed at by a link it adds.
    fake = child(velmorProgram, ["comms", "fake", pipeline, "--add"], env());
    for (let i = 0; i < 400 && !fake.printed().includes("Ctrl+C stops it."); ++i) await new Promise((r) => setTimeout(r, 50));
    assert.match(fake.printed(), /Ctrl\+C stops it\./);
    server = await startServer(folder.path);
    browser = await launchBrowser();
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(server.url).origin });
    page = await context.newPage();
    const address = new URL(server.url);
    address.searchParams.set("pipeline", inspection);
    await page.goto(address.href);
    await page.getByRole("button", { name: "Communications", exact: true }).click();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await fake?.stop();
    await modbus?.stop();
    folder?.remove();
  });

  const place = (name) => page.locator(".rail-places").getByRole("button", { name: new RegExp(`^${name}`) }).click();
  const draft = () => readFileSync(join(inspection, ".pipeline.draft.toml"), "utf8");

  test("a link to the fake PLC answers its row's Check", async () => {
    await place("Links");
    const row = page.locator(".comms-link-row", { hasText: "cell" });
    await row.waitFor({ timeout: 20_000 });
    assert.match(await row.innerText(), /ADS · 127\.0\.0\.1:\d+/);
    assert.match(await row.innerText(), /Not checked yet/);
    await row.getByRole("button", { name: "Check" }).click();
    await row.getByText(/^Answers: the PLC at 127\.0\.0\.1 is in Run/).waitFor({ timeout: 20_000 });
  });

  test("a Modbus link to pymodbus is checked as typed, read four ways and saved", async () => {
    await page.getByRole("button", { name: "+ Add a link" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a link on this computer" });
    await dialog.getByLabel("Name").fill("press");
    await dialog.getByLabel("Protocol").selectOption("modbus_tcp");
    await dialog.getByLabel("Address").fill("127.0.0.1");
    await dialog.getByLabel("Port", { exact: true }).fill(String(modbusPort));
    await dialog.getByRole("button", { name: "Check" }).click();
    await dialog.getByText("press · Modbus TCP, not saved yet").waitFor({ timeout: 20_000 });
    await dialog.getByText(/^Answers: Modbus server 127\.0\.0\.1:\d+, unit 1, word order ABCD/).waitFor({ timeout: 20_000 });
    assert.match(await dialog.innerText(), /Word order: ABCD/);
    // Registers 0 and 1 hold 1000 and 1001: ABCD reads them as 1000 * 65536 + 1001.
    await dialog.getByRole("button", { name: "Read four ways" }).click();
    const abcd = dialog.locator("tr", { hasText: "ABCD" });
    await abcd.waitFor({ timeout: 20_000 });
    assert.match(await abcd.innerText(), /65537001/);
    assert.match(await abcd.innerText(), /this link's/);
    await dialog.locator("tr", { hasText: "CDAB" }).getByRole("button", { name: "Use" }).click();
    assert.match(await dialog.innerText(), /Word order: CDAB/);
    await dialog.getByRole("button", { name: "Save" }).click();
    await dialog.getByText(/^press is on this computer, Modbus TCP\.$/).waitFor({ timeout: 20_000 });
    await dialog.getByRole("button", { name: "Done" }).click();
    const row = page.locator(".comms-link-row", { hasText: "press" });
    await row.waitFor({ timeout: 20_000 });
    assert.match(await row.innerText(), /Answers: Modbus server/);
    const links = readFileSync(join(folder.path, ".velmor-home", "links.toml"), "utf8");
    assert.match(links, /word_order = "CDAB"/);
  });

  test("a link nobody answers offers Keep it anyway, and is kept", async () => {
    const closed = await freePort();
    await page.getByRole("button", { name: "+ Add a link" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a link on this computer" });
    await dialog.getByLabel("Name").fill("spare");
    await dialog.getByLabel("Protocol").selectOption("modbus_tcp");
    await dialog.getByLabel("Address").fill("127.0.0.1");
    await dialog.getByLabel("Port", { exact: true }).fill(String(closed));
    await dialog.getByRole("button", { name: "Check" }).click();
    await dialog.getByText(/^No answer: No Modbus server answered/).waitFor({ timeout: 20_000 });
    await dialog.getByRole("button", { name: "Keep it anyway" }).click();
    await dialog.getByText("No answer yet: Check it again from its row.").waitFor({ timeout: 20_000 });
    await dialog.getByRole("button", { name: "Done" }).click();
    await page.locator(".comms-link-row", { hasText: "spare" }).getByRole("button", { name: "Forget" }).click();
    await page.getByRole("dialog", { name: "Forget spare" }).getByRole("button", { name: "Forget" }).click();
    await page.locator(".comms-link-row", { hasText: "spare" }).waitFor({ state: "detached", timeout: 20_000 });
  });

  test("leaving an ADS address fills the Net IDs left empty, and keeps a typed one", async () => {
    await page.getByRole("button", { name: "+ Add a link" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a link on this computer" });
    await dialog.getByLabel("Protocol").selectOption("ads");
    const plcId = dialog.locator('input[data-key="net_id"]');
    const ownId = dialog.locator('input[data-key="source_net_id"]');
    await dialog.locator('input[data-key="host"]').fill("127.0.0.1");
    await dialog.locator('input[data-key="host"]').blur();
    await dialog.getByText("From the address. Check it in TwinCAT if the PLC was given another.").waitFor({ timeout: 20_000 });
    assert.equal(await plcId.inputValue(), "127.0.0.1.1.1");
    await dialog.getByText(/^From this computer's address toward the PLC, 127\.0\.0\.1, with \.1\.1\.$/).waitFor({ timeout: 20_000 });
    assert.equal(await ownId.inputValue(), "127.0.0.1.1.1");
    // A Net ID typed before the address is left as it is.
    await plcId.fill("10.9.8.7.1.1");
    await dialog.locator('input[data-key="host"]').fill("192.168.1.10");
    await dialog.locator('input[data-key="host"]').blur();
    await dialog.getByLabel("Name").fill("twincat");
    assert.equal(await plcId.inputValue(), "10.9.8.7.1.1");
    await plcId.fill("10.9.8.7.1");
    assert.match(await dialog.innerText(), /PLC's AMS Net ID is six numbers with dots between them/);
    assert.equal(await dialog.getByRole("button", { name: "Check" }).isDisabled(), true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached", timeout: 20_000 });
    assert.doesNotMatch(readFileSync(join(folder.path, ".velmor-home", "links.toml"), "utf8"), /twincat/);
  });

  test("a value written on the Test place is offered to Fire, which the fake PLC answers", async () => {
    await place("Test");
    const section = page.getByRole("region", { name: "Test" });
    await section.locator('.comms-step[data-step="reached"][data-state="done"]').waitFor({ timeout: 20_000 });
    const live = section.getByRole("table", { name: "Live values" });
    await live.getByRole("button", { name: "Write recipe" }).click();
    const form = section.getByRole("form", { name: "Write on the PLC" });
    await form.getByLabel("Write recipe on the PLC, as a int:").fill("5");
    await form.getByRole("button", { name: "Write", exact: true }).click();
    await form.getByText("Wrote 5 to recipe.").waitFor({ timeout: 20_000 });
    await live.locator("tr", { hasText: "GVL.stReq.recipe" }).getByText(/^5$/).waitFor({ timeout: 20_000 });
    await section.getByRole("button", { name: "Fire a trigger" }).click();
    const fire = section.getByRole("form", { name: "Fire a trigger" });
    assert.equal(await fire.getByLabel("recipe").inputValue(), "5");
    assert.match(await fire.innerText(), /as you wrote it/);
    await fire.getByRole("button", { name: "Fire", exact: true }).click();
    await fire.getByText("Asked with recipe = 5; the PLC read the answer below.").waitFor({ timeout: 60_000 });
    const read = fire.getByRole("table", { name: "The PLC read" });
    assert.match(await read.innerText(), /GVL\.stRes\.n\s+5/);
    assert.match(await read.innerText(), /GVL\.stRes\.ResultValid\s+TRUE/);
  });

  test("after the fired trigger every step of the handshake is done", async () => {
    const stepper = page.locator(".comms-stepper");
    await stepper.locator('.comms-step[data-step="done"][data-state="done"]').waitFor({ timeout: 20_000 });
    const states = await stepper.locator(".comms-step").evaluateAll((steps) => steps.map((s) => s.dataset.state));
    assert.deepEqual(states, ["done", "done", "done", "done", "done", "done"]);
    await checkedShot(stepper, folder.path, "comms-stepper-done", { reference: true });
  });
  test("the PLC code place shows the link's documents, each offered as a download and copied", async () => {
    await place("PLC code");
    const section = page.getByRole("region", { name: "PLC code" });
    const documents = section.locator(".comms-document");
    await documents.first().waitFor({ timeout: 20_000 });
    const first = documents.first();
    const name = (await first.locator("h4 small").innerText()).trim();
    const [download] = await Promise.all([page.waitForEvent("download"), first.getByRole("button", { name: "Download" }).click()]);
    assert.equal(download.suggestedFilename(), name);
    const saved = join(folder.path, "downloaded.txt");
    await download.saveAs(saved);
    assert.equal(readFileSync(saved, "utf8"), await first.locator("pre").innerText());
    // Copy puts the document on the clipboard, and a toast says so for a few seconds.
    await first.getByRole("button", { name: "Copy" }).click();
    const toast = page.getByRole("status").filter({ hasText: `Copied ${name} to the clipboard.` });
    await toast.waitFor({ timeout: 5_000 });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), readFileSync(saved, "utf8"));
    await toast.waitFor({ state: "detached", timeout: 10_000 });
    // Another protocol's code for the same link, and a refusal where its roots do not fit one.
    await section.getByLabel("For").selectOption("opcua");
    await section.getByRole("heading", { name: "cell · OPC UA" }).waitFor({ timeout: 20_000 });
    await section.getByLabel("For").selectOption("modbus_tcp");
    await section.getByText(/^Over Modbus, `root` is the register the block starts at/).first().waitFor({ timeout: 20_000 });
  });

  test("the Interface place finds the variables on the fake PLC, and a Send results field is written and taken out", async () => {
    await place("Interface");
    const section = page.getByRole("region", { name: "Interface" });
    await section.getByText("Every variable below is on the PLC.").waitFor({ timeout: 20_000 });
    const sends = section.getByRole("table", { name: "The PLC sends" });
    assert.match(await sends.innerText(), /ask\.request\.recipe\s+tell/);
    assert.match(await sends.innerText(), /the handshake: Velmor reads it itself/);
    const answers = section.getByRole("table", { name: "Velmor answers" });
    await answers.getByRole("button", { name: "+ Add a field" }).click();
    assert.match(await answers.innerText(), /not written yet/);
    await answers.getByLabel("Value of the new field").selectOption("ask.request.recipe");
    const until = Date.now() + 20_000;
    while (!/name = "field_1", type = "bool", value = "ask\.request\.recipe"/.test(draft())) {
      if (Date.now() > until) assert.fail(`the draft never held the new field:\n${draft()}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    // The fake PLC declares only what the inspection had when it started.
    await section.getByText("1 of these is not on the PLC.").waitFor({ timeout: 20_000 });
    assert.match(await answers.locator("tr", { has: page.getByLabel("Value of field_1") }).innerText(), /not on the PLC: add it to GVL\.stRes/);
    await answers.getByRole("button", { name: "Take field_1 out" }).click();
    await section.getByText("Every variable below is on the PLC.").waitFor({ timeout: 20_000 });
    assert.doesNotMatch(draft(), /field_1/);
  });

});
