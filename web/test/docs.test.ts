import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { parseMarkdown, type Block, type Inline } from "../src/docs/markdown.ts";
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

  // Where an inline form starts and ends, and the line forms at their edges.
  const text = (value: string): Inline => ({ kind: "text", text: value });
  const paragraph = (...children: Inline[]): Block => ({ kind: "paragraph", children });
  const forms: Array<[string, Block[]]> = [
    ["***bold***", [paragraph({ kind: "strong", children: [text("*bold")] }, text("*"))]],
    ["``a`` `b`", [paragraph(text("`"), { kind: "code", text: "a" }, { kind: "code", text: " " }, text("b`"))]],
    ["**a *b", [paragraph(text("*"), { kind: "em", children: [text("a ")] }, text("b"))]],
    ["**a", [paragraph(text("**a"))]],
    ["*a * b* * c*", [paragraph({ kind: "em", children: [text("a ")] }, text(" b* * c*"))]],
    [
      "![](shot.webp) [x](a b) [](y) [z](w)",
      [paragraph({ kind: "image", alt: "", src: "shot.webp" }, text(" [x](a b) [](y) "), { kind: "link", href: "w", children: [text("z")] })],
    ],
    ["a\r\nb\rc", [paragraph(text("a b c"))]],
    ["> one\n>\ttwo", [{ kind: "quote", children: [paragraph(text("one two"))] }]],
    [
      "| `a\\|b` | c\\\\ |\n|---|---|\n| d |",
      [{ kind: "table", head: [[{ kind: "code", text: "a|b" }], [text("c\\")]], rows: [[[text("d")]]] }],
    ],
    ["####### x\n###### y", [paragraph(text("####### x")), { kind: "heading", level: 6, children: [text("y")] }]],
  ];
  for (const [markdown, expected] of forms) {
    test(`reads ${JSON.stringify(markdown)}`, () => assert.deepEqual(parseMarkdown(markdown), expected));
  }
});

// The blocks written as the HTML CommonMark's examples give, white space collapsed, so that the
// reader's tree can be held against them.
function html(blocks: Block[], tight = false): string {
  const inline = (items: Inline[]): string =>
    items
      .map((item) => {
        switch (item.kind) {
          case "text":
            return item.text;
          case "code":
            return `<code>${item.text}</code>`;
          case "strong":
            return `<strong>${inline(item.children)}</strong>`;
          case "em":
            return `<em>${inline(item.children)}</em>`;
          default:
            return "";
        }
      })
      .join("");
  return blocks
    .map((block) => {
      switch (block.kind) {
        case "paragraph":
          return tight ? inline(block.children) : `<p>${inline(block.children)}</p>`;
        case "code":
          return `<pre><code>${block.text === "" ? "" : `${block.text}\n`}</code></pre>`;
        case "rule":
          return "<hr />";
        case "quote":
          return `<blockquote>${html(block.children)}</blockquote>`;
        case "list": {
          const tag = block.ordered ? "ol" : "ul";
          const start = block.ordered && block.start !== 1 ? ` start="${block.start}"` : "";
          return `<${tag}${start}>${block.items.map((item) => `<li>${html(item, block.tight)}</li>`).join("")}</${tag}>`;
        }
        default:
          return `<${block.kind}>`;
      }
    })
    .join("");
}

const collapsed = (text: string) => text.replace(/\s+/g, " ").replace(/> </g, "><").trim();

