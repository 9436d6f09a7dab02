// The Design page's flowchart, side by side in one Chromium and served by the same `velmor serve`:
//
// 1. A 200-node inspection laid out and drawn: from the answer of its `graph` read to every box
//    placed and drawn, against elkjs alone laying out the same graph in that page. The chart must
//    be drawn within twice elkjs's time.
// 2. After a `set` made in the node panel answers: the chart and the panel shown again, against
//    the time the two reads they need (`graph`, `layout --json`) take through /api/verb from the
//    same page. Within 1.5 times.
//
//   node bench/web/design-speed.mjs [the velmor program]
const ROUNDS = 9;
const NODES = 200;
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { join } from "node:path";
import { benchServed, median, noteVerbs } from "./bench-run.mjs";

const webFolder = join(import.meta.dirname, "..", "..", "web");
const web = createRequire(join(webFolder, "package.json"));
const elkScript = web.resolve("elkjs/lib/elk.bundled.js");

// A chain of conditions, every tenth one also branching past its successor, ending in a verdict.
function bigPipeline() {
  let text = 'format_version = 2\n\n[flow]\nstart = "n1"\n';
  for (let i = 1; i < NODES; i++) {
    const next = i + 1 < NODES && i % 10 === 0 ? `{ true = "n${i + 1}", false = "n${i + 2}" }` : `{ true = "n${i + 1}" }`;
    text += `\n[[node]]\nid = "n${i}"\ntype = "condition"\nnext = ${next}\nparams = { expression = "true" }\n`;
  }
  text += `\n[[node]]\nid = "n${NODES}"\ntype = "verdict"\nparams = { mode = "expression", expression = "true" }\n`;
  return text;
}

function writeInspection(folder, name, arranged) {
  mkdirSync(join(folder, name));
  writeFileSync(join(folder, name, "pipeline.toml"), bigPipeline());
  if (!arranged) return;
  let layout = '[position]\n"(start)" = [0, 0]\n';
  for (let i = 1; i <= NODES; i++) layout += `"n${i}" = [${(i % 2) * 238}, ${i * 104}]\n`;
  writeFileSync(join(folder, name, "layout.toml"), layout);
}

const drawnMarks = (page) => page.evaluate(() => performance.getEntriesByName("velmor-chart-drawn").map((m) => m.startTime));

async function openChart(browser, server, pipeline) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.addInitScript(noteVerbs);
  const page = await context.newPage();
  const address = new URL(server.url);
  address.searchParams.set("pipeline", pipeline);
  await page.goto(address.href);
  await page.waitForFunction(() => performance.getEntriesByName("velmor-chart-drawn").length > 0, null, { timeout: 60_000 });
  return { context, page };
}

// The ELK graph the chart lays out, made here from the same `graph` answer with the same options.
async function elkGraph(page, pipeline) {
  return page.evaluate(async (pipeline) => {
    const answer = window.velmorVerbs.find((v) => v.argv[0] === "graph" && v.argv[1].includes(pipeline));
    const response = await fetch("api/verb", {
      method: "POST",
      headers: window.velmorVerbHeaders,
      body: JSON.stringify({ argv: answer.argv }),
    });
    return JSON.parse((await response.json()).stdout);
  }, pipeline);
}

// The chart's own ELK graph builder, compiled from the client's sources with its TypeScript, so
// elkjs alone lays out exactly the graph the chart gives it.
async function chartElkGraph() {
  const ts = web("typescript");
  const out = mkdtempSync(join(tmpdir(), "velmor-bench-elk-"));
  for (const name of ["graph_model", "elk_layout"]) {
    const source = readFileSync(join(webFolder, "src", "design", `${name}.ts`), "utf8");
    const { outputText } = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
    writeFileSync(join(out, `${name}.mjs`), outputText.replaceAll('.ts";', '.mjs";'));
  }
  const { elkGraphOf } = await import(join(out, "elk_layout.mjs"));
  const { readGraph } = await import(join(out, "graph_model.mjs"));
  rmSync(out, { recursive: true, force: true });
  return (answer) => elkGraphOf(readGraph(answer));
}
const elkInput = await chartElkGraph();

