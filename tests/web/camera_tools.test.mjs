// The Camera page's two tools in Debian's Chromium against the real `velmor serve`: a brightness
// tune of aravis's fake GigE camera (on a cable of its own) streams its trials, says what it
// reached and puts the settings back on Undo; a checkerboard drawn by the test is refused when
// miscounted, then measured, shown with its corners over the picture, saved and attached to the
// inspection's camera node; and a robot stop's pixel is read from a picture the camera takes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { boardPng } from "./camtune_board.mjs";
import { startFakeCameraLine } from "./fake_camera.mjs";
import { checkedShot, countComesTo, launchBrowser, showPage, startServer, temporaryFolder, velmorProgram, waitUntil } from "./harness.mjs";

const folder = temporaryFolder("velmor-camera-tools-");
const velmor = (...argv) =>
  execFileSync(velmorProgram, argv, {
    cwd: folder.path,
    encoding: "utf8",
    env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") },
  });
velmor("new", "line", "--at", folder.path);
const pipeline = join(folder.path, "line", "pipeline.toml");
// An edge finder after the camera node, whose position a robot stop reads.
appendFileSync(
  pipeline,
  'next = "find"\n\n[[node]]\nid = "find"\ntype = "edge_finder"\n' +
    'params = { image = "cam.image", region = { kind = "rect", center = [256, 256], size = [400, 400] }, edge = { min_contrast = 5 } }\n',
);
const line = await startFakeCameraLine(folder.path);
if (line.skip) console.log(`# the tune is skipped: ${line.skip}`);
else velmor("camera", "add", "fake", line.address);

// What the page sent to api/verb and api/stream, in order.
function recordCommands(page) {
  const sent = [];
  page.on("request", (request) => {
    if (!/\/api\/(verb|stream)$/.test(request.url())) return;
    sent.push(JSON.parse(request.postData() ?? "{}").argv ?? []);
  });
  return sent;
}

