// The Node Builder page's code editor, side by side in one Chromium and served by the same
// `velmor serve`: a 2,000-line src/lib.rs opened in the Code place with the last build's
// diagnostics marked (a build that failed with one error every 20 lines), against the same file
// opened in another page that has not built it. From the click on Code to the text, its 2,000
// line numbers and every mark shown. Within 1.5 times.
//
// Builds with Debian's rustc and its wasm32 target (PATH /usr/bin:/bin, a cargo home of its own).
//
//   node bench/web/nodebuilder-speed.mjs [the velmor program]
const ROUNDS = 9;
const LINES = 2000;
const EVERY = 20;
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { benchServed, median, velmorProgram } from "./bench-run.mjs";

// The starter node's code, padded to LINES lines with small functions, one line in EVERY of them
// a type error.
function bigSource(starter) {
  const lines = starter.trimEnd().split("\n");
  let n = 0;
  while (lines.length < LINES) {
    n += 1;
    const bad = lines.length % EVERY === 0;
    lines.push(bad ? `fn padding_${n}() -> u32 { "not a number" }` : `fn padding_${n}() -> u32 { ${n} }`);
  }
  return `${lines.join("\n")}\n`;
}

async function openPage(browser, server, pipeline) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  const address = new URL(server.url);
  address.searchParams.set("pipeline", pipeline);
  await page.goto(address.href);
  await page.getByRole("button", { name: "Node Builder", exact: true }).click();
  await page.getByLabel("Node").selectOption("acme/big");
  return { context, page };
}

// Milliseconds from the click on Code to the file shown with `marks` lines marked.
async function timeOpen(page, length, marks) {
  await page.getByRole("button", { name: /^Projects/ }).click();
  await page.getByRole("heading", { name: "Projects" }).waitFor();
  const shown = page.evaluate(
    ({ length, marks, lines }) =>
      new Promise((resolve) => {
        const ready = () => {
          const area = document.querySelector('textarea[aria-label="src/lib.rs"]');
          return (
            area?.value.length === length &&
            document.querySelectorAll(".code-gutter .code-line").length === lines &&
            document.querySelectorAll(".code-gutter .code-error").length === marks
          );
        };
        setTimeout(() => resolve(Number.NaN), 60_000);
        const observer = new MutationObserver(() => {
          if (!ready()) return;
          observer.disconnect();
          resolve(performance.now() - window.velmorCodeClicked);
        });
        observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
        window.velmorCodeClicked = performance.now();
        // The place named Code, wherever the rail lists it.
        const code = [...document.querySelectorAll(".rail-places button")].find(
          (button) => button.querySelector(".rail-label")?.textContent === "Code",
        );
        code.click();
      }),
    // The editor numbers the empty line after the last line end too.
    { length, marks, lines: LINES + 1 },
  );
  return shown;
}

// The server's children inherit these: Debian's toolchain alone, with a cargo home of the bench's.
const cargoHome = mkdtempSync(join(tmpdir(), "velmor-bench-cargo-"));
process.env.PATH = "/usr/bin:/bin";
process.env.CARGO_HOME = cargoHome;
process.on("exit", () => rmSync(cargoHome, { recursive: true, force: true }));

await benchServed(async (server, browser, folder) => {
  execFileSync(velmorProgram, ["new", "line", "--at", folder], { cwd: folder });
  const pipeline = join(folder, "line");
  execFileSync(velmorProgram, ["node", "new", join(pipeline, "pipeline.toml"), "acme/big"], { cwd: folder });
  const source = join(pipeline, "nodes", "big", "src", "lib.rs");
  const text = bigSource(readFileSync(source, "utf8"));
  writeFileSync(source, text);
  const errors = text.split("\n").filter((line) => line.includes('"not a number"')).length;

  // One page builds the file once, so its Code place marks the errors; the other never builds.
  const marked = await openPage(browser, server, pipeline);
  await marked.page.getByRole("button", { name: /^Code/ }).click();
  await marked.page.getByLabel("src/lib.rs").press("Control+b");
  const built = marked.page.locator(".rail-build").filter({ hasText: /^Not built/ });
  await built.waitFor({ timeout: 300_000 });
  const line = await built.innerText();
  if (!/^Not built: \d+ errors\.$/.test(line)) throw new Error(`the build said "${line}", not its errors`);
  const plain = await openPage(browser, server, pipeline);

  const withMarks = [];
  const without = [];
  for (let round = 0; round <= ROUNDS; ++round) {
    const a = await timeOpen(marked.page, text.length, errors);
    const b = await timeOpen(plain.page, text.length, 0);
    if (Number.isNaN(a) || Number.isNaN(b)) throw new Error("the file was not shown with its marks within 60 s");
    // The first round warms the server and the browser.
    if (round === 0) continue;
    withMarks.push(a);
    without.push(b);
  }
  await marked.context.close();
  await plain.context.close();

  const markedMs = median(withMarks);
  const plainMs = median(without);
  console.log(`BM_WebCodeOpenedMarked       ${markedMs.toFixed(1)} ms (median of ${ROUNDS}, ${LINES} lines, ${errors} errors)`);
  console.log(`BM_WebCodeOpenedPlain        ${plainMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`marked / plain               ${(markedMs / plainMs).toFixed(2)} (limit 1.50)`);
  return markedMs <= 1.5 * plainMs;
});
