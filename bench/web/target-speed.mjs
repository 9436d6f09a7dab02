// The Target page's Machines place, side by side in one Chromium and served by the same
// `velmor serve`: from pressing Target to every row shown with what its line runs, with 20
// machines against with one. Twenty must be shown within twice the time of one.
//
//   node bench/web/target-speed.mjs [the velmor program]
const ROUNDS = 9;
const MACHINES = 20;
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { benchServed, median, velmorProgram } from "./bench-run.mjs";

// Opens the editor, shows the Target page and gives the milliseconds from the press to every row
// carrying its line's details.
async function shownMs(browser, server, rows) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.getByRole("button", { name: "Target", exact: true }).waitFor();
  const ms = await page.evaluate(
    (rows) =>
      new Promise((resolve) => {
        const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Target");
        const start = performance.now();
        button.click();
        const look = () => {
          const shown = [...document.querySelectorAll("li.target-row")];
          if (shown.length === rows && shown.every((row) => row.querySelector(".target-details"))) {
            resolve(performance.now() - start);
          } else requestAnimationFrame(look);
        };
        look();
      }),
    rows,
  );
  await context.close();
  return ms;
}

async function timed(browser, server, rows) {
  const times = [];
  // The first round warms the server and the browser.
  for (let round = 0; round <= ROUNDS; ++round) {
    const ms = await shownMs(browser, server, rows);
    if (round > 0) times.push(ms);
  }
  return median(times);
}

await benchServed(async (server, browser, folder) => {
  const velmor = (...argv) =>
    execFileSync(velmorProgram, argv, { cwd: folder, encoding: "utf8", env: { ...process.env, VELMOR_HOME: join(folder, ".velmor-home") } });
  velmor("target", "here", "this_machine");
  const oneMs = await timed(browser, server, 1);
  for (let i = 1; i < MACHINES; ++i) {
    const place = join(folder, `line${i}`);
    mkdirSync(place);
    velmor("target", "add", `line${i}`, place);
  }
  const twentyMs = await timed(browser, server, MACHINES);
  console.log(`BM_WebMachinesShownOne       ${oneMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`BM_WebMachinesShownTwenty    ${twentyMs.toFixed(1)} ms (median of ${ROUNDS}, ${MACHINES} machines)`);
  console.log(`twenty / one                 ${(twentyMs / oneMs).toFixed(2)} (limit 2.00)`);
  return twentyMs <= 2 * oneMs;
});