describe("the Camera page's tune and calibration", () => {
  let server;
  let browser;
  let page;
  let sent;

  before(async () => {
    server = line.skip ? await startServer(folder.path) : line.server;
    browser = await launchBrowser();
    page = await (await browser.newContext({ viewport: { width: 1280, height: 1400 } })).newPage();
    sent = recordCommands(page);
    const address = new URL(server.url);
    address.searchParams.set("pipeline", join(folder.path, "line"));
    await page.goto(address.href);
    await showPage(page, "Camera", page.getByRole("combobox", { name: "Camera", exact: true }));
  });

  after(async () => {
    await browser?.close();
    if (line.skip) await server?.stop();
    else await line.stop();
    folder.remove();
  });

  test("a brightness tune of the fake camera reaches its target and can be undone", { skip: line.skip }, async () => {
    // The chooser is taken once the page has the named cameras; where it never has them, the
    // failure says what the page sent and showed.
    const chooser = page.getByRole("combobox", { name: "Camera", exact: true });
    await waitUntil(
      () => chooser.isEnabled(),
      async () =>
        `the named cameras listed, the Camera chooser enabled (sent: ${sent.map((argv) => argv.slice(0, 2).join(" ")).join(", ")}; ` +
        `shown: ${(await page.locator(".camera-failure").allInnerTexts()).join(" / ") || "no failure"})`,
      60_000,
    );
    await chooser.selectOption("fake");
    await page.getByRole("button", { name: /^Setup/ }).click();
    const tool = page.getByRole("region", { name: "Tune the camera" });
    await tool.getByLabel(/Target brightness/).fill("40");
    await tool.getByRole("button", { name: "Tune", exact: true }).click();
    const outcome = tool.getByLabel("Tune outcome");
    await outcome.waitFor({ timeout: 0 });
    assert.match(await outcome.innerText(), /^Reached \d+\.\d% at \d+ µs( and gain \d+\.\d\d)?\. In the camera only, until a run applies the inspection's settings\./);
    assert.ok((await tool.getByRole("table", { name: "Trials" }).locator("tbody tr").count()) >= 1);
    const tune = sent.find((argv) => argv[1] === "tune");
    assert.deepEqual(tune, ["camera", "tune", "fake", "--goal", "exposure", "--target", "0.4", "--json"]);
    await outcome.getByRole("button", { name: "Undo" }).click();
    await outcome.getByRole("button", { name: "Undo" }).waitFor({ state: "detached", timeout: 0 });
    const undo = sent.find((argv) => argv[1] === "try");
    assert.deepEqual(undo.slice(0, 3), ["camera", "try", "fake"]);
    assert.match(undo[3], /^ExposureTimeAbs=\d/);
  });

  test("a checkerboard is measured, shown, saved and attached", async () => {
    const board = join(folder.path, "board.png");
    writeFileSync(board, boardPng(10, 7, 40));
    await page.getByRole("button", { name: /^Calibration/ }).click();
    const place = page.getByRole("region", { name: "Calibration" });
    await place.getByRole("radio", { name: "Checkerboard" }).check();
    await place.getByLabel("Picture", { exact: true }).fill(board);
    await place.getByLabel("Inner corners across").fill("1");
    await place.getByLabel("Inner corners down").fill("6");
    const run = place.getByRole("button", { name: "Run", exact: true });
    assert.equal(await run.isDisabled(), true);
    assert.match(await run.getAttribute("title"), /^Count the inner corners/);
    // A count that does not match the board is refused over its picture.
    await place.getByLabel("Inner corners across").fill("8");
    await place.getByLabel("Square, mm").fill("5");
    await run.click();
    const refusal = place.locator(".calibration-refused");
    await refusal.waitFor({ timeout: 0 });
    assert.match(await refusal.innerText(), /^Not calibrated\. Found 54 corners where a 8 x 6 board has 48\./);
    await place.locator(".calibration-overlay").waitFor();

    await place.getByLabel("Inner corners across").fill("9");
    await run.click();

    const summary = place.getByLabel("Calibration summary");
    await summary.waitFor({ timeout: 0 });
    const lines = await summary.innerText();
    assert.match(lines, /^0\.125000 mm per pixel$/m);
    assert.match(lines, /^54 corners, 9 x 6$/m);
    await countComesTo(place.locator(".calibration-overlay .overlay-point"), 54, "a point drawn for each corner found");
    assert.match(await place.locator("figcaption").innerText(), /^Corners found, coloured against the limit; residuals drawn/);
    await checkedShot(place.locator(".calibration-figure"), folder.path, "calibration-overlay", { reference: true });

    const before = readFileSync(pipeline, "utf8");
    const fileName = await place.getByLabel("File name").inputValue();
    await place.locator(".calibration-save").getByRole("button", { name: "Save" }).click();
    const saved = place.getByLabel("Saved calibration");
    const file = join(folder.path, "line", "calibration", fileName);
    await saved.getByText(`Saved as ${file}.`).waitFor({ timeout: 0 });
    assert.match(readFileSync(file, "utf8"), /^mm_per_px = 0\.12(5|49999)/m);
    assert.match(await saved.innerText(), /cam\.calibration/);
    await saved.getByRole("button", { name: "Attach" }).click();
    await saved.getByText(`cam.calibration = calibration/${fileName}`).waitFor({ timeout: 0 });

    // The edit went to the working copy; the shell's Save writes it into pipeline.toml, byte for
    // byte what the command line writes.
    await page.locator(".shell-bar").getByRole("button", { name: "Save", exact: true }).click();
    // Beside pipeline.toml, so the file it names is found from it too.
    const expected = join(folder.path, "line", "expected.toml");
    writeFileSync(expected, before);
    velmor("set", expected, "cam", "calibration", `calibration/${fileName}`);
    const wanted = readFileSync(expected, "utf8");
    rmSync(expected);
    // The save is done when the shell no longer marks unsaved changes (it writes the file first),
    // or it failed when the shell shows why; the test's own time limit bounds the wait.
    const unsaved = page.locator(".shell-bar .shell-dirty");
    const refused = page.locator(".shell-message");
    while (readFileSync(pipeline, "utf8") === before && (await unsaved.count()) > 0 && (await refused.count()) === 0) {
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(await refused.count(), 0, (await refused.allInnerTexts()).join("\n"));
    await unsaved.waitFor({ state: "detached", timeout: 0 });
    assert.equal(readFileSync(pipeline, "utf8"), wanted);
    assert.ok(existsSync(file));
  });

  test("a robot stop's pixel is read from a picture the camera takes, and four stops make a map", { skip: line.skip }, async () => {
    const place = page.getByRole("region", { name: "Calibration" });
    await place.getByRole("radio", { name: "Camera to robot" }).check();
    const pictures = join(folder.path, "robot");
    mkdirSync(pictures);
    await place.getByLabel("Folder for pictures").fill(pictures);
    assert.equal(await place.getByLabel("Point to read").inputValue(), "find.position");
    const stops = place.getByRole("table", { name: "Robot stops" });
    await stops.locator("tbody tr").first().getByRole("button", { name: "Find" }).click();
    const pixelX = place.getByLabel("Stop 1 Pixel X");
    const failure = page.locator(".camera-failure .ui-banner-text, .camera-tool-failure");
    while ((await pixelX.inputValue()) === "" && (await failure.count()) === 0) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const saved = sent.find((argv) => argv[1] === "save");
    assert.deepEqual(saved, ["camera", "save", "fake", pictures, "--json"]);
    const ran = sent.find((argv) => argv[0] === "run");
    assert.deepEqual(ran, ["run", ran[1], "--input", ran[3], "--author", "--json"]);
    assert.match(ran[1], /line[\\/]/);
    assert.ok(ran[3].startsWith(pictures), ran[3]);
    // The edge is found on the fake's picture, or the stop says why not, naming the picture.
    if ((await pixelX.inputValue()) !== "") {
      assert.match(await pixelX.inputValue(), /^\d+\.\d{3}$/);
      assert.match(await place.getByLabel("Stop 1 Pixel Y").inputValue(), /^\d+\.\d{3}$/);
    } else {
      assert.match(await failure.innerText(), /^Stop 1: find\.position found nothing \(.*\), in \/.*\.png\.$/);
    }

    // Four stops typed in: a map with a residual at each stop.
    await place.getByRole("button", { name: "Add stop" }).click();
    const typed = [
      ["100", "200", "10", "20"],
      ["110", "200", "110", "20"],
      ["100", "210", "10", "120"],
      ["110", "210", "110", "125"],
    ];
    for (const [i, values] of typed.entries()) {
      for (const [j, field] of ["Robot X, mm", "Robot Y, mm", "Pixel X", "Pixel Y"].entries()) {
        await place.getByLabel(`Stop ${i + 1} ${field}`).fill(values[j]);
      }
    }
    await place.getByRole("button", { name: "Run", exact: true }).click();
    const summary = place.getByLabel("Calibration summary");
    await summary.getByText(/^affine map from 4 stops/).waitFor({ timeout: 0 });
    assert.match(await summary.innerText(), /^RMS 0\.1219 mm, worst 0\.1249 mm at stop 3$/m);
    assert.equal(await stops.locator("tbody tr").nth(2).locator("td").nth(6).innerText(), "0.125 mm");
    const calibrate = sent.filter((argv) => argv[0] === "calibrate").at(-1);
    assert.deepEqual(calibrate, ["calibrate", "--robot", "-", "--model", "affine", "--dry-run", "--json"]);
    assert.equal(await place.getByLabel("File name").inputValue(), "fake-robot.toml");
  });
});
