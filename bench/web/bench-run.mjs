// What the web client's speed benches share: the built `velmor serve` in a temporary folder with
// one headless Chromium, and the median of the timed rounds.
//
// The program is the first argument of the bench, else VELMOR_PROGRAM, else the test build's.
import { join } from "node:path";

if (process.argv[2]) process.env.VELMOR_PROGRAM = process.argv[2];
const harness = await import("../../tests/web/harness.mjs");

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Runs `bench(server, browser, folder)` (the folder the server serves), which answers whether the
// goal was met, and ends the process with 0 when it was, 2 when it was not (1 is a failure); the
// server, the browser and the folder are cleaned up whatever happens. Every program the bench
// runs has the server's per-user folder, inside that folder, for its own.
export async function benchServed(bench) {
  const folder = harness.temporaryFolder();
  process.env.VELMOR_HOME = join(folder.path, ".velmor-home");
  const server = await harness.startServer(folder.path);
  const browser = await harness.launchBrowser();
  let ok = false;
  try {
    ok = await bench(server, browser, folder.path);
  } finally {
    await browser.close();
    await server.stop();
    folder.remove();
  }
  process.exit(ok ? 0 : 2);
}

export const velmorProgram = harness.velmorProgram;
export const endAtExit = harness.endAtExit;

// Notes every /api/verb call of the page: its command, when it was sent and when it answered, with
// the answer's text. Runs in the page, as an init script of its context.
export function noteVerbs() {
  window.velmorVerbs = [];
  window.velmorPending = 0;
  const fetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (!url.endsWith("api/verb") || typeof init?.body !== "string") return fetch(input, init);
    const note = { argv: JSON.parse(init.body).argv, body: init.body, start: performance.now() };
    // The page's own headers (its token), for the bench's direct reads.
    window.velmorVerbHeaders = init.headers;
    window.velmorPending += 1;
    const answer = await fetch(input, init);
    const text = await answer.text();
    window.velmorPending -= 1;
    note.end = performance.now();
    note.text = text;
    window.velmorVerbs.push(note);
    return new Response(text, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
  };
}
