import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { elkGraphOf, layOut, type ElkEngine } from "../src/design/elk_layout.ts";
import { readGraph } from "../src/design/graph_model.ts";

// Compiled elsewhere, so the packages are found from the client folder the tests run in.
const require = createRequire(`${process.cwd()}/package.json`);

test("the chart's layout is ELK's own for the same graph and options", async () => {
  const ELK = require("elkjs/lib/elk.bundled.js");
  const elk = new ELK() as ElkEngine & { layout(graph: unknown): Promise<any> };
  const graph = readGraph({
    start: "cam",
    node: [
      { id: "cam", type: "camera_source", next: "gate" },
      { id: "gate", type: "decide", branch: ["true", "false"], next: { true: "ok", false: "bad" } },
      { id: "ok", type: "t" },
      { id: "bad", type: "t" },
    ],
  });
  const positions = await layOut(elk, graph);
  const direct = await new ELK().layout({
    id: "chart",
    layoutOptions: {
      "elk.algorithm": "layered",
      "elk.direction": "DOWN",
      "elk.spacing.nodeNode": "48",
      "elk.layered.spacing.nodeNodeBetweenLayers": "64",
      "elk.layered.considerModelOrder.strategy": "NODES_AND_EDGES",
      "elk.layered.nodePlacement.strategy": "NETWORK_SIMPLEX",
    },
    children: elkGraphOf(graph).children,
    edges: elkGraphOf(graph).edges,
  });
  for (const child of direct.children) assert.deepEqual(positions[child.id], { x: child.x, y: child.y });
  assert.ok(positions.cam.y > positions["(start)"].y, "downward");
  assert.ok(positions.ok.y > positions.gate.y);
});
