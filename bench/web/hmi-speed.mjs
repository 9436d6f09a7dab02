// The operator screen, side by side in one Chromium and served by the same `velmor serve`: a
// frame of a 40-element screen drawn (from the start of its redraw to the screen committed) within
// twice the time a 1-element screen takes, both fed the same way by a running inspection
// publishing its parts.
//
//   node bench/web/hmi-speed.mjs [the velmor program]
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { writeHmiInspection } from "../../tests/web/hmi_fixture.mjs";
import { benchServed, endAtExit, median, velmorProgram } from "./bench-run.mjs";

const FRAMES = 30;

// Forty elements of every kind a line shows, in 3 x 2 cells: lights, values, counters, times,
// numbers, pictures, texts and clocks.
const MIX = [
  ["verdict_light", "result.verdict"],
  ["value", "meas.average"],
  ["value", "meas.contrast"],
  ["counter", "meas.pixel_count"],
  ["cycle_time", undefined],
  ["number", "meas.select.low"],
  ["image", "cam.image"],
  ["text", undefined],
  ["clock", undefined],
  ["value", "nowhere.value"],
];

function screenFile(count) {
  let text = 'view_version = 1\n\n[view]\ntitle = "bench"\ncolumns = 24\nrows = 12\ntheme = "dark"\n';
  for (let i = 0; i < count; ++i) {
    const [kind, bind] = MIX[i % MIX.length];
    text += `\n[[element]]\nid = "e${i}"\nkind = "${kind}"\nat = { col = ${(i % 8) * 3}, row = ${Math.floor(i / 8) * 2}, w = 3, h = 2 }\n`;
    if (bind) text += `bind = "${bind}"\n`;
    if (kind === "text") text += 'text = "Station 3"\n';
  }
  return text;
}

function writeInspection(folder, name, count) {
  const at = writeHmiInspection(join(folder, name));
  mkdirSync(join(at, "hmi"));
  writeFileSync(join(at, "hmi", "main.view.toml"), screenFile(count));
  return at;
}

// Collects every redraw and drawn mark as they are made (the page keeps only the latest).
function observeDraws() {
  window.velmorDraws = [];
  let start;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name === "velmor-screen-redraw") start = entry.startTime;
      else if (entry.name === "velmor-screen-drawn" && start !== undefined) {
        window.velmorDraws.push(entry.startTime - start);
        start = undefined;
      }
    }
  }).observe({ type: "mark", buffered: true });
}

async function drawTimes(browser, server, folder, pipeline) {
  const run = endAtExit(spawn(velmorProgram, ["run", pipeline, "--follow", "--publish"], { cwd: folder, stdio: "ignore" }));
  const ended = new Promise((resolve) => run.on("exit", resolve));
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    await context.addInitScript(observeDraws);
    const page = await context.newPage();
    const address = new URL("hmi.html", server.origin);
    address.searchParams.set("pipeline", pipeline);
    address.searchParams.set("view", "main");
    address.searchParams.set("token", server.token);
    await page.goto(address.href);
    // The first frames warm the page; the next ones are timed.
    await page.waitForFunction((wanted) => window.velmorDraws.length >= wanted, FRAMES + 5, { timeout: 120_000 });
    return (await page.evaluate(() => window.velmorDraws)).slice(5);
  } finally {
    await context.close();
    run.kill("SIGTERM");
    await ended;
  }
}

await benchServed(async (server, browser, folder) => {
  const one = await drawTimes(browser, server, folder, writeInspection(folder, "one", 1));
  const forty = await drawTimes(browser, server, folder, writeInspection(folder, "forty", 40));
  const oneMs = median(one);
  const fortyMs = median(forty);
  const ratio = fortyMs / oneMs;
  console.log(`a frame of a 1-element screen drawn: ${oneMs.toFixed(2)} ms (median of ${one.length})`);
  console.log(`a frame of a 40-element screen drawn: ${fortyMs.toFixed(2)} ms (median of ${forty.length})`);
  console.log(`40 against 1: ${ratio.toFixed(2)}x (goal: within 2x)`);
  return ratio <= 2;
});
