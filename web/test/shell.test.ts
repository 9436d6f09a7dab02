import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { decideAccess } from "../src/shell/access.ts";
import { docsSlugOfLink } from "../src/shell/docs_layer.ts";

describe("a tab's access", () => {
  // The server's answer by the token offered; "" is the cookie alone.
  const server = (answers: Record<string, number>) => {
    const asked: string[] = [];
    return { asked, ask: async (token: string) => (asked.push(token), answers[token] ?? 401) };
  };

  test("the token, then the cookie, decide", async () => {
    const cases: [string, string, Record<string, number>, string, boolean, string[]][] = [
      ["its own token", "t", { t: 200 }, "granted", false, ["t"]],
      ["no token, the cookie serves", "", { "": 200 }, "granted", false, [""]],
      ["no token, no cookie", "", {}, "refused", false, [""]],
      ["a token from before a restart, the cookie serves", "old", { "": 200 }, "granted", true, ["old", ""]],
      ["a token from before a restart, no cookie", "old", {}, "refused", false, ["old", ""]],
    ];
    for (const [name, token, answers, access, forgetToken, asked] of cases) {
      const fake = server(answers);
      assert.deepEqual(await decideAccess(token, fake.ask), { access, forgetToken }, name);
      assert.deepEqual(fake.asked, asked, name);
    }
  });

  test("a server that does not answer lets the editor say so itself", async () => {
    assert.deepEqual(await decideAccess("t", () => Promise.reject(new TypeError("Failed to fetch"))), {
      access: "granted",
      forgetToken: false,
    });
  });
});

test("links to the documentation viewer name the page it shows", () => {
  const page = "http://127.0.0.1:7373/?pipeline=hello";
  const cases: [string, string | undefined][] = [
    ["docs/index.html#nodes/tolerance", "nodes/tolerance"],
    ["/docs/#editor%2Fflowchart", "editor/flowchart"],
    ["http://127.0.0.1:7373/docs", ""],
    ["docs/pages.json", undefined],
    ["hmi.html?pipeline=hello", undefined],
    ["http://127.0.0.1:8080/docs/index.html#nodes/tolerance", undefined],
    ["#gym", undefined],
  ];
  for (const [link, slug] of cases) assert.equal(docsSlugOfLink(link, page), slug, link);
});