await benchServed(async (server, browser, folder) => {
  writeInspection(folder, "big", false);
  writeInspection(folder, "arranged", true);

  // 1. Laid out and drawn, against elkjs alone.
  const chart = [];
  const alone = [];
  let input;
  for (let round = 0; round <= ROUNDS; ++round) {
    const { context, page } = await openChart(browser, server, "big");
    const [drawn] = await drawnMarks(page);
    const graphRead = await page.evaluate(() => window.velmorVerbs.filter((v) => v.argv[0] === "graph").at(-1).end);
    input ??= elkInput(await elkGraph(page, "big"));
    await page.addScriptTag({ path: elkScript });
    const elkMs = await page.evaluate(async (graph) => {
      const elk = new window.ELK();
      const start = performance.now();
      await elk.layout(graph);
      return performance.now() - start;
    }, input);
    await context.close();
    // The first round warms the server and the browser.
    if (round === 0) continue;
    chart.push(drawn - graphRead);
    alone.push(elkMs);
  }

  // 2. Shown again after a set, against the two reads.
  const again = [];
  const reads = [];
  const { context, page } = await openChart(browser, server, "arranged");
  await page.locator('.react-flow__node[data-id="n100"]').click();
  const area = page.locator('.inspector[data-node="n100"] textarea');
  await area.waitFor({ timeout: 20_000 });
  for (let round = 0; round <= ROUNDS; ++round) {
    const roundStart = await page.evaluate(() => performance.now());
    await area.fill(round % 2 === 0 ? "1 == 1" : "true");
    // Leaving the editor writes the expression.
    await area.evaluate((element) => element.blur());
    // The set of this round answered, and the chart drawn after it.
    const timing = await page.waitForFunction(
      (from) => {
        const set = window.velmorVerbs.find((v) => v.argv[0] === "set" && v.start > from && v.end !== undefined);
        const shown = set && performance.getEntriesByName("velmor-chart-drawn").find((m) => m.startTime > set.end);
        return shown ? { setAnswered: set.end, shown: shown.startTime } : false;
      },
      roundStart,
      { timeout: 30_000 },
    );
    const { setAnswered, shown } = await timing.jsonValue();
    // The two reads are timed once the page's own reads after the edit are over.
    await page.waitForFunction(() => window.velmorPending === 0);
    await page.waitForTimeout(100);
    const twoReads = await page.evaluate(async () => {
      // Sent as the page sends them.
      const graph = window.velmorVerbs.filter((v) => v.argv[0] === "graph").at(-1).body;
      const layout = window.velmorVerbs.filter((v) => v.argv[0] === "layout").at(-1).body;
      const start = performance.now();
      for (const body of [layout, graph]) {
        const answer = await fetch("api/verb", { method: "POST", headers: window.velmorVerbHeaders, body });
        await answer.json();
      }
      return performance.now() - start;
    });
    await area.click();
    if (round === 0) continue;
    again.push(shown - setAnswered);
    reads.push(twoReads);
  }
  await context.close();

  const chartMs = median(chart);
  const aloneMs = median(alone);
  const againMs = median(again);
  const readsMs = median(reads);
  console.log(`BM_WebChartLaidOutDrawn      ${chartMs.toFixed(1)} ms (median of ${ROUNDS}, ${NODES} nodes)`);
  console.log(`BM_WebElkAlone               ${aloneMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`chart / elkjs                ${(chartMs / aloneMs).toFixed(2)} (limit 2.00)`);
  console.log(`BM_WebShownAgainAfterSet     ${againMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`BM_WebGraphAndLayoutReads    ${readsMs.toFixed(1)} ms (median of ${ROUNDS})`);
  console.log(`shown again / two reads      ${(againMs / readsMs).toFixed(2)} (limit 1.50)`);
  return chartMs <= 2 * aloneMs && againMs <= 1.5 * readsMs;
});
