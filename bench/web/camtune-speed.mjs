// The Camera page's calibration overlay, side by side in one Chromium and served by the same
// `velmor serve`: a 9 × 6 checkerboard measured on the Calibration place, from the `calibrate`
// answer to the picture shown with its corners, squares and residuals drawn over it, against the
// same picture (the answer's own PNG) shown alone in that page. Within 1.5 times.
//
//   node bench/web/camtune-speed.mjs [the velmor program]
const ROUNDS = 9;
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { benchServed, median, noteVerbs, velmorProgram } from "./bench-run.mjs";
// Loaded after bench-run.mjs has named the program: the board's module loads the harness, which
// reads the program's name once, when it is first loaded.
const { boardPng } = await import("../../tests/web/camtune_board.mjs");

await benchServed(async (server, browser, folder) => {
  execFileSync(velmorProgram, ["new", "line", "--at", folder], { cwd: folder, stdio: "ignore" });
  const board = join(folder, "board.png");
  // 10 × 7 squares of 64 pixels: 9 × 6 inner corners on a 768 × 576 picture.
  writeFileSync(board, boardPng(10, 7, 64));

  const context = await browser.newContext({ viewport: { width: 1400, height: 1200 } });
  await context.addInitScript(noteVerbs);
  const page = await context.newPage();
  const address = new URL(server.url);
  address.searchParams.set("pipeline", join(folder, "line"));
  await page.goto(address.href);
  await page.getByRole("button", { name: "Camera", exact: true }).click();
  await page.getByRole("button", { name: /^Calibration/ }).click();
  const place = page.getByRole("region", { name: "Calibration" });
  await place.getByRole("radio", { name: "Checkerboard" }).check();
  await place.getByLabel("Picture", { exact: true }).fill(board);
  await place.getByLabel("Inner corners across").fill("9");
  await place.getByLabel("Inner corners down").fill("6");
  await place.getByLabel("Square, mm").fill("5");

  const overlay = [];
  const alone = [];
  for (let round = 0; round <= ROUNDS; ++round) {
    const from = await page.evaluate(() => performance.now());
    await place.getByRole("button", { name: "Run", exact: true }).click();
    // The answer of this round's `calibrate`, and the overlay drawn after it.
    const timing = await page.waitForFunction(
      (from) => {
        const run = window.velmorVerbs.find((v) => v.argv[0] === "calibrate" && v.start > from);
        const drawn = run && performance.getEntriesByName("velmor-calibration-drawn").find((m) => m.startTime > run.end);
        return drawn ? { answered: run.end, drawn: drawn.startTime } : false;
      },
      from,
      { timeout: 30_000 },
    );
    const { answered, drawn } = await timing.jsonValue();
    // The same picture alone: put in the page, loaded, and the frame after it.
    const aloneMs = await page.evaluate(async () => {
      const run = window.velmorVerbs.filter((v) => v.argv[0] === "calibrate").at(-1);
      const png = JSON.parse(JSON.parse(run.text).stdout).image.png;
      const picture = document.createElement("img");
      const start = performance.now();
      await new Promise((resolve, reject) => {
        picture.onload = resolve;
        picture.onerror = reject;
        picture.src = png;
        document.body.append(picture);
      });
      const shown = await new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
      picture.remove();
      return shown - start;
    });
    // The first round warms the server and the browser.
    if (round === 0) continue;
    overlay.push(drawn - answered);
    alone.push(aloneMs);
  }
  await context.close();

  const overlayMs = median(overlay);
  const aloneMs = median(alone);
  console.log(`BM_WebCalibrationOverlayDrawn  ${overlayMs.toFixed(1)} ms (median of ${ROUNDS}, 54 corners)`);
  console.log(`BM_WebBoardPictureAlone        ${aloneMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`overlay / picture              ${(overlayMs / aloneMs).toFixed(2)} (limit 1.50)`);
  return overlayMs <= 1.5 * aloneMs;
});
