// The Communications page's Test place, side by side in one Chromium and served by the same
// `velmor serve`: the place polling the handshake's status every second, against the same place
// idle (its status reads held unanswered while it is timed, so it shows the same and reads nothing).
// Over the same window, the polling page's main-thread time must stay within 1.2 times the idle
// page's.
//
//   node bench/web/comms-speed.mjs [the velmor program]
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { benchServed, median, velmorProgram } from "./bench-run.mjs";

// The idle page's held read is let through between windows (and the next one held again), so none
// is held near its 30 s budget, after which the page would give it up.
const SETTLE_MS = 2_000;
const ROUNDS = 8;
const WINDOW_MS = 5_000;
const LIMIT = 1.2;

const nodes = `
[[node]]
id = "ask"
type = "trigger"
next = "tell"
params = { link = "cell", root = "GVL.stReq", field = [{ name = "recipe", type = "int", design = 12 }, { name = "part", type = "string" }] }

[[node]]
id = "tell"
type = "send_results"
params = { link = "cell", root = "GVL.stRes", field = [{ name = "n", type = "int", value = "ask.request.recipe" }, { name = "ok", type = "bool", value = "ask.status" }] }
`;

// A page on the Test place of the inspection; with `idle`, every status read once the place is
// shown is held unanswered.
async function testPlace(browser, server, pipeline, idle) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  let reads = 0;
  let holding = false;
  const held = [];
  // Both pages' verbs pass the same route, so both carry the same watching.
  await context.route("**/api/verb", async (route) => {
    if (!(route.request().postData() ?? "").includes('"status"')) return route.fallback();
    reads += 1;
    if (holding) return void held.push(route);
    return route.fallback();
  });
  await context.addInitScript(() => {
    localStorage.setItem("velmor-comms-spot", "test");
    localStorage.setItem("velmor-comms-machine", "");
  });
  const address = new URL(server.url);
  address.searchParams.set("pipeline", pipeline);
  await page.goto(address.href);
  await page.getByRole("button", { name: "Communications", exact: true }).click();
  await page.locator(".comms-live").waitFor({ timeout: 60_000 });
  holding = idle;
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  return {
    reads: () => reads,
    async taskSeconds() {
      const { metrics } = await cdp.send("Performance.getMetrics");
      return metrics.find((m) => m.name === "TaskDuration").value;
    },
    // Lets the held reads through; the page's next read is held again.
    async release() {
      for (const route of held.splice(0)) await route.fallback().catch(() => undefined);
    },
    async close() {
      for (const route of held.splice(0)) await route.abort().catch(() => undefined);
      await context.close();
    },
  };
}

await benchServed(async (server, browser, folder) => {
  const env = { ...process.env, VELMOR_HOME: join(folder, ".velmor-home") };
  mkdirSync(join(folder, ".velmor-home"), { recursive: true });
  execFileSync(velmorProgram, ["new", "line", "--at", folder], { env });
  appendFileSync(join(folder, "line", "pipeline.toml"), nodes);
  execFileSync(velmorProgram, ["comms", "add", "cell", "memory", "space=bench"], { env });
  const pipeline = join(folder, "line");

  const polling = await testPlace(browser, server, pipeline, false);
  const idle = await testPlace(browser, server, pipeline, true);
  const busy = [];
  const still = [];
  for (let round = 0; round < ROUNDS; ++round) {
    await idle.release();
    await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
    const [p0, i0, r0] = [await polling.taskSeconds(), await idle.taskSeconds(), polling.reads()];
    await new Promise((resolve) => setTimeout(resolve, WINDOW_MS));
    const [p1, i1, r1] = [await polling.taskSeconds(), await idle.taskSeconds(), polling.reads()];
    if (r1 - r0 < (WINDOW_MS / 1000) * 0.5) throw new Error(`the Test place read the status only ${r1 - r0} times in ${WINDOW_MS} ms`);
    busy.push((p1 - p0) * 1000);
    still.push((i1 - i0) * 1000);
  }
  await polling.close();
  await idle.close();
  // Over all the windows together: each is a few milliseconds, so one busy moment of the machine
  // would sway a single window's ratio.
  const sum = (values) => values.reduce((a, b) => a + b, 0);
  const ratio = sum(busy) / sum(still);
  process.stdout.write(
    `Test place over ${ROUNDS} windows of ${WINDOW_MS} ms: polling ${median(busy).toFixed(1)} ms of main-thread time a window ` +
      `(median), idle ${median(still).toFixed(1)} ms; all windows together ${ratio.toFixed(2)} times (limit ${LIMIT})\n`,
  );
  const ok = ratio <= LIMIT;
  process.stdout.write(ok ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
  return ok;
});