describe("the documentation's lists, against CommonMark's examples", () => {
  const cases: Array<[string, string]> = [
    ["123456789. ok", '<ol start="123456789"><li>ok</li></ol>'],
    ["1234567890. not ok", "<p>1234567890. not ok</p>"],
    ["0. ok", '<ol start="0"><li>ok</li></ol>'],
    ["003. ok", '<ol start="3"><li>ok</li></ol>'],
    ["-1. not ok", "<p>-1. not ok</p>"],
    ["-one\n\n2.two", "<p>-one</p><p>2.two</p>"],
    ["- foo\n- bar\n+ baz", "<ul><li>foo</li><li>bar</li></ul><ul><li>baz</li></ul>"],
    ["1. foo\n2. bar\n3) baz", '<ol><li>foo</li><li>bar</li></ol><ol start="3"><li>baz</li></ol>'],
    ["Foo\n- bar\n- baz", "<p>Foo</p><ul><li>bar</li><li>baz</li></ul>"],
    [
      "The number of windows in my house is\n14.  The number of doors is 6.",
      "<p>The number of windows in my house is 14.  The number of doors is 6.</p>",
    ],
    [
      "The number of windows in my house is\n1.  The number of doors is 6.",
      "<p>The number of windows in my house is</p><ol><li>The number of doors is 6.</li></ol>",
    ],
    ["Without the token the server answers\n401. `--port` chooses the port", "<p>Without the token the server answers 401. <code>--port</code> chooses the port</p>"],
    ["- one\n\n two", "<ul><li>one</li></ul><p>two</p>"],
    ["- one\n\n  two", "<ul><li><p>one</p><p>two</p></li></ul>"],
    ["- foo\n\n\n  bar", "<ul><li><p>foo</p><p>bar</p></li></ul>"],
    ["1.  A paragraph\nwith two lines.", "<ol><li>A paragraph with two lines.</li></ol>"],
    ["-\n  foo\n-\n  ```\n  bar\n  ```", "<ul><li>foo</li><li><pre><code>bar\n</code></pre></li></ul>"],
    ["-\n\n  foo", "<ul><li></li></ul><p>foo</p>"],
    ["- foo\n-\n- bar", "<ul><li>foo</li><li></li><li>bar</li></ul>"],
    ["* a\n*\n\n* c", "<ul><li><p>a</p></li><li></li><li><p>c</p></li></ul>"],
    ["foo\n*\n\nfoo\n1.", "<p>foo *</p><p>foo 1.</p>"],
    ["10) foo\n    - bar", '<ol start="10"><li>foo<ul><li>bar</li></ul></li></ol>'],
    ["10) foo\n   - bar", '<ol start="10"><li>foo</li></ol><ul><li>bar</li></ul>'],
    ["- - foo", "<ul><li><ul><li>foo</li></ul></li></ul>"],
    ["1. - 2. foo", '<ol><li><ul><li><ol start="2"><li>foo</li></ol></li></ul></li></ol>'],
    ["- foo\n***\n- bar", "<ul><li>foo</li></ul><hr /><ul><li>bar</li></ul>"],
    ["- foo\n  - bar\n    - baz\n\n\n      bim", "<ul><li>foo<ul><li>bar<ul><li><p>baz</p><p>bim</p></li></ul></li></ul></li></ul>"],
    ["- foo\n\n- bar\n\n\n- baz", "<ul><li><p>foo</p></li><li><p>bar</p></li><li><p>baz</p></li></ul>"],
    ["- a\n- b\n\n- c", "<ul><li><p>a</p></li><li><p>b</p></li><li><p>c</p></li></ul>"],
    ["- a\n- b\n\n  c\n- d", "<ul><li><p>a</p></li><li><p>b</p><p>c</p></li><li><p>d</p></li></ul>"],
    ["- a\n- ```\n  b\n\n\n  ```\n- c", "<ul><li>a</li><li><pre><code>b\n\n\n</code></pre></li><li>c</li></ul>"],
    ["- a\n  - b\n\n    c\n- d", "<ul><li>a<ul><li><p>b</p><p>c</p></li></ul></li><li>d</li></ul>"],
    ["- a\n  > b\n  ```\n  c\n  ```\n- d", "<ul><li>a<blockquote><p>b</p></blockquote><pre><code>c\n</code></pre></li><li>d</li></ul>"],
    ["1. ```\n   foo\n   ```\n\n   bar", "<ol><li><pre><code>foo\n</code></pre><p>bar</p></li></ol>"],
  ];
  for (const [markdown, expected] of cases) {
    test(JSON.stringify(markdown), () => assert.equal(collapsed(html(parseMarkdown(markdown))), collapsed(expected)));
  }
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
