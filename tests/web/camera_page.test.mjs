// The Camera page in Debian's Chromium against the real `velmor serve` and aravis's fake GigE
// camera on a cable of its own: a scan finds it, it is named, the live view shows frames and
// zooms with `--crop`, stops when the camera goes away, waits behind a settings read, a setting
// is changed on the camera and kept in the inspection, and a picture is saved into a folder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { checkedShot, countComesTo, launchBrowser, showPage, temporaryFolder, velmorProgram } from "./harness.mjs";
import { startFakeCameraLine } from "./fake_camera.mjs";

const folder = temporaryFolder("velmor-camera-page-");
execFileSync(velmorProgram, ["new", "line", "--at", folder.path], { cwd: folder.path, stdio: "ignore" });
const line = await startFakeCameraLine(folder.path);
if (line.skip) {
  console.log(`# the Camera page's browser test is skipped: ${line.skip}`);
  folder.remove();
}

// The argument lists the page sent to api/verb, with what each answered. `asked` holds every
// argument list as it is asked, and `open` how many asked are not answered yet.
function recordVerbs(page) {
  const sent = [];
  sent.asked = [];
  sent.open = 0;
  const isVerb = (request) => request.url().endsWith("/api/verb");
  page.on("request", (request) => {
    if (!isVerb(request)) return;
    sent.asked.push(JSON.parse(request.postData() ?? "{}").argv ?? []);
    sent.open += 1;
  });
  const answered = (request) => {
    if (isVerb(request)) sent.open -= 1;
  };
  page.on("requestfinished", answered);
  page.on("requestfailed", answered);
  page.on("response", async (response) => {
    if (!response.url().endsWith("/api/verb")) return;
    const argv = JSON.parse(response.request().postData() ?? "{}").argv ?? [];
    let exit = -1;
    try {
      exit = JSON.parse(await response.text()).exit;
    } catch {
      // An answer cut short by the page leaving counts as failed.
    }
    sent.push({ argv, exit });
  });
  return sent;
}

