import assert from "node:assert/strict";
import { test } from "node:test";
import { inspectionPath } from "../src/shell/browse_listing.ts";

// A listed inspection's path is one the user types: it takes the searched folder's form.
test("an inspection's path takes the form of the folder it was listed in", () => {
  const cases: [string, string, string][] = [
    ["/home/ana/work", "examples/hello", "/home/ana/work/examples/hello"],
    ["/home/ana/work/", "hello", "/home/ana/work/hello"],
    ["/", "hello", "/hello"],
    ["/home/ana/work", ".", "/home/ana/work"],
    ["C:\\work", "examples/hello", "C:\\work\\examples\\hello"],
    ["C:\\", "hello", "C:\\hello"],
    ["C:\\work\\", "hello", "C:\\work\\hello"],
    ["C:/work", "hello", "C:\\work\\hello"],
    ["\\\\server\\share", "a/b", "\\\\server\\share\\a\\b"],
    ["C:\\work", "", "C:\\work"],
  ];
  for (const [folder, relative, shown] of cases) {
    assert.equal(inspectionPath(folder, relative), shown, `${folder} + ${relative}`);
  }
});
