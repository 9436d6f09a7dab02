// The Camera page's live view against aravis's fake GigE camera, side by side in one Chromium and
// served by the same `velmor serve`: the frames a second the live view shows at --width 900,
// against the same `camera grab` sent again and again through /api/verb by the bench from that
// page. The live view must show at least 0.8 times as many.
//
//   node bench/web/camera-speed.mjs [the velmor program]
//
// It runs itself inside tests/gige/isolated-network, so the camera's cable and every scan stay on
// this machine.
import { spawnSync } from "node:child_process";
import { networkInterfaces } from "node:os";
import { join } from "node:path";

const ROUNDS = 5;
const ROUND_MS = 4000;

const root = join(import.meta.dirname, "..", "..");
if (!Object.keys(networkInterfaces()).every((name) => name === "lo")) {
  const wrapped = spawnSync(join(root, "tests", "gige", "isolated-network"), [process.execPath, import.meta.filename, ...process.argv.slice(2)], {
    stdio: "inherit",
  });
  process.exit(wrapped.status ?? 1);
}

if (process.argv[2]) process.env.VELMOR_PROGRAM = process.argv[2];
const harness = await import("../../tests/web/harness.mjs");
const { startFakeCameraLine } = await import("../../tests/web/fake_camera.mjs");
const { median } = await import("./bench-run.mjs");

const folder = harness.temporaryFolder("velmor-bench-camera-");
const line = await startFakeCameraLine(folder.path);
if (line.skip) {
  console.log(`the camera bench cannot run here: ${line.skip}`);
  folder.remove();
  process.exit(1);
}
let ok = false;
const browser = await harness.launchBrowser();
try {
  spawnSync(harness.velmorProgram, ["camera", "add", "fake", line.address], {
    cwd: folder.path,
    env: { ...process.env, VELMOR_HOME: join(folder.path, ".velmor-home") },
  });
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 1000 } })).newPage();
  let grabBody;
  page.on("request", (request) => {
    if (!request.url().endsWith("/api/verb")) return;
    const body = request.postData() ?? "";
    if (JSON.parse(body).argv?.[1] === "grab") grabBody ??= body;
  });
  let token = "";
  page.on("request", (request) => {
    token ||= request.headers().authorization ?? "";
  });
  await page.goto(line.server.url);
  await page.evaluate(() => localStorage.setItem("velmor-camera-spot", "setup"));
  await page.reload();
  await page.getByRole("button", { name: "Camera", exact: true }).click();
  const frames = async () => Number(/· (\d+) frames?/.exec(await page.locator(".live-caption").innerText())?.[1] ?? 0);

  const view = [];
  const direct = [];
  for (let round = 0; round <= ROUNDS; ++round) {
    // The live view: frames shown over the round, once it shows frames.
    await page.getByRole("button", { name: "Start live view" }).click();
    await page.locator(".live-caption").getByText(/· [2-9] frames|· \d\d+ frames/).waitFor({ timeout: 60_000 });
    const from = await frames();
    const start = Date.now();
    await page.waitForTimeout(ROUND_MS);
    const shown = (await frames()) - from;
    const viewPerSecond = (shown * 1000) / (Date.now() - start);
    await page.getByRole("button", { name: "Stop live view" }).click();
    await page.waitForTimeout(500);
    // The same grab, one after another, through /api/verb from the same page.
    const directPerSecond = await page.evaluate(
      async ({ body, token, roundMs }) => {
        const headers = { Authorization: token, "Content-Type": "application/json" };
        let count = 0;
        const start = performance.now();
        while (performance.now() - start < roundMs) {
          const answer = await (await fetch("api/verb", { method: "POST", headers, body })).json();
          if (answer.exit === 0) count += 1;
        }
        return (count * 1000) / (performance.now() - start);
      },
      { body: grabBody, token, roundMs: ROUND_MS },
    );
    // The first round warms the server, the camera and the browser.
    if (round === 0) continue;
    view.push(viewPerSecond);
    direct.push(directPerSecond);
  }
  const viewRate = median(view);
  const directRate = median(direct);
  console.log(`BM_WebLiveViewFramesPerSecond   ${viewRate.toFixed(2)} /s (median of ${ROUNDS}, --width 900)`);
  console.log(`BM_WebCameraGrabRepeated        ${directRate.toFixed(2)} /s (median of ${ROUNDS})`);
  console.log(`live view / grabs               ${(viewRate / directRate).toFixed(2)} (at least 0.80)`);
  ok = viewRate >= 0.8 * directRate;
} finally {
  await browser.close();
  await line.stop();
  folder.remove();
}
process.exit(ok ? 0 : 2);
