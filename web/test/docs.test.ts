import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { parseMarkdown } from "../src/docs/markdown.ts";
import { resolveLink, searchDocs, type DocIndex } from "../src/docs/search.ts";

describe("the documentation's Markdown", () => {
  test("raw HTML stays text", () => {
    assert.deepEqual(parseMarkdown('<script>alert(1)</script> <img src=x onerror="y">'), [
      {
        kind: "paragraph",
        children: [{ kind: "text", text: '<script>alert(1)</script> <img src=x onerror="y">' }],
      },
    ]);
  });

  test("blocks and inline forms", () => {
    const blocks = parseMarkdown(
      "# Title `x`\n\nSee [Units](../concepts/units.md) and **bold**.\n\n" +
        "1. one\n\n   ```\n   $ velmor run\n   ```\n2. two\n\n| A | B |\n|---|---|\n| `a\\|b` | c |\n\n```\n<b>kept</b>\n```\n",
    );
    assert.deepEqual(
      blocks.map((block) => block.kind),
      ["heading", "paragraph", "list", "table", "code"],
    );
    assert.deepEqual(blocks[0], {
      kind: "heading",
      level: 1,
      children: [{ kind: "text", text: "Title " }, { kind: "code", text: "x" }],
    });
    const list = blocks[2];
    assert.ok(list.kind === "list" && list.ordered && list.items.length === 2);
    assert.deepEqual(list.items[0][1], { kind: "code", text: "$ velmor run" });
    const table = blocks[3];
    assert.ok(table.kind === "table");
    assert.deepEqual(table.rows[0][0], [{ kind: "code", text: "a|b" }]);
    assert.deepEqual(blocks[4], { kind: "code", text: "<b>kept</b>" });
  });
});

describe("the documentation's search and links", () => {
  const entry = (slug: string, title: string, tags: string[] = [], terms: string[] = []) => ({
    slug,
    area: slug.split("/")[0],
    title,
    summary: "",
    tags,
    terms,
  });
  const index: DocIndex = {
    areas: [],
    pages: [
      entry("nodes/blob_analysis", "Blob analysis", ["blob"], ["count blobs"]),
      entry("nodes/code_reader", "Code reader", ["code"], ["data matrix"]),
      entry("concepts/regions", "Regions", ["region"]),
      entry("recipes/read-a-code-at-a-slant", "Read a code at a slant", ["code", "dmc"]),
    ],
    synonyms: { dmc: ["data matrix"], roi: ["region"] },
  };

  test("typed words, their synonyms, best first; every word must match", () => {
    assert.deepEqual(
      searchDocs("dmc", index).map((hit) => hit.slug),
      ["recipes/read-a-code-at-a-slant", "nodes/code_reader"],
    );
    assert.deepEqual(searchDocs("ROI", index).map((hit) => hit.slug), ["concepts/regions"]);
    assert.deepEqual(searchDocs("code blob", index), []);
    assert.deepEqual(searchDocs("  ", index), []);
  });

  test("links are read against the page they are on", () => {
    assert.deepEqual(resolveLink("nodes/tolerance", "../concepts/units.md"), { kind: "page", slug: "concepts/units" });
    assert.deepEqual(resolveLink("start/tour", "install.md#top"), { kind: "page", slug: "start/install" });
    assert.deepEqual(resolveLink("start/tour", "https://example.org/"), {
      kind: "outside",
      href: "https://example.org/",
    });
  });
});
