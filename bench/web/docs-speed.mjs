// The documentation viewer against the plain text of the page it shows, side by side in one
// Chromium and served by the same `velmor serve`: the time from the start of navigation until the
// viewer has drawn the page's heading, against the time until the browser has loaded the same
// page's Markdown as a text document. Each load is made in a fresh browser context (nothing
// cached). The viewer must show the page within 1.5 times the plain text's time.
//
//   node bench/web/docs-speed.mjs [the velmor program]
const ROUNDS = 15;
const PAGE = "nodes/tolerance";
import { benchServed, median } from "./bench-run.mjs";

// Notes the moment the viewer first draws a heading of the page, from the start of navigation.
function noteHeading() {
  const look = () => {
    const seen = () => {
      if (window.velmorShownAt === undefined && document.querySelector(".docs-page h1")) {
        window.velmorShownAt = performance.now();
      }
    };
    new MutationObserver(seen).observe(document.documentElement, { childList: true, subtree: true });
  };
  if (document.documentElement) look();
  else document.addEventListener("DOMContentLoaded", look, { once: true });
}

async function timeViewer(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript(noteHeading);
  const page = await context.newPage();
  const answer = await page.goto(address);
  if (answer.status() !== 200) throw new Error(`${address} answered ${answer.status()}`);
  await page.waitForFunction(() => window.velmorShownAt !== undefined, null, { timeout: 20_000 });
  const ms = await page.evaluate(() => window.velmorShownAt);
  await context.close();
  return ms;
}

// The Markdown as a text document: loaded once its body has arrived and been laid out.
async function timeText(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const answer = await page.goto(address, { waitUntil: "load" });
  if (answer.status() !== 200) throw new Error(`${address} answered ${answer.status()}`);
  const ms = await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd);
  await context.close();
  return ms;
}

await benchServed(async (server, browser) => {
  const viewer = new URL(`/docs/?token=${server.token}#${PAGE}`, server.origin).href;
  const text = new URL(`/docs/md/${PAGE}.md?token=${server.token}`, server.origin).href;
  await timeViewer(browser, viewer);
  await timeText(browser, text);
  const times = { viewer: [], text: [] };
  for (let round = 0; round < ROUNDS; ++round) {
    times.viewer.push(await timeViewer(browser, viewer));
    times.text.push(await timeText(browser, text));
  }
  const viewerMs = median(times.viewer);
  const textMs = median(times.text);
  const ratio = viewerMs / textMs;
  console.log(`BM_WebDocsPageShown      ${viewerMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`BM_WebDocsPlainText      ${textMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`viewer / plain text      ${ratio.toFixed(2)} (limit 1.50)`);
  return ratio <= 1.5;
});
