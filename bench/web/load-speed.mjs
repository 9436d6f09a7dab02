// The editor opened over a line's network (100 Mbit/s, 20 ms round trips, the DevTools
// protocol's network conditions) in Chromium against `velmor serve`, with the example inspection:
// without saved places (the layout engine is fetched and moves the boxes drawn at once) and with a place
// for every box. Each cold load is in a fresh browser context, nothing cached; the second load
// follows in the same context. Goals: the first box within 1.0 s of navigation cold, at most
// 700 KiB of JavaScript over the network, and the second load's first box within 0.5 s.
//
//   node bench/web/load-speed.mjs [the velmor program]
const ROUNDS = 7;
const COLD_MS = 1000;
const WARM_MS = 500;
const SCRIPT_LIMIT = 700 * 1024;
import { benchServed, median } from "./bench-run.mjs";
import { exampleFolders } from "../../tests/web/fast_load_folders.mjs";
import { load, throttledPage } from "../../tests/web/throttled_load.mjs";

await benchServed(async (server, browser, folder) => {
  exampleFolders(folder);
  let ok = true;
  for (const pipeline of ["hello", "arranged"]) {
    const address = new URL(server.url);
    address.searchParams.set("pipeline", pipeline);
    const cold = [];
    const warm = [];
    const scripts = [];
    const connections = [];
    for (let round = 0; round <= ROUNDS; ++round) {
      const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
      const page = await throttledPage(context);
      const first = await load(page, address.href);
      const second = await load(page, address.href);
      await context.close();
      // The first round warms the server and the browser's own start-up.
      if (round === 0) continue;
      cold.push(first.firstBoxMs);
      warm.push(second.firstBoxMs);
      scripts.push(first.scriptBytes);
      connections.push(first.connections);
    }
    const coldMs = median(cold);
    const warmMs = median(warm);
    const kib = Math.max(...scripts) / 1024;
    console.log(`${pipeline}:`);
    console.log(`  BM_WebFirstBoxCold       ${coldMs.toFixed(1)} ms (median of ${ROUNDS}, goal ${COLD_MS})`);
    console.log(`  BM_WebFirstBoxSecondLoad ${warmMs.toFixed(1)} ms (median of ${ROUNDS}, goal ${WARM_MS})`);
    console.log(`  JavaScript over the network ${kib.toFixed(1)} KiB (most of ${ROUNDS}, goal ${SCRIPT_LIMIT / 1024})`);
    console.log(`  connections of a cold load ${median(connections)}`);
    ok &&= coldMs <= COLD_MS && warmMs <= WARM_MS && kib * 1024 <= SCRIPT_LIMIT;
  }
  return ok;
});