async function until(condition, timeoutMs = 30_000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`not so after ${timeoutMs} ms: ${condition}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

const grabs = (sent) => sent.filter((each) => each.argv[0] === "camera" && each.argv[1] === "grab");
// The windows of the grabs sent with `--crop`, in order.
const crops = (sent) =>
  grabs(sent)
    .filter((each) => each.argv.includes("--crop"))
    .map((each) => each.argv[each.argv.indexOf("--crop") + 1]);

describe("the Camera page against the fake camera", { skip: line.skip }, () => {
  let browser;
  let page;
  let sent;
  const caption = () => page.locator(".live-caption");

  before(async () => {
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 1400 } })).newPage();
    sent = recordVerbs(page);
    const address = new URL(line.server.url);
    address.searchParams.set("pipeline", join(folder.path, "line"));
    await page.goto(address.href);
    await showPage(page, "Camera", page.getByRole("button", { name: /^Source/ }));
    await page.getByRole("button", { name: /^Source/ }).click();
  });

  after(async () => {
    await browser?.close();
    await line.stop?.();
    folder.remove();
  });

  test("a scan finds the camera, and naming it chooses it and opens Setup", async () => {
    await page.getByRole("button", { name: "Scan for cameras" }).click();
    const row = page.locator(".scan-row", { hasText: line.address });
    await row.waitFor({ timeout: 20_000 });
    assert.match(await row.innerText(), new RegExp(`Fake Aravis · GV01 · ${line.address.replace(/\./g, "\\.")} · ${line.hostCard}`));
    await row.getByRole("button", { name: "Connect" }).click();
    const naming = page.getByRole("dialog", { name: "Name the camera" });
    assert.match(await naming.locator(".fields-dialog-text").innerText(), new RegExp(`^Name for Fake at ${line.address.replace(/\./g, "\\.")}\\.`));
    const name = naming.getByRole("textbox", { name: "Name" });
    assert.equal(await name.inputValue(), "fake");
    await name.press("Enter");
    await page.getByRole("heading", { name: /^What fake is set to/ }).waitFor({ timeout: 20_000 });
    // The scan ran again after naming: its row now names the camera.
    await until(() => sent.filter((each) => each.argv[1] === "scan").length === 2);
    const listed = execFileSync(velmorProgram, ["camera", "ls"], {
      cwd: folder.path,
      encoding: "utf8",
      env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") },
    });
    assert.match(listed, new RegExp(`^fake\t${line.address.replace(/\./g, "\\.")}`, "m"));
    assert.equal(await page.getByRole("combobox", { name: "Camera", exact: true }).inputValue(), "fake");
  });

  test("the settings table reads the camera and compares it with the camera node", async () => {
    const table = page.locator(".settings-table");
    await table.waitFor({ timeout: 30_000 });
    const exposure = table.locator('tr[data-feature="ExposureTimeAbs"]');
    assert.match(await exposure.innerText(), /not set/);
    assert.match(await page.locator(".settings-note").first().innerText(), /this camera does not have|more at a higher level|Changes go/);
    await checkedShot(page.locator(".camera-settings"), folder.path, "camera-settings", { reference: true });
  });

  test("the live view shows frames with the meter and caption", async () => {
    await page.getByRole("button", { name: "Start live view" }).click();
    await caption().getByText(/· [3-9] frames|· \d\d+ frames/).waitFor({ timeout: 30_000 });
    const text = await caption().innerText();
    assert.match(text, /^fake · 512×512 · \d+ frames, about \d+\.\d a second\. Pixels, not millimetres: a live view has no calibration\.$/);
    const meter = await page.getByLabel("Meter").innerText();
    assert.match(meter, /Sharpness \d+\.\d/);
    assert.match(meter, /Brightness \d+%/);
    const every = grabs(sent);
    assert.deepEqual(every[0].argv.slice(0, 6), ["camera", "grab", "fake", "--width", "900", "--measure"]);
    const shot = await checkedShot(page.locator(".live-view"), folder.path, "camera-live-view");
    assert.ok(shot.width > 400);
  });

  test("zooming in sends the window as --crop", async () => {
    await page.getByRole("button", { name: "Zoom in" }).click();
    assert.equal(await page.getByLabel("Magnification").innerText(), "×1.3");
    await caption().getByText("410×410 of it at full resolution").waitFor({ timeout: 30_000 });
    // The answer is recorded after the page has drawn it, so wait for the record.
    await until(() => crops(sent).includes("51,51,410,410"));
    assert.equal(crops(sent)[0], "51,51,410,410");
    // Above 3× the picture is drawn with square pixels.
    for (let i = 0; i < 5; ++i) await page.getByRole("button", { name: "Zoom in" }).click();
    assert.equal(await page.getByLabel("Magnification").innerText(), "×3.8");
    await caption().getByText("136×136 of it at full resolution").waitFor({ timeout: 30_000 });
    await countComesTo(page.locator(".live-box.live-pixelated"), 1, "square pixels above 3×");
    await page.locator(".live-box").dblclick();
    assert.equal(await page.getByLabel("Magnification").innerText(), "×1.0");
    // A notch of the wheel over the top left corner zooms by 1.1 about it.
    const box = await page.locator(".live-box").boundingBox();
    await page.mouse.move(box.x + 1, box.y + 1);
    await page.mouse.wheel(0, -100);
    assert.equal(await page.getByLabel("Magnification").innerText(), "×1.1");
    await caption().getByText("466×466 of it at full resolution").waitFor({ timeout: 30_000 });
    await until(() => crops(sent).at(-1) === "0,0,466,466");
    await page.getByRole("button", { name: "Show the whole picture" }).click();
    await caption().getByText(/^fake · 512×512 · \d+ frames/).waitFor({ timeout: 30_000 });
  });

  test("another page stops the live view; coming back keeps the page as it was", async () => {
    await page.getByRole("button", { name: "Target", exact: true }).click();
    // Once the Camera page is hidden and the grab under way then is answered, no grab is asked.
    await caption().waitFor({ state: "hidden", timeout: 20_000 });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    await until(() => sent.open === 0);
    const asked = () => sent.asked.filter((argv) => argv[0] === "camera" && argv[1] === "grab").length;
    const stopped = asked();
    // Nothing is to come here: the time only gives a loop that did not stop the chance to show it.
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(asked(), stopped, "no grab asked while another page is shown");
    await page.getByRole("button", { name: "Camera", exact: true }).click();
    await page.getByRole("button", { name: "Start live view" }).waitFor({ timeout: 5_000 });
    assert.match(await caption().innerText(), /^fake · 512×512/);
    await page.getByRole("button", { name: "Start live view" }).click();
    await caption().getByText(/· [1-9]\d* frames?/).waitFor({ timeout: 30_000 });
  });

  test("two failed grabs in a row after a good one stop the view; the check lists what failed first", async () => {
    const before = grabs(sent).length;
    await line.stopCamera();
    await page.getByText("The camera did not start.").waitFor({ timeout: 60_000 });
    // An answer is recorded once its body is read, which can be after the page has shown it.
    await until(() => grabs(sent).slice(before).filter((each) => each.exit !== 0).length >= 2);
    const after = grabs(sent).slice(before);
    const failed = after.filter((each) => each.exit !== 0);
    assert.equal(failed.length, 2, JSON.stringify(after.map((each) => each.exit)));
    assert.notEqual(after.at(-1).exit, 0);
    assert.match(await page.locator(".live-trouble").innerText(), /did not answer/);
    assert.doesNotMatch(await page.locator(".live-trouble").innerText(), /^Error:/m);
    await page.getByRole("button", { name: "Start live view" }).waitFor();
    await page.getByRole("button", { name: "Check the connection" }).click();
    const checks = page.locator(".live-checks li");
    await checks.first().waitFor({ timeout: 90_000 });
    assert.notEqual(await checks.first().locator(".check-state").innerText(), "ok");
    await line.startCamera();
  });

  test("a settings read holds the queue: the live view waits for it", async () => {
    // The read is held back on its way so that the live view certainly starts behind it.
    await page.route("**/api/verb", async (route) => {
      const argv = JSON.parse(route.request().postData() ?? "{}").argv ?? [];
      if (argv[1] === "info") await new Promise((resolve) => setTimeout(resolve, 1500));
      await route.continue();
    });
    await page.getByRole("button", { name: "Re-read" }).click();
    await page.getByRole("button", { name: "Start live view" }).click();
    await page.getByText("Waiting for reading its settings to finish: the camera takes one request at a time.").waitFor({ timeout: 5_000 });
    await caption().getByText(/· [1-9]\d* frames?/).waitFor({ timeout: 30_000 });
    await page.unroute("**/api/verb");
    await page.getByRole("button", { name: "Stop live view" }).click();
  });

  test("a setting changed on the camera, then kept in the inspection", async () => {
    const row = page.locator('.settings-table tr[data-feature="TriggerMode"]');
    await row.getByRole("combobox").selectOption("On");
    await row.getByRole("combobox").and(page.locator(":enabled")).waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => {
      const select = document.querySelector('tr[data-feature="TriggerMode"] select');
      return select && !select.disabled && select.value === "On";
    }, undefined, { timeout: 30_000 });
    await until(() => sent.some((each) => each.argv[1] === "try"));
    const tried = sent.find((each) => each.argv[1] === "try");
    assert.deepEqual(tried.argv, ["camera", "try", "fake", "TriggerMode=On"]);
    assert.equal(tried.exit, 0);
    await row.getByRole("button", { name: "keep it" }).click();
    await row.locator("td").nth(1).getByText("On", { exact: true }).waitFor({ timeout: 20_000 });
    const draft = readFileSync(join(folder.path, "line", ".pipeline.draft.toml"), "utf8");
    assert.match(draft, /TriggerMode = "On"/);
    await countComesTo(row.getByRole("button", { name: "keep it" }), 0, "keep it gone once the inspection says the same");
    // A number typed and sent with Enter; kept as the node's own parameter.
    const exposure = page.locator('.settings-table tr[data-feature="ExposureTimeAbs"]');
    await exposure.getByRole("textbox").fill("5000");
    const from = sent.length;
    await exposure.getByRole("textbox").press("Enter");
    // Sent, then the settings read again.
    await until(() => {
      const since = sent.slice(from);
      const tried = since.findIndex((each) => each.argv.join(" ") === "camera try fake ExposureTimeAbs=5000" && each.exit === 0);
      return tried !== -1 && since.slice(tried).some((each) => each.argv[1] === "info");
    });
    // The row shows the value read back (what keep it keeps) once the field takes typing again.
    await exposure.getByRole("textbox").and(page.locator(":enabled")).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Re-read", exact: true }).waitFor({ timeout: 20_000 });
    await exposure.getByRole("button", { name: "keep it" }).click();
    await exposure.locator("td").nth(1).getByText("5000", { exact: true }).waitFor({ timeout: 20_000 });
    assert.match(readFileSync(join(folder.path, "line", ".pipeline.draft.toml"), "utf8"), /exposure_us = 5000/);
    // Put back, so that the capture below is free-running.
    await row.getByRole("combobox").selectOption("Off");
    await page.waitForFunction(() => {
      const select = document.querySelector('tr[data-feature="TriggerMode"] select');
      return select && !select.disabled && select.value === "Off";
    }, undefined, { timeout: 30_000 });
  });

  test("a picture is saved into the folder chosen for this camera", async () => {
    await page.getByRole("button", { name: /^Capture/ }).click();
    const save = page.getByRole("button", { name: "Trigger and save" });
    assert.equal(await save.isDisabled(), true);
    // Browsing starts in the inspection's folder and gives the folder's full path.
    await page.getByRole("button", { name: "Browse…" }).click();
    await page.getByRole("dialog", { name: "Choose a folder" }).getByRole("button", { name: "Use this folder" }).click();
    assert.equal(await page.getByLabel("Folder to save into").inputValue(), join(folder.path, "line"));
    const pictures = join(folder.path, "pictures");
    await page.getByLabel("Folder to save into").fill(pictures);
    // The view shows the saved picture in place of the live one.
    await page.getByRole("button", { name: "Start live view" }).click();
    await caption().getByText(/· [1-9]\d* frames?/).waitFor({ timeout: 30_000 });
    assert.equal(await page.getByLabel("Meter").count(), 0);
    await save.click();
    await page.getByAltText("The saved picture").waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Start live view" }).waitFor({ timeout: 5_000 });
    const saved = caption().getByText(/Saved as .*\.png\.$/);
    await saved.waitFor({ timeout: 30_000 });
    const path = /Saved as (.*)\.$/.exec(await saved.innerText())[1];
    assert.ok(path.startsWith(pictures), path);
    assert.ok(existsSync(path));
    assert.match(await caption().innerText(), /^the next frame/);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem("velmor-record-folders")));
    assert.deepEqual(stored, { "./fake": pictures });
    // The folder is named in a dialog that offers the folder chosen, and is listed once named.
    const named = page.getByRole("region", { name: "Named folders" });
    await named.getByRole("button", { name: "Add", exact: true }).click();
    const naming = page.getByRole("dialog", { name: "Name a folder" });
    assert.equal(await naming.getByLabel("Folder it names").inputValue(), pictures);
    assert.equal(await naming.getByRole("button", { name: "Add" }).isDisabled(), true);
    await naming.getByLabel("Name for the folder").fill("parts");
    await naming.getByRole("button", { name: "Add" }).click();
    await named.getByText("parts", { exact: true }).waitFor({ timeout: 20_000 });
    await countComesTo(naming, 0, "the dialog closed once the folder is named");
  });
});
