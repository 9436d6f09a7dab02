import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { inspectionPath, shownPath } from "../src/shell/browse_listing.ts";

interface PathCase {
  parts: string[];
  system?: { linux: string; windows: string };
}

// The table the C++ tests of both builds read too (the tests run from the client's folder).
const table = JSON.parse(readFileSync(join(process.cwd(), "..", "tests", "fixtures", "paths", "shown_paths.json"), "utf8")) as {
  cases: PathCase[];
};

// The client tells a server's system only by a path's form: a drive or a share is Windows.
test("a path the user reads and types is shown in its system's form, as the program shows it", () => {
  let checked = 0;
  for (const { parts, system } of table.cases) {
    if (!system) continue;
    const windows = /^([A-Za-z]:|\\\\)/.test(parts[0]!);
    const shown = parts.length === 1 ? shownPath(parts[0]!) : parts.slice(1).reduce(inspectionPath, parts[0]!);
    assert.equal(shown, windows ? system.windows : system.linux, parts.join(" + "));
    checked += 1;
  }
  assert.ok(checked > 0, "the table holds no case of the system form");
});

// A listed inspection at the searched folder itself is that folder.
test("an inspection listed as the folder itself has the folder's path", () => {
  const cases: [string, string, string][] = [
    ["/home/ana/work", ".", "/home/ana/work"],
    ["C:\\work", "", "C:\\work"],
    ["C:/work", ".", "C:\\work"],
  ];
  for (const [folder, relative, shown] of cases) {
    assert.equal(inspectionPath(folder, relative), shown, `${folder} + ${relative}`);
  }
});
