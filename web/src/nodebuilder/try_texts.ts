// What the Try place proposes and says when an answer is kept as a test.

export interface TestCase {
  name: string;
  findsNothing: boolean;
  picture: string;
}

export function readCases(answer: unknown): TestCase[] {
  if (!Array.isArray(answer)) return [];
  return answer.map((item: Record<string, unknown>) => ({
    name: String(item.name ?? ""),
    findsNothing: item.finds_nothing === true,
    picture: String(item.picture ?? ""),
  }));
}

export function caseLabel(test: TestCase): string {
  return test.findsNothing ? `${test.name} (finds nothing)` : test.name;
}

// A name for a new test: the picture's file name without its extension, in the characters a
// test's name keeps, with "_2", "_3"… added while a test already has it.
export function proposedName(picture: string, cases: readonly TestCase[]): string {
  const file = picture.split(/[\\/]/).pop() ?? "";
  const stem = file.replace(/\.[^.]*$/, "").toLowerCase().replace(/[^a-z0-9_]/g, "_") || "test";
  const taken = new Set(cases.map((test) => test.name));
  if (!taken.has(stem)) return stem;
  for (let n = 2; ; n += 1) if (!taken.has(`${stem}_${n}`)) return `${stem}_${n}`;
}

export type KeepKind = "new" | "again";

// What keeping an answer says: `saved` is the `node keep` answer's, `existed` whether the test
// was there before.
export function keptSentence(kind: KeepKind, name: string, existed: boolean): string {
  const first = kind === "again" ? `Recorded the test ${name} again.` : `${existed ? "Replaced" : "Saved"} the test ${name}.`;
  return `${first} Check holds the node to it from now on.`;
}
