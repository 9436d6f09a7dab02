// The editor page against a page of React alone from the same build, side by side in one
// Chromium and served by the same `velmor serve`: the time from the start of navigation until
// the page's React tree is drawn, each load in a fresh browser context (nothing cached). The
// editor page must be interactive within twice the minimal page's time. The build must carry
// minimal.html, which a configuration with -DVELMOR_BENCH=ON adds.
//
//   node bench/web/speed.mjs [the velmor program]
const ROUNDS = 15;
import { benchServed, median, velmorProgram } from "./bench-run.mjs";

// Notes the moment #root is first given content, measured from the start of navigation.
function noteFirstDraw() {
  const look = () => {
    const root = document.getElementById("root");
    if (!root) return false;
    const seen = () => {
      if (root.firstElementChild && window.velmorDrawnAt === undefined) window.velmorDrawnAt = performance.now();
    };
    new MutationObserver(seen).observe(root, { childList: true });
    return true;
  };
  if (!look()) document.addEventListener("DOMContentLoaded", look, { once: true });
}

async function timeLoad(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(noteFirstDraw);
  const page = await context.newPage();
  const answer = await page.goto(address);
  if (answer.status() !== 200) throw new Error(`${address} answered ${answer.status()}`);
  await page.waitForFunction(() => window.velmorDrawnAt !== undefined, null, { timeout: 20_000 });
  const ms = await page.evaluate(() => window.velmorDrawnAt);
  await context.close();
  return ms;
}

await benchServed(async (server, browser) => {
  const editor = new URL(server.url);
  const minimal = new URL(server.url);
  minimal.pathname = "/minimal.html";
  const times = { editor: [], minimal: [] };
  // A first load of each warms the server and the browser's own start-up.
  await timeLoad(browser, editor.href);
  const probe = await fetch(minimal, { headers: { Authorization: `Bearer ${server.token}` } });
  if (probe.status !== 200) {
    throw new Error(`${velmorProgram} carries no minimal.html: configure its build with -DVELMOR_BENCH=ON`);
  }
  for (let round = 0; round < ROUNDS; ++round) {
    times.editor.push(await timeLoad(browser, editor.href));
    times.minimal.push(await timeLoad(browser, minimal.href));
  }
  const editorMs = median(times.editor);
  const minimalMs = median(times.minimal);
  const ratio = editorMs / minimalMs;
  console.log(`BM_WebEditorPageDrawn    ${editorMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`BM_WebMinimalPageDrawn   ${minimalMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`editor / minimal         ${ratio.toFixed(2)} (limit 2.00)`);
  return ratio <= 2;
});
