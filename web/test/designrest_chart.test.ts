import { test } from "node:test";
import assert from "node:assert/strict";
import { StableItems } from "../src/design/stable_items.ts";

test("the chart's list of boxes stays the same list until one of its items changes", () => {
  const boxes = new StableItems<{ id: string; x: number }>();
  const draw = (places: Record<string, number>) =>
    boxes.list(Object.entries(places).map(([id, x]) => boxes.item(id, [x], () => ({ id, x }))));
  const first = draw({ a: 1, b: 2 });
  assert.equal(draw({ a: 1, b: 2 }), first, "nothing changed");
  const moved = draw({ a: 1, b: 3 });
  assert.notEqual(moved, first);
  assert.equal(moved[0], first[0], "the box that did not move is kept");
  assert.notEqual(draw({ a: 1 }), moved, "a box gone");
  assert.deepEqual(draw({ b: 3, a: 1 }).map((box) => box.id), ["b", "a"], "the same boxes in another order");
});
